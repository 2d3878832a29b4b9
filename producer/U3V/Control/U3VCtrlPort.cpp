/*
 * Turns register reads and writes of arbitrary length into command and acknowledge exchanges with
 * the camera. A call takes the lock, is cut into pieces that fit one packet, and runs each piece
 * through __Transact, which handles request ids and the retry. The packet objects and their
 * buffers are shared by all calls, which is why the lock spans a whole call. BeginOpen and EndOpen
 * bracket the opening phase, in which waits are shorter and a camera found silent is not asked
 * again.
 */
#include "U3VCtrlPort.h"

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "Errors/TLException.h"
#include "ReadMemAck.h"
#include "ReadMemCommand.h"
#include "RequestID.h"
#include "Resynchronization.h"
#include "U3VLimits.h"
#include "U3VPacketFields.h"
#include "WriteMemAck.h"
#include "WriteMemCommand.h"
#include "gentl/GenTL.h"
#include "os/Trace.h"

#include <algorithm>

namespace GenICam {
namespace U3V {

namespace {

// The first try and one retry.
constexpr unsigned MAX_ATTEMPTS = 2;
// An open reads only bootstrap registers, which a camera answers at once: each of its waits is
// the one of a camera on defaults, whatever response time it declares, and a pending answer is
// awaited this long at most, so that a silent or pending camera fails the open in seconds.
constexpr uint32_t OPEN_WAIT_LIMIT_MS = 2 * DEFAULT_RESPONSE_TIME_MS;
constexpr uint32_t OPEN_PENDING_LIMIT_MS = 1500;
constexpr const char* SILENT_CAMERA = "The camera does not answer its control channel";

// Tests the top four of the low 16 bits: 0xC001 matches, 0x8001 does not.
bool IsDeviceSpecificStatus(int32_t code) { return (code & 0xF000) == 0xC000; }

// Moves the range piece by piece; *length tells the bytes done after each piece.
template <typename Piece>
void SplitIntoPieces(uint64_t address, uint64_t* length, uint64_t maxPiece, Piece piece) {
    // Saved first because *length turns into the progress count. With 2500 bytes and pieces of
    // 1012 the sizes are 1012, 1012 and 476; if the third piece throws, *length stays at 2024.
    const uint64_t total = *length;
    *length = 0;
    for (uint64_t done = 0; done < total; done = *length) {
        const uint64_t size = std::min(maxPiece, total - done);
        piece(address + done, done, size);
        *length = done + size;
    }
}

}  // namespace

CU3VCtrlPort::CU3VCtrlPort(std::shared_ptr<USB::CControlEndpoint> control, std::shared_ptr<USB::CBulkEndpoint> bulkIn,
                           std::shared_ptr<USB::CBulkEndpoint> bulkOut, uint32_t baseTimeoutMs,
                           uint32_t maxCommandLength, uint32_t maxAckLength, std::shared_ptr<CRequestID> requestId)
    : m_requestId(std::move(requestId)),
      m_commandTimeout(2 * BoundedResponseTime(baseTimeoutMs)),
      m_ackTimeout(m_commandTimeout) {
    // requestId was moved from in the initialiser list, so the member is tested, not the
    // parameter.
    if (!control || !bulkIn || !bulkOut || !m_requestId)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // One object serves all four packet classes, so a failure in any of them resets the same pair
    // of endpoints.
    auto resync = std::make_shared<CResynchronization>(control, bulkIn, bulkOut);
    m_readCommand = std::make_shared<CReadMemCommand>(bulkOut, resync);
    m_readAck = std::make_shared<CReadMemAck>(bulkIn, resync, maxAckLength);
    m_writeCommand = std::make_shared<CWriteMemCommand>(bulkOut, resync, maxCommandLength);
    m_writeAck = std::make_shared<CWriteMemAck>(bulkIn, resync, maxAckLength);
    m_maxWritePayload = m_writeCommand->GetMaxPayload();
    m_maxReadPayload = m_readAck->GetMaxPayload();
}

CU3VCtrlPort::~CU3VCtrlPort() {
    // A transaction still running on another thread ends before the packet objects go.
    std::lock_guard<std::mutex> guard(m_lock);
}

void CU3VCtrlPort::BeginOpen() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_opening = true;
    __SetOverallLimit(OPEN_PENDING_LIMIT_MS);
}

void CU3VCtrlPort::EndOpen() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_opening = false;
    __SetOverallLimit(ACK_OVERALL_LIMIT_MS);
    // Thrown last, so the normal limits are back in force even when the open fails.
    if (!m_answering) THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, SILENT_CAMERA);
}

void CU3VCtrlPort::__SetOverallLimit(uint32_t milliseconds) {
    m_readAck->SetOverallLimit(milliseconds);
    m_writeAck->SetOverallLimit(milliseconds);
}

uint32_t CU3VCtrlPort::__Wait(uint32_t timeout) const {
    // Shortens long waits during the open but does not lengthen a shorter one.
    return m_opening ? std::min(timeout, OPEN_WAIT_LIMIT_MS) : timeout;
}

void CU3VCtrlPort::ReadData(uint64_t address, void* buffer, uint64_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // Held across all pieces, so transfers from other threads cannot fall between them or
    // overwrite the shared packets.
    std::lock_guard<std::mutex> guard(m_lock);
    auto* bytes = static_cast<uint8_t*>(buffer);
    SplitIntoPieces(address, length, m_maxReadPayload, [&](uint64_t at, uint64_t offset, uint64_t size) {
        __ReadMemLimited(at, bytes + offset, size);
    });
}

