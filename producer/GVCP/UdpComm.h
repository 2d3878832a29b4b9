// One IPv4 UDP endpoint on one adapter address. Addresses and ports cross this interface in host
// byte order. Every call is synchronous; the owner serialises its own use (no lock here).
#pragma once

#include <cstdint>

struct ip_mreq;

namespace GenICam {
namespace Client {

class CUdpComm {
public:
    CUdpComm();
    // Closes a socket its owner left open.
    virtual ~CUdpComm();
    CUdpComm(const CUdpComm&) = delete;
    CUdpComm& operator=(const CUdpComm&) = delete;

    // Port 0 lets the system choose. With broadcast the socket also takes the broadcasts that
    // arrive on the adapter holding the address (see UdpSocket.h). Returns 0.
    virtual int Open(uint32_t localAddress, uint16_t localPort, bool broadcast);
    virtual void Close();
    // Succeeds only when the whole datagram went out.
    virtual void Send(const void* buffer, uint32_t length, uint32_t address, uint16_t port, uint32_t* sent);
    // False when nothing arrived within the time-out; a listener that mostly waits then costs
    // nothing, where Receive fails with -1011.
    virtual bool WaitReadable(uint32_t timeoutMs);
    // One datagram; one longer than the capacity is lost and fails with -1010.
    virtual void Receive(void* buffer, int32_t capacity, uint32_t* sourceAddress, uint32_t* sourcePort,
                         uint32_t* received, uint32_t timeoutMs);
    virtual uint16_t GetHostPort(uint16_t* port);
    // The socket itself, for the stream channel that reads what arrives on it; -1 when closed.
    int GetSocket() const { return m_socket; }
    virtual void JoinMulticast(const ip_mreq& request);
    virtual void ExitMulticast(const ip_mreq& request);

private:
    bool __HasSocket() const;

    int m_socket;
    // Set when the socket is pinned to the adapter's interface on the wildcard address:
    // datagrams then leave with this source address.
    uint32_t m_pinnedSource;
};

}  // namespace Client
}  // namespace GenICam
