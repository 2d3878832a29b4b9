/*
 * Runs register and memory transactions with one device over UDP. Under the lock, a transaction
 * draws one request id, builds its command in m_command and waits for the answer in m_ack; the
 * send and receive pair is repeated on a time-out. Memory transfers are cut into pieces with one
 * transaction each, while control and access status are single-register transactions on CCP.
 * Failures travel as exceptions carrying a numeric code, and the counts passed by pointer tell how
 * much was done.
 */
#include "GVCPCtrlPort.h"

#include <arpa/inet.h>
#include <cstring>

#include "GvcpError.h"
#include "UdpComm.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// The one code that leads to another try, and also the code raised once the tries run out.
constexpr int32_t kTimeout = -1011;
// Raised here for an acknowledge that cannot be used; the memory transactions then report no
// progress.
constexpr int32_t kIoError = -1010;
constexpr int32_t kAccessDenied = -1005;
// A raw device status, as __CheckStatus passes it on, unlike the negative codes above.
constexpr int32_t kDeviceStatusAccess = 0xC000;

bool IsProducerError(const std::exception& error, int32_t& code) { return GvcpErrorCode(error, code); }

}  // namespace

// With these defaults a silent device costs about 6 x 500 = 3000 ms before the time-out is
// reported, and the lock is held all that while.
CGVCPCtrlPort::CGVCPCtrlPort(uint32_t adapterAddress, uint32_t deviceAddress, const REQUEST_ID_SEED& seed)
    : CGVPort(adapterAddress, false, seed), m_retryCount(6), m_timeoutMs(500), m_deviceAddress(deviceAddress) {
    InitializeCriticalSection(&m_lock);
    std::memset(m_command, 0, sizeof(m_command));
    std::memset(m_ack, 0, sizeof(m_ack));
}

// No transaction may still be running, since it would be holding or waiting for this lock.
CGVCPCtrlPort::~CGVCPCtrlPort() { DeleteCriticalSection(&m_lock); }

// True when one try completed; false when every try timed out. Any error but a time-out ends the
// transaction; a late acknowledge of an earlier try completes a later one (same id).
template <typename Exchange>
bool CGVCPCtrlPort::__RunTries(Exchange exchange) {
    // A retry count of 0 sends nothing and returns false, which callers report as a time-out.
    for (uint32_t attempt = 0; attempt < m_retryCount; ++attempt) {
        try {
            exchange();
            return true;
        } catch (const std::exception& error) {
            int32_t code = 0;
            if (!IsProducerError(error, code) || code != kTimeout) throw;
        }
    }
    return false;
}

void CGVCPCtrlPort::ReadRegList(const uint64_t addresses[], uint32_t values[], size_t* piCount) {
    if (piCount == nullptr) GVCP_THROW(-1009, "Invalid parameter.");
    // Kept apart because *piCount turns from input into output once an acknowledge arrives.
    const size_t asked = *piCount;
    try {
        // Held over all tries: the command and acknowledge buffers are shared, so another thread's
        // transaction would overwrite them.
        CCriticalSectionGuard guard(m_lock);
        const uint16_t id = __GetNewReqID();
        if (__RunTries([&] {
                __SendReadRegCmd(id, addresses, asked);
                __RecvReadRegCmdAck(id, values, piCount, asked);
            }))
            return;
    } catch (const std::exception& error) {
        *piCount = 0;
        int32_t code = 0;
        // Producer errors keep their own code; anything else becomes -1001.
        if (IsProducerError(error, code)) throw;
        GVCP_THROW(-1001, "unexpected Error!");
    }
    *piCount = 0;
    // Raised after the try block, so the handler above does not see it and the lock is already
    // released.
    GVCP_THROW(kTimeout, " Timeout !");
}

// Same flow as ReadRegList. A count of 0 after a time-out does not prove that nothing was written,
// because a lost acknowledge looks the same as a lost command.
void CGVCPCtrlPort::WriteRegList(const uint64_t addresses[], const uint32_t values[], size_t* piCount) {
    if (piCount == nullptr) GVCP_THROW(-1009, "Invalid parameter.");
    const size_t asked = *piCount;
    try {
        CCriticalSectionGuard guard(m_lock);
        const uint16_t id = __GetNewReqID();
        if (__RunTries([&] {
                __SendWriteRegCmd(id, addresses, values, asked);
                __RecvWriteRegCmdAck(id, piCount);
            }))
            return;
    } catch (const std::exception& error) {
        *piCount = 0;
        int32_t code = 0;
        if (IsProducerError(error, code)) throw;
        GVCP_THROW(-1001, "unexpected Error!");
    }
    *piCount = 0;
    GVCP_THROW(kTimeout, " Timeout !");
}

