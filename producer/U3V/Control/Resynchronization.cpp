#include "Resynchronization.h"

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CResynchronization::CResynchronization(std::shared_ptr<USB::CControlEndpoint> control,
                                       std::shared_ptr<USB::CBulkEndpoint> ackIn,
                                       std::shared_ptr<USB::CBulkEndpoint> commandOut)
    : m_control(std::move(control)), m_ackIn(std::move(ackIn)), m_commandOut(std::move(commandOut)) {
    if (!m_control || !m_ackIn || !m_commandOut)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
}

CResynchronization::~CResynchronization() = default;

void CResynchronization::Resynchronize() {
    __HaltAndReset(*m_commandOut);
    __HaltAndReset(*m_ackIn);
}

void CResynchronization::__HaltAndReset(USB::CEndpoint& endpoint) {
    // The reset must run even when the device refuses the halt; the error that led here is what counts.
    try {
        m_control->SetFeatureHalt(endpoint.GetEndpointAddress());
    } catch (const Client::CTLException&) {
    }
    endpoint.ResetPipe();
}

}  // namespace U3V
}  // namespace GenICam
