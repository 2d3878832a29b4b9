// One IPv4 UDP socket on one adapter address. Errors are CAppException; the owner closes.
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
    bool __PinToAdapter(uint32_t localAddress);

    int m_socket = -1;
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
