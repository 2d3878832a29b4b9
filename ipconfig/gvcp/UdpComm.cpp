#include "UdpComm.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "AppException.h"

namespace GenICam {
namespace Client {

namespace {
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    return endpoint;
}
}  // namespace

void CUdpComm::Open(uint32_t localAddress, uint16_t localPort, bool broadcast) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) ZV_THROW_IN("GenICam::Client::CUdpComm::Open", GC_ERR_IO, "socket error: %d", errno);
    const int on = 1;
    // A broadcast socket is pinned to the adapter holding the address and bound to the wildcard
    // address, so that it also receives the broadcast answers of cameras outside the subnet.
    const bool pinned = broadcast && __PinToAdapter(localAddress);
    const sockaddr_in local = Endpoint(pinned ? INADDR_ANY : localAddress, localPort);
    if ((broadcast && setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        const int error = errno;
        Close();
        ZV_THROW_IN("GenICam::Client::CUdpComm::Open", GC_ERR_IO, "socket error %d", error);
    }
}

bool CUdpComm::__PinToAdapter(uint32_t localAddress) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    std::string name;
    for (const ifaddrs* entry = list; entry != nullptr && name.empty(); entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == localAddress)
            name = entry->ifa_name;
    freeifaddrs(list);
    // Pinning needs CAP_NET_RAW; without it the socket stays bound to the address.
    return !name.empty() &&
           setsockopt(m_socket, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), socklen_t(name.size() + 1)) == 0;
}

void CUdpComm::Close() {
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
}

void CUdpComm::Send(const void* buffer, uint32_t length, uint32_t address, uint16_t port, uint32_t* sent) {
    if (m_socket < 0 || buffer == nullptr || sent == nullptr)
        ZV_THROW_IN("GenICam::Client::CUdpComm::Send", GC_ERR_ERROR, "Invalid parameter" ZV_GB_EXCLAMATION);
    const sockaddr_in target = Endpoint(address, port);
    const ssize_t n = sendto(m_socket, buffer, length, 0, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    *sent = n < 0 ? 0 : uint32_t(n);
    if (n != ssize_t(length))
        ZV_THROW_IN("GenICam::Client::CUdpComm::Send", GC_ERR_IO, "Send data failed ret = %d", int(n));
}

void CUdpComm::Receive(void* buffer, uint32_t length, uint32_t* address, uint16_t* port, uint32_t* received,
                       uint32_t timeoutMs) {
    static const char* const METHOD = "GenICam::Client::CUdpComm::Receive";
    if (m_socket < 0 || buffer == nullptr || address == nullptr || port == nullptr || received == nullptr)
        ZV_THROW_IN(METHOD, GC_ERR_ERROR, "Invalid parameter" ZV_GB_EXCLAMATION);
    pollfd entry{m_socket, POLLIN, 0};
    int ready;
    do ready = poll(&entry, 1, int(timeoutMs));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) ZV_THROW_IN(METHOD, GC_ERR_TIMEOUT, "select() Timeout" ZV_GB_EXCLAMATION);
    if (ready < 0 || !(entry.revents & POLLIN))
        ZV_THROW_IN(METHOD, GC_ERR_IO, "select() Failed, Error Code = %d", errno);
    sockaddr_in sender{};
    socklen_t senderSize = sizeof(sender);
    const ssize_t n =
        recvfrom(m_socket, buffer, length, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n < 0 || size_t(n) > length)
        ZV_THROW_IN(METHOD, GC_ERR_IO, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1,
                    n < 0 ? errno : EMSGSIZE);
    *address = ntohl(sender.sin_addr.s_addr);
    *port = ntohs(sender.sin_port);
    *received = uint32_t(n);
}

}  // namespace Client
}  // namespace GenICam
