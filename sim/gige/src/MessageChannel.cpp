/*
 * Runs a worker thread that packs the camera's queued events into messages and sends each until it
 * is acknowledged or its resends are spent. __Run waits for an event, reads the channel settings
 * and numbers the message; __Compose drains the queue into the buffer, and __Deliver sends it and
 * listens through __AwaitAck. Only one message is under way at a time, so events raised meanwhile
 * wait for a later one. SetSource may swap the socket from another thread, hence m_socketLock
 * around its uses in the worker.
 */
#include "MessageChannel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "GvcpWire.h"
#include "UdpSocket.h"

namespace ZvSim {

namespace {

using namespace Gvcp;

// Also the longest single poll for an acknowledge, so the thread notices m_stop and lets go of
// m_socketLock at short intervals.
constexpr uint32_t EVENT_WAIT_MS = 50;
constexpr size_t MAX_ITEMS = (MAX_DATAGRAM - HEADER_SIZE) / EVENT_ITEM_SIZE;

// The model keeps its data little-endian: bytes 01 00 00 00 00 00 00 00 give 1.
uint64_t LoadLe64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void PutItem(uint8_t* item, const EVENT_RECORD& record) {
    std::memset(item, 0, EVENT_ITEM_SIZE);
    Put16(item + 2, record.EventId);
    // ExposureEnd carries its frame's block id; as on the stream, 16 bits from 1.
    Put16(item + 6, Gvsp::BlockId(record.DataSize >= 8 ? LoadLe64(record.Data) : 0));
    Put32(item + 8, uint32_t(record.TimestampNs >> 32));
    Put32(item + 12, uint32_t(record.TimestampNs));
}

}  // namespace

CMessageChannel::CMessageChannel(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress)
    : m_camera(camera), m_registers(registers), m_socket(OpenBoundUdp(sourceAddress, 0)) {
    m_thread = std::thread([this] { __Run(); });
}

CMessageChannel::~CMessageChannel() {
    // Stop, join, then close: closing first would leave the running thread with a dead descriptor,
    // or one reused for something else.
    m_stop = true;
    m_thread.join();
    close(m_socket);
}

void CMessageChannel::SetSource(uint32_t address) {
    // Opened before the old socket is closed, so a throw leaves the channel working on its old
    // address.
    const int fd = OpenBoundUdp(address, 0);
    std::lock_guard<std::mutex> guard(m_socketLock);
    close(m_socket);
    m_socket = fd;
}

void CMessageChannel::__Run() {
    uint8_t message[MAX_DATAGRAM];
    while (!m_stop) {
        if (!m_camera.WaitEvent(EVENT_WAIT_MS)) continue;
        const GEV_CHANNEL channel = m_registers.Messages();
        if (channel.Port == 0 || channel.Address == 0) {
            // A closed channel loses its events, as on a real camera.
            EVENT_RECORD record;
            while (m_camera.PopEvent(record)) {
            }
            continue;
        }
        // Id 0 is skipped: after 65535 the 16-bit counter wraps to 0 and is set to 1.
        if (++m_requestId == 0) m_requestId = 1;
        const size_t size = __Compose(message, m_requestId);
        if (size > 0) __Deliver(message, size, m_requestId, channel);
    }
}

size_t CMessageChannel::__Compose(uint8_t* message, uint16_t id) {
    // Read once, so a SetKind from another thread cannot mix the two layouts within one message.
    const bool withData = m_kind == EVENT_MESSAGE::EventData;
    size_t size = HEADER_SIZE;
    EVENT_RECORD record;
    // Several queued events share one EVENT_CMD; EVENTDATA_CMD carries one event and its data.
    for (size_t items = 0; items < (withData ? 1 : MAX_ITEMS) && m_camera.PopEvent(record); ++items) {
        PutItem(message + size, record);
        size += EVENT_ITEM_SIZE;
        if (withData) {
            const size_t data = std::min<size_t>(record.DataSize, sizeof(record.Data));
            std::memcpy(message + size, record.Data, data);
            size += data;
        }
    }
    if (size == HEADER_SIZE) return 0;
    // The length field leaves out the header: one plain event makes a message of 24 bytes with
    // length 16.
    PutCommandHeader(message, FLAG_ACK_REQUIRED, withData ? EVENTDATA_CMD : EVENT_CMD, uint16_t(size - HEADER_SIZE),
                     id);
    return size;
}

void CMessageChannel::__Deliver(const uint8_t* message, size_t size, uint16_t id, const GEV_CHANNEL& channel) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(channel.Address);
    target.sin_port = htons(channel.Port);
    // An acknowledge carries the command's code plus one: 0x00C0 is answered by 0x00C1.
    const uint16_t answer = uint16_t(Get16(message + 2) + 1);
    const uint32_t timeoutMs = m_registers.Word(GevReg::MCTT);
    // Resends come on top of the first send, so MCRC 2 means up to three datagrams. Both registers
    // are read once per message, and a change takes effect with the next one.
    const uint32_t resends = m_registers.Word(GevReg::MCRC);
    for (uint32_t attempt = 0; attempt <= resends && !m_stop; ++attempt) {
        {
            std::lock_guard<std::mutex> guard(m_socketLock);
            // The result is not looked at: a failed send counts as sent and, like a lost datagram,
            // is followed by the wait and the next attempt.
            sendto(m_socket, message, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
        }
        ++m_sent;
        if (__AwaitAck(id, answer, channel.Address, timeoutMs)) {
            ++m_acknowledges;
            return;
        }
    }
}

bool CMessageChannel::__AwaitAck(uint16_t id, uint16_t answer, uint32_t from, uint32_t timeoutMs) {
    // A fixed deadline, so short polls and foreign datagrams do not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t ack[MAX_DATAGRAM];
    while (!m_stop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        // Taken anew each round, so SetSource can get in between and the next poll uses the new
        // socket.
        std::unique_lock<std::mutex> guard(m_socketLock);
        pollfd entry{m_socket, POLLIN, 0};
        if (poll(&entry, 1, int(std::min<long long>(left, EVENT_WAIT_MS))) != 1) continue;
        sockaddr_in sender{};
        socklen_t senderSize = sizeof(sender);
        // MSG_DONTWAIT because poll can report a datagram that is then discarded for a bad check
        // sum; a blocking call would hang here with the lock held.
        const ssize_t n = recvfrom(m_socket, ack, sizeof(ack), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                                   &senderSize);
        // Only the host the channel points to acknowledges, with the message's id and code.
        if (n >= ssize_t(HEADER_SIZE) && ntohl(sender.sin_addr.s_addr) == from && Get16(ack + 2) == answer &&
            Get16(ack + 6) == id)
            return true;
    }
    return false;
}

}  // namespace ZvSim
