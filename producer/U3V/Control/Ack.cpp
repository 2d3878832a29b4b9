#include "Ack.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "BulkEndpoint.h"
#include "Errors/TLException.h"
#include "Resynchronization.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace U3V {

using Client::FormatString;

namespace {

constexpr uint32_t MIN_PENDING_WAIT_MS = 300;
constexpr uint32_t PENDING_MARGIN_MS = 50;

// Milliseconds left until the deadline; 0 once it has passed.
uint32_t RemainingUntil(uint64_t deadline) {
    const uint64_t now = ZvOS::GetTickCount64();
    return deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
}

}  // namespace

CAck::CAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync)
    : m_ackIn(std::move(ackIn)), m_resync(std::move(resync)) {
    if (!m_ackIn || !m_resync) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
}

void CAck::_ReveiveAck(uint8_t* buffer, uint32_t capacity, uint32_t timeout, uint16_t requestId,
                       uint16_t expectedAckId) {
    if (buffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    const uint64_t start = ZvOS::GetTickCount64();
    const uint64_t overallEnd = start + std::max(timeout, m_overallLimitMs);
    // Stale acknowledges do not move the deadline; only a PENDING_ACK of this request does.
    uint64_t waitEnd = start + timeout;
    // The device asked to wait beyond the overall limit: the wait then ends as a time-out.
    bool capped = false;
    while (true) {
        const uint32_t remaining = RemainingUntil(waitEnd);
        if (remaining == 0) ++m_unansweredWaits;
        if (remaining == 0 && capped) {
            m_resync->Resynchronize();
            __FailCapped(start);
        }
        // An acknowledge that never comes is an I/O failure to the callers, as the endpoint reports one.
        if (remaining == 0)
            __FailAfterResync(GC_ERR_IO, FormatString("No U3V acknowledgment from device within %u ms",
                                                           static_cast<uint32_t>(ZvOS::GetTickCount64() - start)));
        uint32_t received = 0;
        try {
            received = __Receive(buffer, capacity, remaining);
        } catch (const Client::CTLException&) {
            // The receive resynchronised the channel already.
            const bool ranOut = RemainingUntil(waitEnd) == 0;
            if (ranOut) ++m_unansweredWaits;
            if (capped && ranOut) __FailCapped(start);
            throw;
        }
        // The late answer of an earlier, abandoned command may be of the other kind: it is dropped
        // all the same, or it would cost this command its answer and make the device run it twice.
        const bool stale = LoadU16(buffer + OFFSET_REQUEST_ID) != requestId;
        __CheckFormat(buffer, received, stale, expectedAckId);
        if (stale) continue;
        if (LoadU16(buffer + OFFSET_ID) != PENDING_ACK) break;
        const uint32_t pendingWait =
            std::max<uint32_t>(LoadU16(buffer + OFFSET_PENDING_TIMEOUT), MIN_PENDING_WAIT_MS) + PENDING_MARGIN_MS;
        const uint64_t wanted = ZvOS::GetTickCount64() + pendingWait;
        capped = wanted > overallEnd;
        waitEnd = std::min(wanted, overallEnd);
    }
    const uint16_t status = LoadU16(buffer + OFFSET_FLAGS_OR_STATUS);
    if (status == 0) return;
    if (IsResynchronisingStatus(status)) m_resync->Resynchronize();
    THROW_TL_EXCEPTION(status, "Wrong status code of U3V acknowledgment packet from device: 0x%X", status);
}

uint32_t CAck::__Receive(uint8_t* buffer, uint32_t capacity, uint32_t timeout) {
    uint32_t received = capacity;
    try {
        m_ackIn->XferData(buffer, &received, timeout);
    } catch (const Client::CTLException&) {
        m_resync->Resynchronize();
        throw;
    }
    // A short packet must not be judged by the bytes of an earlier one.
    if (received < U3V_HEADER_SIZE) std::memset(buffer + received, 0, U3V_HEADER_SIZE - received);
    return received;
}

void CAck::__CheckFormat(const uint8_t* buffer, uint32_t received, bool stale, uint16_t expectedAckId) {
    const uint32_t prefix = LoadU32(buffer + OFFSET_PREFIX);
    const uint16_t ackId = LoadU16(buffer + OFFSET_ID);
    const uint32_t expectedLength = LoadU16(buffer + OFFSET_SCD_LENGTH) + U3V_HEADER_SIZE;
    std::string problem;
    if (prefix != U3VC_PREFIX)
        problem = FormatString("invalid prefix 0x%X (0x%X expected)", prefix, U3VC_PREFIX);
    else if (!stale && ackId != expectedAckId && ackId != PENDING_ACK)
        problem = FormatString("invalid command id 0x%X (0x%X or 0x%X expected)", ackId, expectedAckId, PENDING_ACK);
    else if (received != expectedLength)
        problem = FormatString("invalid length %d bytes (%d bytes expected)", received, expectedLength);
    if (problem.empty()) return;
    __FailAfterResync(GC_ERR_IO, FormatString("Bad format of U3V acknowledgment packet from device: %s", problem));
}

void CAck::__FailCapped(uint64_t start) {
    THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "The device answered pending for %u ms without an acknowledgment",
                       static_cast<uint32_t>(ZvOS::GetTickCount64() - start));
}

void CAck::__FailAfterResync(int32_t code, const std::string& text) {
    m_resync->Resynchronize();
    THROW_TL_EXCEPTION(code, "%s", text);
}

}  // namespace U3V
}  // namespace GenICam
