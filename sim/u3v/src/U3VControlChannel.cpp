/*
 * Runs the device side of a command and acknowledge protocol: packets are queued as they arrive,
 * and one thread decodes them, reads or writes registers and queues the answers on the acknowledge
 * endpoint. Receive only copies a packet and wakes that thread; __Run takes the packets in order
 * and __Process carries each through an optional delay, the access and the acknowledge. m_lock
 * guards the command list and the injected faults, and it is free while a command is being
 * processed, so new commands and fault settings can come in meanwhile.
 */
#include "U3VControlChannel.h"

#include <algorithm>
#include <memory>

namespace ZvSim {

namespace {

constexpr uint32_t U3VC_PREFIX = 0x43563355;
constexpr uint16_t READMEM_CMD = 0x0800;
constexpr uint16_t WRITEMEM_CMD = 0x0802;
constexpr uint16_t PENDING_ACK = 0x0805;
constexpr uint32_t HEADER_SIZE = 12;
constexpr uint16_t STATUS_NOT_IMPLEMENTED = 0x8001;
constexpr uint16_t STATUS_INVALID_HEADER = 0x800E;

// Reads little-endian, starting from the last byte: 0C 00 with width 2 gives 12. The width may be
// at most 8.
uint64_t Load(const uint8_t* data, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = width; i > 0; --i) value = (value << 8) | data[i - 1];
    return value;
}

void Store(uint8_t* data, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The thread may enter __Run before this constructor returns. m_thread is the last member
// declared, so the lock, the list and the flags it uses exist by then.
CU3VControlChannel::CU3VControlChannel(CSimCamera& camera, CU3VRegisterMap& registers,
                                       CU3VEndpointQueue& acknowledges)
    : m_camera(camera), m_registers(registers), m_acknowledges(acknowledges), m_thread([this] { __Run(); }) {}

CU3VControlChannel::~CU3VControlChannel() { Stop(); }

void CU3VControlChannel::Stop() {
    {
        // Setting the flag under the lock keeps the thread from missing it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // The joinable test lets the destructor call Stop again after an explicit Stop. The channel's
    // own thread must not call this, since it cannot join itself.
    if (m_thread.joinable()) m_thread.join();
}

void CU3VControlChannel::Receive(const uint8_t* packet, uint32_t length) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.emplace_back(packet, packet + length);
    }
    m_wake.notify_all();
}

void CU3VControlChannel::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A command the thread has already taken off the list still runs and is answered.
    m_commands.clear();
}

void CU3VControlChannel::DelayAccess(uint64_t address, uint32_t milliseconds, uint16_t pendingTimeoutMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_delays[address] = {milliseconds, pendingTimeoutMs};
}

void CU3VControlChannel::SetAcknowledgeFilter(ACK_FILTER filter) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_filter = std::move(filter);
}

void CU3VControlChannel::SetAlwaysPending(bool pending) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_alwaysPending = pending;
}

void CU3VControlChannel::ClearFaults() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_delays.clear();
    m_alwaysPending = false;
    m_filter = nullptr;
}

CU3VControlChannel::DELAY CU3VControlChannel::__DelayFor(uint64_t address) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto delay = m_delays.find(address);
    if (delay != m_delays.end()) return delay->second;
    // One millisecond, not zero, because __PendIfSlow sends no PENDING_ACK for a zero delay. An
    // injected delay for exactly this address takes precedence.
    return {m_alwaysPending ? 1u : 0u, 0};
}

void CU3VControlChannel::__Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (true) {
        m_wake.wait(guard, [this] { return m_stop || !m_commands.empty(); });
        if (m_stop) return;
        std::vector<uint8_t> command = std::move(m_commands.front());
        m_commands.pop_front();
        // Processing takes m_lock again in __DelayFor and __SendAck and may sleep, so holding it
        // here would deadlock.
        guard.unlock();
        __Process(command);
        guard.lock();
    }
}

void CU3VControlChannel::__SendAck(uint16_t status, uint16_t ackId, uint16_t requestId, const uint8_t* scd,
                                   uint16_t scdLength) {
    // The shared pointer goes along as the segment's owner and keeps the bytes alive until the
    // endpoint is done with them, as Push does not copy.
    auto packet = std::make_shared<std::vector<uint8_t>>(HEADER_SIZE + scdLength, 0);
    uint8_t* bytes = packet->data();
    Store(bytes, U3VC_PREFIX, 4);
    Store(bytes + 4, status, 2);
    Store(bytes + 6, ackId, 2);
    Store(bytes + 8, scdLength, 2);
    Store(bytes + 10, requestId, 2);
    if (scdLength > 0) std::copy(scd, scd + scdLength, bytes + HEADER_SIZE);
    ACK_FILTER filter;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The filter runs on a copy, outside the lock, so it may itself call the setters of this
        // channel.
        filter = m_filter;
    }
    std::function<void()> gone;
    // Taking the callback out of the member ties it to this one acknowledge. A hook sets it during
    // __Access, after any PENDING_ACK has gone, so it goes with the final answer.
    gone.swap(m_acknowledgeGone);
    if (!filter) {
        m_acknowledges.Push(packet->data(), static_cast<uint32_t>(packet->size()), packet, std::move(gone));
        return;
    }
    const std::vector<std::vector<uint8_t>> replacements = filter(*packet);
    if (replacements.empty() && gone) gone();  // nothing to hand over
    // The last packet carries `gone`: the endpoint sends in order.
    for (size_t i = 0; i < replacements.size(); ++i) {
        auto sent = std::make_shared<std::vector<uint8_t>>(replacements[i]);
        m_acknowledges.Push(sent->data(), static_cast<uint32_t>(sent->size()), sent,
                            i + 1 == replacements.size() ? std::move(gone) : nullptr);
    }
}

