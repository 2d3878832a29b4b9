/*
 * Keeps one datagram socket through its life and turns the results of the shared socket steps into
 * thrown errors with numeric codes. Open creates and binds the socket and stores the source
 * address that Send must hand on when the socket is pinned to an interface. Receive first waits
 * through WaitReadable and then takes one datagram. Send, WaitReadable and Receive refuse to run
 * without an open socket, and Close brings the object back to the state it was constructed in.
 */
#include "UdpComm.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "GvcpError.h"
#include "UdpSocket.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

CUdpComm::CUdpComm() : m_socket(-1), m_pinnedSource(0) {}

CUdpComm::~CUdpComm() { Close(); }

bool CUdpComm::__HasSocket() const { return m_socket != -1 && m_socket != 0; }

// Ends with a bound socket or throws with the object closed, so a failed Open can be tried again
// on the same object.
int CUdpComm::Open(uint32_t localAddress, uint16_t localPort, bool broadcast) {
    Close();  // a second Open must not leak the first socket
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle <= 0) {
        const int error = errno;
        if (handle == 0) close(handle);
        GVCP_THROW(-1010, "socket error: %d", error);
    }
    m_socket = handle;
    // The errno comes back as a value, so closing the socket below cannot overwrite it before it
    // is reported.
    const int error = BindUdpSocket(m_socket, localAddress, localPort, broadcast, &m_pinnedSource);
    if (error != 0) {
        Close();
        GVCP_THROW(-1010, "socket error %d", error);
    }
    return 0;
}

// May run on a closed object: Open and the destructor call it without looking at the state first.
void CUdpComm::Close() {
    if (m_socket != -1) {
        close(m_socket);
        m_socket = -1;
    }
    m_pinnedSource = 0;
}

void CUdpComm::Send(const void* buffer, uint32_t length, uint32_t address, uint16_t port, uint32_t* sent) {
    if (!__HasSocket()) GVCP_THROW(-1001, "UDPComm::Send,Invilid Socket !");
    if (buffer == nullptr) GVCP_THROW(-1001, "UDPComm::Send,Invilid Param !");
    const ssize_t result = SendUdpDatagram(m_socket, buffer, length, address, port, m_pinnedSource);
    // Saved at once, because the formatting and the debug output below may change errno.
    const int error = errno;
    if (result >= 0 && static_cast<uint64_t>(result) == length) {
        if (sent != nullptr) *sent = length;
        return;
    }
    if (sent != nullptr) *sent = result > 0 ? static_cast<uint32_t>(result) : 0;
    const std::string trace = FormatString("WSASendTo nRet = %d", static_cast<int32_t>(result));
    ZvOS::OutputDebugStringA(trace.c_str());
    GVCP_THROW(-1010, "Send data failed ret = %d,Last Error = %d", static_cast<int32_t>(result), error);
}

bool CUdpComm::WaitReadable(uint32_t timeoutMs) {
    if (!__HasSocket()) GVCP_THROW(-1001, "UDPComm::Receive,Invilid Socket !");
    short events = 0;
    const int waited = WaitUdpReadable(m_socket, timeoutMs, &events);
    if (waited < 0) GVCP_THROW(-1010, "select() Error !");
    if (waited == 0) return false;
    // poll also wakes for conditions nobody asked for, such as POLLERR, so a positive result alone
    // does not mean that a datagram can be read.
    if ((events & POLLIN) == 0) GVCP_THROW(-1010, "FD_ISSET,Failed !");
    return true;
}

void CUdpComm::Receive(void* buffer, int32_t capacity, uint32_t* sourceAddress, uint32_t* sourcePort,
                       uint32_t* received, uint32_t timeoutMs) {
    if (!__HasSocket()) GVCP_THROW(-1001, "UDPComm::Receive,Invilid Socket !");
    if (buffer == nullptr || sourceAddress == nullptr || sourcePort == nullptr || received == nullptr || capacity < 0)
        GVCP_THROW(-1001, "UDPComm::Receive,Invilid Param !");
    *sourceAddress = 0;
    *sourcePort = 0;
    *received = 0;
    if (!WaitReadable(timeoutMs)) GVCP_THROW(-1011, "select() Timeout !");
    // The whole datagram or nothing: a longer one is reported the way the receive call of the
    // original platform reports it (EMSGSIZE); sender and length stay in the outputs, so that a
    // caller can tell whose datagram it was.
    uint16_t port = 0;
    // The result is the datagram's full size even when the buffer is smaller. With a capacity of
    // 512 and a datagram of 600 bytes it is 600: *received becomes 600 and the last check throws.
    const ssize_t length = ReceiveUdpDatagram(m_socket, buffer, static_cast<size_t>(capacity), sourceAddress, &port);
    if (length < 0) GVCP_THROW(-1010, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, errno);
    *sourcePort = port;
    *received = static_cast<uint32_t>(length);
    if (length > capacity) GVCP_THROW(-1010, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, EMSGSIZE);
}

// After an Open with port 0 this tells which port the system chose.
uint16_t CUdpComm::GetHostPort(uint16_t* port) {
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        GVCP_THROW(-1001, "CUdpComm::GetPort,getsockname error");
    const uint16_t result = ntohs(local.sin_port);
    if (port != nullptr) *port = result;
    return result;
}

void CUdpComm::JoinMulticast(const ip_mreq& request) {
    if (setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0)
        GVCP_THROW(-1001, "CUdpComm::JoinMulticast,setsockopt error");
}

// The kernel refuses to drop a membership that this socket does not hold, which ends in a throw
// here.
void CUdpComm::ExitMulticast(const ip_mreq& request) {
    if (setsockopt(m_socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof(request)) != 0) GVCP_THROW(-1001, "");
}

}  // namespace Client
}  // namespace GenICam