void CU3VCtrlPort::WriteData(uint64_t address, const void* buffer, uint64_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    std::lock_guard<std::mutex> guard(m_lock);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    SplitIntoPieces(address, length, m_maxWritePayload, [&](uint64_t at, uint64_t offset, uint64_t size) {
        __WriteMemLimited(at, bytes + offset, size);
    });
}

CU3VCtrlPort::ERetry CU3VCtrlPort::__RetryDecision(unsigned attempts, int32_t code) {
    if (attempts >= MAX_ATTEMPTS) return ERetry::PassOn;
    // Only a device that kept answering pending until the overall limit ends in a time-out: it
    // had its whole wait, and asking again would double it.
    if (code == GC_ERR_TIMEOUT) return ERetry::PassOn;
    // Errors raised on the host side, such as a failed transfer or a malformed acknowledge, and
    // statuses that triggered a resynchronisation repeat the packet under its old id.
    if (!Client::IsDeviceStatusCode(code) || IsResynchronisingStatus(code)) return ERetry::SameRequest;
    // The device did answer this id with a refusal of its own, so the retry goes out under a new
    // one. Remaining statuses are final.
    if (IsDeviceSpecificStatus(code)) return ERetry::NewRequestId;
    return ERetry::PassOn;
}

template <typename Rebuild, typename Exchange>
void CU3VCtrlPort::__Transact(const CAck& ack, Rebuild rebuild, Exchange exchange) {
    // During the open, one unanswered transaction makes the later ones fail at once instead of
    // each waiting in turn. After the open they are still tried, so a camera that recovers is
    // noticed.
    if (m_opening && !m_answering) THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, SILENT_CAMERA);
    // Advances the id on success and on a throw alike. A retry under a new id advances it once
    // more: starting at 7, the retry uses 8 and the next transaction gets 9.
    CRequestIDAdvance advanceWhenDone(*m_requestId);
    uint16_t id = m_requestId->Get();
    rebuild(id);
    for (unsigned attempts = 1;; ++attempts) {
        // Comparing this count after a failure tells a wait that ran out from other errors, such
        // as a bad format, which do not show a silent camera.
        const uint32_t unansweredBefore = ack.UnansweredWaits();
        try {
            exchange(id);
            m_answering = true;
            return;
        } catch (const Client::CTLException& error) {
            const ERetry retry = __RetryDecision(attempts, error.code());
            // Noted just when the error is passed on, so a first silence that the retry makes good
            // leaves the camera marked as answering.
            if (retry == ERetry::PassOn && ack.UnansweredWaits() != unansweredBefore) __NoteUnanswered(error);
            if (retry == ERetry::PassOn) throw;
            if (retry == ERetry::NewRequestId) {
                m_requestId->Advance();
                id = m_requestId->Get();
                rebuild(id);
            }
        }
    }
}

// Said once while the camera keeps silent: each call that waits on it takes seconds.
void CU3VCtrlPort::__NoteUnanswered(const std::exception& error) {
    // exchange returns the previous state, so the trace appears on the change from answering to
    // silent; the next success arms it again.
    if (m_answering.exchange(false))
        VxTRACE("U3VCtrlPort", __LINE__, "USB3 Vision camera does not answer its control channel: %s", error.what());
}

void CU3VCtrlPort::__ReadMemLimited(uint64_t address, uint8_t* destination, uint64_t size) {
    // The limit comes from the capped acknowledge buffer, so the narrowing of size to 16 bits
    // below loses nothing.
    if (destination == nullptr || size > m_maxReadPayload)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    __Transact(
        *m_readAck, [&](uint16_t id) { m_readCommand->SetReadMemCommand(id, address, static_cast<uint16_t>(size)); },
        [&](uint16_t id) {
            m_readCommand->SendCommand(__Wait(m_commandTimeout));
            m_readAck->ReceiveAck(__Wait(m_ackTimeout), id);
        });
    // Checked outside __Transact: an acknowledge that is well formed but carries another length is
    // an error straight away, without a retry. It also guarantees that the copy fills the
    // destination exactly.
    const uint16_t received = m_readAck->GetScdLength();
    if (received != size)
        THROW_TL_EXCEPTION(GC_ERR_ERROR,
                           "The memory size(%d) requested to read is not equal to the actual size(%d) read from the "
                           "remote device",
                           static_cast<uint32_t>(size), received);
    m_readAck->GetMemoryReadData(destination, size);
}

void CU3VCtrlPort::__WriteMemLimited(uint64_t address, const uint8_t* source, uint64_t size) {
    if (source == nullptr || size > m_maxWritePayload)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
    __Transact(
        *m_writeAck,
        [&](uint16_t id) {
            // Runs before the first send and again for a new id; a retry of the same request sends
            // the packet as it was built.
            m_writeCommand->SetWriteMemCommand(id, address, source, static_cast<uint32_t>(size));
        },
        [&](uint16_t id) {
            m_writeCommand->SendCommand(__Wait(m_commandTimeout));
            m_writeAck->ReceiveAck(__Wait(m_ackTimeout), id);
        });
}

}  // namespace U3V
}  // namespace GenICam
