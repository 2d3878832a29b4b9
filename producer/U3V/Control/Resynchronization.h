// Brings the control channel back into step with the device after a failed transaction,
// through the device helper's halt-then-reset of each endpoint, in the channel's own order.
#pragma once

#include <memory>

namespace GenICam {
namespace USB {
class CControlEndpoint;
class CBulkEndpoint;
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
    std::shared_ptr<USB::CControlEndpoint> m_control;
    std::shared_ptr<USB::CBulkEndpoint> m_ackIn;
    std::shared_ptr<USB::CBulkEndpoint> m_commandOut;
};

}  // namespace U3V
}  // namespace GenICam
