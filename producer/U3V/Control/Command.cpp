/*
 * Sends a packet that a derived command class has built, and holds the endpoint and the
 * resynchronisation it needs for that.
 */
#include "Command.h"

#include "BulkEndpoint.h"
#include "Errors/TLException.h"
#include "Resynchronization.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CCommand::CCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut, std::shared_ptr<CResynchronization> resync)
    : m_commandOut(std::move(commandOut)), m_resync(std::move(resync)) {
    if (!m_commandOut || !m_resync) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
}

void CCommand::_SendCommand(uint8_t* packet, uint32_t length, uint32_t timeout) {
    if (packet == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    try {
        m_commandOut->XferData(packet, &length, timeout);
    } catch (const Client::CTLException&) {
        // Must come before the rethrow: the control port may send the same packet again as soon as
        // it catches the error.
        m_resync->Resynchronize();
        throw;
    }
}

}  // namespace U3V
}  // namespace GenICam