void CU3VControlChannel::__PendIfSlow(uint64_t address, uint16_t requestId) {
    const DELAY delay = __DelayFor(address);
    if (delay.Milliseconds == 0) return;
    uint8_t pending[4] = {};
    // Without a given time-out, a delay of 500 ms asks for 600. The field has 16 bits, so a delay
    // of 70000 ms asks for 65535 instead of wrapping.
    const uint32_t timeout = delay.PendingTimeoutMs != 0 ? delay.PendingTimeoutMs : delay.Milliseconds + 100;
    Store(pending + 2, std::min<uint32_t>(timeout, 0xFFFF), 2);
    // Sent before the sleep, so that the host learns of the longer wait while its original
    // time-out still runs.
    __SendAck(0, PENDING_ACK, requestId, pending, sizeof(pending));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay.Milliseconds));
}

uint16_t CU3VControlChannel::__Access(bool write, uint64_t address, uint8_t* data, uint32_t size) {
    // Injected faults of the camera model apply to the transport's registers too.
    const bool feature = address >= m_camera.FeatureBase() && address < m_camera.FeatureBase() + m_camera.FeatureSize();
    if (!feature) {
        const int fault = m_camera.CheckFault(address, size, write);
        // An injected fault becomes the acknowledge's status and the register map is left
        // untouched.
        if (fault != ACCESS_SUCCESS) return static_cast<uint16_t>(fault);
    }
    return write ? m_registers.Write(address, data, size) : m_registers.Read(address, data, size);
}

void CU3VControlChannel::__Process(const std::vector<uint8_t>& command) {
    // Without a full header and the right prefix there is no request to answer, so the packet is
    // dropped and not counted.
    if (command.size() < HEADER_SIZE || Load(command.data(), 4) != U3VC_PREFIX) return;
    const uint16_t commandId = static_cast<uint16_t>(Load(command.data() + 6, 2));
    const uint16_t scdLength = static_cast<uint16_t>(Load(command.data() + 8, 2));
    const uint16_t requestId = static_cast<uint16_t>(Load(command.data() + 10, 2));
    // READMEM 0x0800 is answered with 0x0801, WRITEMEM 0x0802 with 0x0803.
    const uint16_t ackId = static_cast<uint16_t>(commandId + 1);
    m_lastRequestId = requestId;
    ++m_commandCount;
    // The stated length must match the packet exactly: a READMEM with 12 bytes of data has to be
    // 24 bytes long.
    if (HEADER_SIZE + scdLength != command.size()) {
        __SendAck(STATUS_INVALID_HEADER, ackId, requestId, nullptr, 0);
        return;
    }
    const U3V_BOOTSTRAP bootstrap = m_registers.Bootstrap();
    const uint8_t* scd = command.data() + HEADER_SIZE;
    if (commandId == READMEM_CMD && scdLength == 12) {
        const uint64_t address = Load(scd, 8);
        const uint16_t length = static_cast<uint16_t>(Load(scd + 10, 2));
        // The limit covers the header too, so with the default of 1024 one read returns at most
        // 1012 bytes.
        if (length + HEADER_SIZE > bootstrap.MaxAcknowledgeTransferLength) {
            __SendAck(U3V_STATUS_INVALID_PARAMETER, ackId, requestId, nullptr, 0);
            return;
        }
        __PendIfSlow(address, requestId);
        std::vector<uint8_t> data(length, 0);
        const uint16_t status = __Access(false, address, data.data(), length);
        __SendAck(status, ackId, requestId, data.data(), status == 0 ? length : 0);
        return;
    }
    if (commandId == WRITEMEM_CMD && scdLength >= 8) {
        const uint64_t address = Load(scd, 8);
        const uint32_t length = scdLength - 8u;
        // Header and address count as well: a limit of 1024 leaves 1004 bytes to write.
        if (command.size() > bootstrap.MaxCommandTransferLength) {
            __SendAck(U3V_STATUS_INVALID_PARAMETER, ackId, requestId, nullptr, 0);
            return;
        }
        __PendIfSlow(address, requestId);
        // Copied because __Access takes a writable buffer, which it shares with reads, while the
        // command is const.
        std::vector<uint8_t> data(scd + 8, scd + 8 + length);
        const uint16_t status = __Access(true, address, data.data(), length);
        uint8_t written[4] = {};
        // The answer carries the number of bytes written in its upper half, 0 when the write
        // failed.
        Store(written + 2, status == 0 ? length : 0, 2);
        __SendAck(status, ackId, requestId, written, sizeof(written));
        return;
    }
    // A READMEM or WRITEMEM whose data length does not fit its form also ends here.
    __SendAck(STATUS_NOT_IMPLEMENTED, ackId, requestId, nullptr, 0);
}

}  // namespace ZvSim
