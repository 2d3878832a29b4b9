// Brings the control channel back into step with the device after a failed transaction.
#pragma once

#include <memory>

namespace GenICam {
namespace USB {
class CControlEndpoint;
class CBulkEndpoint;
class CEndpoint;
}  // namespace USB

namespace U3V {

class CResynchronization {
public:
    CResynchronization(std::shared_ptr<USB::CControlEndpoint> control, std::shared_ptr<USB::CBulkEndpoint> ackIn,
                       std::shared_ptr<USB::CBulkEndpoint> commandOut);
    virtual ~CResynchronization();

    // Command-out first, then acknowledge-in; never fails.
    virtual void Resynchronize();

private:
    void __HaltAndReset(USB::CEndpoint& endpoint);

    std::shared_ptr<USB::CControlEndpoint> m_control;
    std::shared_ptr<USB::CBulkEndpoint> m_ackIn;
    std::shared_ptr<USB::CBulkEndpoint> m_commandOut;
};

}  // namespace U3V
}  // namespace GenICam
