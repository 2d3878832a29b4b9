/*
 * Runs a thread that receives device messages in cycles of about 100 ms and passes their events to
 * the sink. A cycle waits for one valid command, acknowledges it if asked, drops it if its id
 * equals the last one, and otherwise pushes it. The receive buffer and source address are members
 * that the thread overwrites with each datagram, so the acknowledge and the push are finished
 * before the next receive.
 */
#include "GVCPEventPort.h"

#include <cstring>

#include "EventDataSink.h"
#include "GvcpError.h"
#include "UdpComm.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint32_t kCycleMs = 100;

}  // namespace

CGVCPEventPort::CGVCPEventPort(uint32_t adapterAddress, uint32_t deviceAddress, IEventDataSink* sink,
                               const REQUEST_ID_SEED& seed)
    : CGVPort(adapterAddress, false, seed), m_deviceAddress(deviceAddress), m_sourceAddress(0), m_sourcePort(0),
      m_buffer{}, m_received(0), m_running(false), m_started(false), m_lastRequestId(0), m_sink(sink) {
    // No push is larger than the receive buffer, so that size is announced before the thread can
    // run.
    if (m_sink != nullptr) m_sink->SetMaxDataSize(GVCP_MESSAGE_MAX);
}

// The thread uses the socket and the buffer, so it must end before the base destructor closes the
// socket.
CGVCPEventPort::~CGVCPEventPort() { Stop(); }

void CGVCPEventPort::Start() {
    if (m_started) return;
    __CreateRemoteEventListenThread();
    m_started = true;
}

// Must not be called from the sink's PushEventData: that runs on the listening thread, which
// cannot join itself.
void CGVCPEventPort::Stop() {
    if (!m_started) return;
    m_running = false;
    if (m_thread->joinable()) m_thread->join();
    m_thread.reset();
    m_started = false;
}

void CGVCPEventPort::__CreateRemoteEventListenThread() {
    // Set before the thread exists; otherwise __Listen could read false at once and return.
    m_running = true;
    try {
        m_thread.reset(new std::thread(&CGVCPEventPort::__Listen, this));
    } catch (...) {
        m_running = false;
        GVCP_THROW(-1001, "Create Remote Event Listen Thread Failed !!!");
    }
}

// Nothing on this thread reaches the consumer: each failure ends only its cycle.
void CGVCPEventPort::__Listen() {
    while (m_running) {
        try {
            __RunCycle();
        } catch (...) {
        }
    }
}

void CGVCPEventPort::__RunCycle() {
    if (!__TryRecvEvent(kCycleMs)) return;
    const GVCP_CMD_HEADER header = ReadCmdHeader(m_buffer);
    // Acknowledging precedes the repeat test, since a repeat means the device still lacks its
    // answer. An unknown command throws here, before its id is recorded or its data delivered.
    if ((header.flags & GVCP_FLAG_ACK_REQUIRED) != 0) __SendAck(header);
    // The device sends again when an acknowledge is lost: deliver once.
    if (header.requestId == m_lastRequestId) return;
    // Recorded before delivery, so a message whose push throws is not delivered again when the
    // device repeats it.
    m_lastRequestId = header.requestId;
    if (m_sink == nullptr) return;
    if (header.command == EVENT_CMD) {
        // A message with two items has length 32 and 40 bytes in all, and gives two pushes of 24
        // bytes. Other commands are pushed whole.
        SplitEventCmd(m_buffer, m_received,
                      [this](const uint8_t* record, uint32_t length) { m_sink->PushEventData(record, length); });
        return;
    }
    m_sink->PushEventData(m_buffer, m_received);
}

// Accepts a whole GVCP command from the device's address; other datagrams are skipped within the
// same time budget. An idle channel waits without failing, so that its cycles allocate nothing.
bool CGVCPEventPort::__TryRecvEvent(uint32_t timeoutMs) {
    std::memset(m_buffer, 0, GVCP_HEADER_SIZE);
    const ULONGLONG start = ZvOS::GetTickCount64();
    ULONGLONG elapsed = 0;
    while (elapsed < timeoutMs) {
        const uint32_t left = timeoutMs - static_cast<uint32_t>(elapsed);
        if (!m_socket->WaitReadable(left)) return false;
        m_socket->Receive(m_buffer, sizeof(m_buffer), &m_sourceAddress, &m_sourcePort, &m_received, left);
        // The length field excludes the header, so it must equal the received size less 8;
        // truncated or padded datagrams fail this.
        if (m_sourceAddress == m_deviceAddress && m_received >= GVCP_HEADER_SIZE && m_buffer[0] == GVCP_KEY &&
            ReadBE16(m_buffer + 4) + GVCP_HEADER_SIZE == m_received)
            return true;
        const ULONGLONG now = ZvOS::GetTickCount64();
        elapsed = now > start ? now - start : 1;
    }
    return false;
}

void CGVCPEventPort::__SendAck(const GVCP_CMD_HEADER& header) {
    uint8_t ack[GVCP_HEADER_SIZE];
    // The answer echoes the command's request id, by which the device pairs the two.
    WriteAckHeader(ack, __GetAckID(header.command), header.requestId);
    m_socket->Send(ack, sizeof(ack), m_sourceAddress, static_cast<uint16_t>(m_sourcePort), nullptr);
}

uint16_t CGVCPEventPort::__GetAckID(uint16_t command) {
    if (command == EVENT_CMD) return EVENT_ACK;
    if (command == EVENTDATA_CMD) return EVENTDATA_ACK;
    GVCP_THROW(-1001, "Event Cmd is Unkown!");
}

}  // namespace Client
}  // namespace GenICam
