/*
 * Resets both bulk endpoints of a control channel through the device helper. The command and
 * acknowledge classes call it on their error paths, before the error reaches the code that decides
 * on a retry.
 */
#include "Resynchronization.h"

#include "DeviceHelper.h"
#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CResynchronization::CResynchronization(std::shared_ptr<USB::CControlEndpoint> control,
                                       std::shared_ptr<USB::CBulkEndpoint> ackIn,
                                       std::shared_ptr<USB::CBulkEndpoint> commandOut)
    : m_control(std::move(control)), m_ackIn(std::move(ackIn)), m_commandOut(std::move(commandOut)) {
    // Checked once here, so Resynchronize can use all three endpoints without testing them.
    if (!m_control || !m_ackIn || !m_commandOut)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
}

CResynchronization::~CResynchronization() = default;

void CResynchronization::Resynchronize() {
    Client::CDeviceHelper::ResynControlBulkOutPoint(m_control, m_commandOut);
    Client::CDeviceHelper::ResynControlBulkInPoint(m_control, m_ackIn);
}

}  // namespace U3V
}  // namespace GenICam
