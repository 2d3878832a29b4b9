#include "UdpComm.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "GvcpError.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// The interface that holds the address; empty when none does.
std::string InterfaceHolding(uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::string();
    std::string name;
    for (const ifaddrs* entry = list; entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (ntohl(inet->sin_addr.s_addr) == address) name = entry->ifa_name;
    }
    freeifaddrs(list);
    return name;
}

bool PinToInterface(int socket, const std::string& name) {
    return !name.empty() &&
           setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) == 0;
}

}  // namespace

CUdpComm::CUdpComm() : m_socket(-1), m_pinnedSource(0) {}

CUdpComm::~CUdpComm() { Close(); }

bool CUdpComm::__HasSocket() const { return m_socket != -1 && m_socket != 0; }

int CUdpComm::Open(uint32_t localAddress, uint16_t localPort, bool broadcast) {
    Close();  // a second Open must not leak the first socket
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle <= 0) {
        const int error = errno;
        if (handle == 0) close(handle);
        GVCP_THROW(-1010, "socket error: %d", error);
    }
    m_socket = handle;
    const int on = 1;
    if (broadcast && setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        const int error = errno;
        Close();
        GVCP_THROW(-1010, "socket error %d", error);
    }
    __BindToAdapter(localAddress, localPort, broadcast);
    return 0;
}

// A socket bound to a unicast address never sees the broadcasts that answer a discovery from a
// camera outside the adapter's subnet. A broadcast socket is therefore pinned to the interface that
// holds the address and bound to the wildcard address: it sends only through that adapter (with the
// adapter's address as source) and receives what arrives there for its port. Where pinning is
// refused the unicast binding stands.
void CUdpComm::__BindToAdapter(uint32_t localAddress, uint16_t localPort, bool broadcast) {
    uint32_t bindAddress = localAddress;
    if (broadcast && localAddress != INADDR_ANY && PinToInterface(m_socket, InterfaceHolding(localAddress))) {
        bindAddress = INADDR_ANY;
        m_pinnedSource = localAddress;
    }
    const sockaddr_in local = MakeAddress(bindAddress, localPort);
    if (bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        const int error = errno;
        Close();
        GVCP_THROW(-1010, "socket error %d", error);
    }
}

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
    sockaddr_in destination = MakeAddress(address, port);
    iovec part{const_cast<void*>(buffer), length};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof(destination);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (m_pinnedSource != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(m_pinnedSource);
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    }
    const ssize_t result = sendmsg(m_socket, &message, MSG_NOSIGNAL);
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

void CUdpComm::Receive(void* buffer, int32_t capacity, uint32_t* sourceAddress, uint32_t* sourcePort,
                       uint32_t* received, uint32_t timeoutMs) {
    if (!__HasSocket()) GVCP_THROW(-1001, "UDPComm::Receive,Invilid Socket !");
    if (buffer == nullptr || sourceAddress == nullptr || sourcePort == nullptr || received == nullptr || capacity < 0)
        GVCP_THROW(-1001, "UDPComm::Receive,Invilid Param !");
    *sourceAddress = 0;
    *sourcePort = 0;
    *received = 0;
    pollfd ready{m_socket, POLLIN, 0};
    const int waited = __WaitReadable(ready, timeoutMs);
    if (waited < 0) GVCP_THROW(-1010, "select() Error !");
    if (waited == 0) GVCP_THROW(-1011, "select() Timeout !");
    if ((ready.revents & POLLIN) == 0) GVCP_THROW(-1010, "FD_ISSET,Failed !");

    sockaddr_in source{};
    iovec part{buffer, static_cast<size_t>(capacity)};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof(source);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t length = recvmsg(m_socket, &message, 0);
    if (length < 0) GVCP_THROW(-1010, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, errno);
    // The whole datagram or nothing: a longer one is reported the way the receive call of the
    // original platform reports it.
    if ((message.msg_flags & MSG_TRUNC) != 0)
        GVCP_THROW(-1010, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, EMSGSIZE);
    *sourceAddress = ntohl(source.sin_addr.s_addr);
    *sourcePort = ntohs(source.sin_port);
    *received = static_cast<uint32_t>(length);
}

// A signal that interrupts the wait does not end it: the wait goes on for the time left.
int CUdpComm::__WaitReadable(pollfd& ready, uint32_t timeoutMs) {
    const ULONGLONG start = ZvOS::GetTickCount64();
    for (;;) {
        const ULONGLONG used = ZvOS::GetTickCount64() - start;
        const ULONGLONG left = used >= timeoutMs ? 0 : timeoutMs - used;
        const int waited = poll(&ready, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (waited >= 0 || errno != EINTR) return waited;
    }
}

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

void CUdpComm::ExitMulticast(const ip_mreq& request) {
    if (setsockopt(m_socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof(request)) != 0) GVCP_THROW(-1001, "");
}

}  // namespace Client
}  // namespace GenICam
