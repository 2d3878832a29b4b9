// One IPv4 UDP socket on one adapter address: the producer's socket steps (UdpSocket.h) with the
// tool's errors (CAppException) and texts. The owner closes.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class CUdpComm {
public:
    CUdpComm() = default;
    ~CUdpComm() = default;  // the owner closes
    void Open(uint32_t localAddress, uint16_t localPort, bool broadcast);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }
    void Send(const void* buffer, uint32_t length, uint32_t address, uint16_t port, uint32_t* sent);
    // A datagram longer than the buffer is a receive error (found with MSG_TRUNC).
    void Receive(void* buffer, uint32_t length, uint32_t* address, uint16_t* port, uint32_t* received,
                 uint32_t timeoutMs);

private:
    int m_socket = -1;
    // The adapter's address when a broadcast socket is pinned to its interface (see UdpSocket.h).
    uint32_t m_pinnedSource = 0;
};

// Closes the socket when the scope ends, also on an exception.
class CUdpCommCloser {
public:
    explicit CUdpCommCloser(CUdpComm& comm) : m_comm(comm) {}
    ~CUdpCommCloser() { m_comm.Close(); }
    CUdpCommCloser(const CUdpCommCloser&) = delete;
    CUdpCommCloser& operator=(const CUdpCommCloser&) = delete;

private:
    CUdpComm& m_comm;
};

}  // namespace Client
}  // namespace GenICam