// Splits the transfer into pieces of at most GVCP_MEM_PIECE_MAX bytes. The lock is taken anew for
// each piece, so other transactions may run in between and a long read is no snapshot of one
// moment.
void CGVCPCtrlPort::ReadMem(uint64_t address, uint32_t buffer[], size_t* piSize) {
    if (buffer == nullptr || piSize == nullptr) GVCP_THROW(-1009, "Invalid parameter.");
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    size_t remaining = *piSize;
    *piSize = 0;  // nothing read (or written) before a failure
    // Checked before the loop, so a misaligned address is refused even for a size of 0, which
    // otherwise succeeds without sending anything.
    __CheckAddr(address);
    while (remaining > 0) {
        const uint32_t piece = remaining < GVCP_MEM_PIECE_MAX ? static_cast<uint32_t>(remaining) : GVCP_MEM_PIECE_MAX;
        // Starts at 0 so that a piece failing before its acknowledge adds nothing to *piSize.
        uint32_t received = 0;
        try {
            __ReadMemLimited(address, bytes, piece, received);
        } catch (const std::exception& error) {
            int32_t code = 0;
            if (!IsProducerError(error, code)) GVCP_THROW(-1001, "unexpected Error!");
            *piSize += received;
            throw;
        }
        *piSize += received;
        // Advances by what the device reported, not by what was asked: if 256 of 512 bytes came,
        // the next command starts 256 further on.
        address += received;
        bytes += received;
        remaining -= received;
    }
}

// The mirror of ReadMem: on failure *piSize holds the bytes acknowledged so far, so a caller can
// tell where the transfer broke off.
void CGVCPCtrlPort::WriteMem(uint64_t address, const uint32_t buffer[], size_t* piSize) {
    if (buffer == nullptr || piSize == nullptr) {
        // A missing buffer still sets the size to 0 where there is one to set.
        if (piSize != nullptr) *piSize = 0;
        GVCP_THROW(-1009, "Invalid parameter.");
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    size_t remaining = *piSize;
    *piSize = 0;  // nothing read (or written) before a failure
    __CheckAddr(address);
    while (remaining > 0) {
        const uint32_t piece = remaining < GVCP_MEM_PIECE_MAX ? static_cast<uint32_t>(remaining) : GVCP_MEM_PIECE_MAX;
        uint32_t written = 0;
        try {
            __WriteMemLimited(address, bytes, piece, written);
        } catch (const std::exception& error) {
            int32_t code = 0;
            if (!IsProducerError(error, code)) GVCP_THROW(-1001, "unexpected Error!");
            *piSize += written;
            throw;
        }
        *piSize += written;
        address += written;
        bytes += written;
        remaining -= written;
    }
}

// One read transaction. On return, or on a throw, received holds the bytes that ReadMem may add to
// its total.
void CGVCPCtrlPort::__ReadMemLimited(uint64_t address, uint8_t* buffer, uint32_t piece, uint32_t& received) {
    try {
        CCriticalSectionGuard guard(m_lock);
        const uint16_t id = __GetNewReqID();
        if (__RunTries([&] {
                __SendReadMemCmd(id, address, piece);
                __RecvReadMemCmdAck(id, buffer, piece, received);
            }))
            return;
    } catch (const std::exception& error) {
        int32_t code = 0;
        if (!IsProducerError(error, code)) {
            received = 0;
            GVCP_THROW(-1001, "unexpected Error!");
        }
        // After an unusable acknowledge the count means nothing. With a device status the count is
        // kept, as those bytes were already copied to the buffer.
        if (code == kIoError) received = 0;
        throw;
    }
    received = 0;
    GVCP_THROW(kTimeout, " Timeout !");
}

void CGVCPCtrlPort::__WriteMemLimited(uint64_t address, const uint8_t* data, uint32_t piece, uint32_t& written) {
    try {
        CCriticalSectionGuard guard(m_lock);
        const uint16_t id = __GetNewReqID();
        if (__RunTries([&] {
                __SendWriteMemCmd(id, address, data, piece);
                __RecvWriteMemCmdAck(id, piece, written);
            }))
            return;
    } catch (const std::exception& error) {
        int32_t code = 0;
        if (!IsProducerError(error, code)) {
            written = 0;
            GVCP_THROW(-1001, "unexpected Error!");
        }
        // Same rule as for reading: a count delivered along with a device status survives, one
        // from an unusable acknowledge does not.
        if (code == kIoError) written = 0;
        throw;
    }
    written = 0;
    GVCP_THROW(kTimeout, " Timeout !");
}

void CGVCPCtrlPort::__CheckAddr(uint64_t address) {
    // For example, 0x0A02 leaves a remainder of 2 and raises, while 0x0A04 passes.
    if (address % 4 != 0) GVCP_THROW(-1015, "ui64Addr = 0x%X,is not multiple of 4.", address);
}

void CGVCPCtrlPort::__Send(uint32_t length) { m_socket->Send(m_command, length, m_deviceAddress, GVCP_PORT, nullptr); }

void CGVCPCtrlPort::__SendReadRegCmd(uint16_t id, const uint64_t addresses[], size_t count) {
    if (addresses == nullptr || count == 0) GVCP_THROW(-1009, "Invalid parameter.");
    // Has to come before the loop, which writes into the fixed-size command buffer.
    if (count > GVCP_READREG_MAX) GVCP_THROW(-1009, "Read too many Registers,Max Num is %d!", GVCP_READREG_MAX);
    // The payload is one 4-byte address per register, so 3 registers make 12 bytes.
    const auto length = static_cast<uint16_t>(count * 4);
    uint8_t* out = m_command + WriteCmdHeader(m_command, {GVCP_FLAG_ACK_REQUIRED, READREG_CMD, length, id});
    for (size_t i = 0; i < count; ++i, out += 4) {
        // Raised while the command is still being built, so one bad address means that nothing is
        // sent.
        __CheckAddr(addresses[i]);
        WriteBE32(out, static_cast<uint32_t>(addresses[i]));
    }
    __Send(GVCP_HEADER_SIZE + length);
}

void CGVCPCtrlPort::__SendWriteRegCmd(uint16_t id, const uint64_t addresses[], const uint32_t values[], size_t count) {
    if (addresses == nullptr || values == nullptr || count == 0) GVCP_THROW(-1009, "Invalid parameter.");
    if (count > GVCP_WRITEREG_MAX) GVCP_THROW(-1009, "Write too many Registers,Max Num is %d!", GVCP_WRITEREG_MAX);
    // Each register takes an address and a value of 4 bytes each, so 3 registers make 24 bytes.
    const auto length = static_cast<uint16_t>(count * 8);
    uint8_t* out = m_command + WriteCmdHeader(m_command, {GVCP_FLAG_ACK_REQUIRED, WRITEREG_CMD, length, id});
    for (size_t i = 0; i < count; ++i, out += 8) {
        __CheckAddr(addresses[i]);
        WriteBE32(out, static_cast<uint32_t>(addresses[i]));
        std::memcpy(out + 4, &values[i], 4);  // already in network order
    }
    __Send(GVCP_HEADER_SIZE + length);
}

void CGVCPCtrlPort::__SendReadMemCmd(uint16_t id, uint64_t address, uint32_t length) {
    if (length == 0 || length > GVCP_MEM_PIECE_MAX) GVCP_THROW(-1009, "Invalid parameter.");
    uint8_t* out = m_command + WriteCmdHeader(m_command, {GVCP_FLAG_ACK_REQUIRED, READMEM_CMD, 8, id});
    __CheckAddr(address);
    WriteBE32(out, static_cast<uint32_t>(address));
    // Two zero bytes stand between address and length, which makes the payload 4 + 2 + 2 = 8
    // bytes.
    WriteBE16(out + 4, 0);
    WriteBE16(out + 6, static_cast<uint16_t>(length));
    __Send(GVCP_HEADER_SIZE + 8);
}

void CGVCPCtrlPort::__SendWriteMemCmd(uint16_t id, uint64_t address, const uint8_t* data, uint32_t length) {
    if (length == 0 || length > GVCP_MEM_PIECE_MAX) GVCP_THROW(-1009, "Invalid parameter.");
    // The 4 extra bytes hold the address ahead of the data: 512 data bytes give a payload of 516.
    const auto payload = static_cast<uint16_t>(length + 4);
    uint8_t* out = m_command + WriteCmdHeader(m_command, {GVCP_FLAG_ACK_REQUIRED, WRITEMEM_CMD, payload, id});
    __CheckAddr(address);
    WriteBE32(out, static_cast<uint32_t>(address));
    std::memcpy(out + 4, data, length);
    __Send(GVCP_HEADER_SIZE + payload);
}

// Waits for the transaction's acknowledge. Only datagrams from the device's GVCP port count; those
// of other senders (another port on the device's address included) and of other ids are skipped
// within the same time budget.
ACK_PAYLOAD CGVCPCtrlPort::__AwaitAck(uint16_t id, uint16_t answer, uint32_t expectedSize) {
    const ULONGLONG start = ZvOS::GetTickCount64();
    ULONGLONG elapsed = 0;
    // A time-out of 0 never enters the loop and raises at once, after the command has gone out.
    while (elapsed < m_timeoutMs) {
        uint32_t source = 0;
        uint32_t sourcePort = 0;
        uint32_t received = 0;
        try {
            // Waits only for the rest of the budget: after 120 of 500 ms, 380 remain. The loop
            // condition keeps this subtraction from wrapping.
            m_socket->Receive(m_ack, sizeof(m_ack), &source, &sourcePort, &received,
                              m_timeoutMs - static_cast<uint32_t>(elapsed));
        } catch (const std::exception&) {
            // Only a datagram longer than the buffer leaves its length above it.
            if (received <= sizeof(m_ack)) throw;
        }
        if (source == m_deviceAddress && sourcePort == GVCP_PORT) {
            ACK_PAYLOAD payload{};
            // An oversized datagram reports its full length, but only the part that fits in m_ack
            // may be parsed.
            const uint32_t kept = received < sizeof(m_ack) ? received : sizeof(m_ack);
            // Invalid ends the transaction and Accepted goes on to the size check; any other
            // verdict leads to another receive.
            const EAckVerdict verdict = ReadAck(m_ack, kept, id, answer, payload);
            if (verdict == EAckVerdict::Invalid) GVCP_THROW(kIoError, "Receive invalid acknowledge header.");
            // More than the command asked for would overrun the caller's buffer.
            if (verdict == EAckVerdict::Accepted && received > expectedSize)
                GVCP_THROW(kIoError, "Receive an acknowledge longer than asked: %u bytes for at most %u.", received,
                           expectedSize);
            if (verdict == EAckVerdict::Accepted) return payload;
        }
        const ULONGLONG now = ZvOS::GetTickCount64();
        // Counts at least 1 ms even if the clock has not ticked, so with a time-out of 1 a skipped
        // datagram ends the wait.
        elapsed = now > start ? now - start : 1;
    }
    GVCP_THROW(kTimeout, "Timeout!");
}

// Turns a device status into an exception. Access denied gets the producer's own code, while other
// statuses pass as they are, so callers may see positive codes such as 0x8002.
void CGVCPCtrlPort::__CheckStatus(uint16_t status) {
    if (status == GEV_STATUS_SUCCESS) return;
    if (status == GEV_STATUS_ACCESS_DENIED) GVCP_THROW(kAccessDenied, "The access to the requested device is denied.");
    GVCP_THROW(status, "Device return 0x%X", status);
}

void CGVCPCtrlPort::__RecvReadRegCmdAck(uint16_t id, uint32_t values[], size_t* piCount, size_t asked) {
    if (values == nullptr || piCount == nullptr) GVCP_THROW(-1009, "Invalid parameter.");
    // Sets the upper size limit for the copy below: 3 registers allow the header plus 12 bytes.
    const ACK_PAYLOAD payload = __AwaitAck(id, READREG_ACK, GVCP_HEADER_SIZE + static_cast<uint32_t>(asked) * 4);
    *piCount = payload.count;
    std::memcpy(values, payload.data, payload.count * 4);
    // Checked after the copy, so values may have changed even when this raises; ReadRegList then
    // sets the count to 0.
    __CheckStatus(payload.status);
}

void CGVCPCtrlPort::__RecvWriteRegCmdAck(uint16_t id, size_t* piCount) {
    const ACK_PAYLOAD payload = __AwaitAck(id, WRITEREG_ACK, GVCP_INDEX_ACK_SIZE);
    *piCount = payload.count;
    __CheckStatus(payload.status);
}

// A piece that reports no byte would never end, one that reports more than asked would overrun:
// both end the transfer as an invalid acknowledge.
void CGVCPCtrlPort::__RecvReadMemCmdAck(uint16_t id, uint8_t* buffer, uint32_t piece, uint32_t& received) {
    if (buffer == nullptr) GVCP_THROW(-1009, "Invalid parameter.");
    const ACK_PAYLOAD payload = __AwaitAck(id, READMEM_ACK, GVCP_MEM_ACK_FIXED_SIZE + piece);
    received = payload.count;
    // Stays within the buffer because __AwaitAck refused anything longer than the fixed part plus
    // the piece.
    std::memcpy(buffer, payload.data, payload.count);
    __CheckStatus(payload.status);
    if (received == 0) GVCP_THROW(kIoError, "Receive invalid acknowledge header.");
}

void CGVCPCtrlPort::__RecvWriteMemCmdAck(uint16_t id, uint32_t piece, uint32_t& written) {
    const ACK_PAYLOAD payload = __AwaitAck(id, WRITEMEM_ACK, GVCP_INDEX_ACK_SIZE);
    // A count above the piece is turned into 0, for example 516 for a piece of 512, and so ends in
    // the error below.
    written = payload.count <= piece ? payload.count : 0;
    __CheckStatus(payload.status);
    // WriteMem advances by this count, so accepting 0 would repeat the same piece forever.
    if (written == 0) GVCP_THROW(kIoError, "Receive invalid acknowledge header.");
}

void CGVCPCtrlPort::SetPrivilege(uint32_t value) {
    const uint64_t address = REG_CCP;
    // WriteRegList copies values into the command as they are, so the conversion to network order
    // happens here.
    const uint32_t wire = htonl(value);
    size_t count = 1;
    try {
        WriteRegList(&address, &wire, &count);
    } catch (const std::exception& error) {
        int32_t code = 0;
        if (!IsProducerError(error, code)) GVCP_THROW(-1001, "Unexpert Error.");
        // Denial and time-out keep their codes and only gain a text that names the register; other
        // producer errors go on unchanged.
        if (code == kAccessDenied) GVCP_THROW(kAccessDenied, "When write CCP register,the requested device is denied.");
        if (code == kTimeout) GVCP_THROW(kTimeout, "When write CCP register,timeout.");
        throw;
    }
}

int32_t CGVCPCtrlPort::GetAccessStatus() {
    const uint64_t address = REG_CCP;
    uint32_t wire = 0;
    size_t count = 1;
    try {
        ReadRegList(&address, &wire, &count);
    } catch (const std::exception& error) {
        // Every failure is turned into a status value, since callers rely on this method not
        // raising.
        int32_t code = 0;
        if (!IsProducerError(error, code)) return DEVICE_ACCESS_STATUS_UNKNOWN;
        if (code == kDeviceStatusAccess) return 1000;
        if (code == kAccessDenied) return DEVICE_ACCESS_STATUS_NOACCESS;
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    } catch (...) {
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    }
    if (count == 0) return DEVICE_ACCESS_STATUS_UNKNOWN;  // a success without the value
    // The register tells who holds the device, and the result what is left for others: 0 (free)
    // gives read-write, 1 (exclusive) no access, 2 (controlled) read-only. Other values, such as
    // 3, give unknown.
    switch (ntohl(wire)) {
        case 0:
            return DEVICE_ACCESS_STATUS_READWRITE;
        case 1:
            return DEVICE_ACCESS_STATUS_NOACCESS;
        case 2:
            return DEVICE_ACCESS_STATUS_READONLY;
        default:
            return DEVICE_ACCESS_STATUS_UNKNOWN;
    }
}

}  // namespace Client
}  // namespace GenICam
