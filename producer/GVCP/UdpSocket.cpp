/*
 * Carries out the system calls behind a UDP endpoint: binding, sending, waiting and receiving,
 * with no state kept between calls. BindUdpSocket decides whether a broadcast socket is pinned to
 * an interface, and its *pinnedSource output has to reach SendUdpDatagram on each later send.
 * Without it the wildcard-bound socket would leave the choice of source address to the kernel.
 * Addresses are converted to and from network order in here.
 */
#include "UdpSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// The interface that holds the address; empty when none does.
std::string InterfaceHolding(uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::string();
    std::string name;
    // The first match ends the loop. The name is copied into a string because the list it comes
    // from is freed before the return.
    for (const ifaddrs* entry = list; entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (ntohl(inet->sin_addr.s_addr) == address) name = entry->ifa_name;
    }
    freeifaddrs(list);
    return name;
}

bool PinToInterface(int socket, const std::string& name) {
    // An empty name must not reach setsockopt: Linux takes it as a request to remove the device
    // binding, and the caller would then use the wildcard address on all interfaces.
    return !name.empty() &&
           setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) == 0;
}

}  // namespace

sockaddr_in MakeUdpEndpoint(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

int BindUdpSocket(int socket, uint32_t localAddress, uint16_t localPort, bool broadcast, uint32_t* pinnedSource) {
    *pinnedSource = 0;
    const int on = 1;
    if (broadcast && setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) return errno;
    uint32_t bindAddress = localAddress;
    // When no interface holds the address or the pinning is refused, bindAddress stays the
    // adapter's own address and the bind below goes on with it.
    if (broadcast && localAddress != INADDR_ANY && PinToInterface(socket, InterfaceHolding(localAddress))) {
        bindAddress = INADDR_ANY;
        *pinnedSource = localAddress;
    }
    const sockaddr_in local = MakeUdpEndpoint(bindAddress, localPort);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        *pinnedSource = 0;
        return errno;
    }
    return 0;
}

void EnlargeUdpReceiveBuffer(int socket, int bytes) {
    // The result of the second call is ignored: a socket that keeps a smaller queue still works.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0)
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
}

ssize_t SendUdpDatagram(int socket, const void* buffer, uint32_t length, uint32_t address, uint16_t port,
                        uint32_t pinnedSource) {
    sockaddr_in destination = MakeUdpEndpoint(address, port);
    iovec part{const_cast<void*>(buffer), length};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof(destination);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // CMSG_SPACE includes the padding that the control header needs, and alignas lets the buffer
    // be accessed as a cmsghdr.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (pinnedSource != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // Only the source address is set. The interface index stays 0, so this message names no
        // interface of its own.
        info.ipi_spec_dst.s_addr = htonl(pinnedSource);
        std::memcpy(CMSG_DATA(header), &info, sizeof(info));
    }
    return sendmsg(socket, &message, MSG_NOSIGNAL);
}

int WaitUdpReadable(int socket, uint32_t timeoutMs, short* events) {
    pollfd ready{socket, POLLIN, 0};
    const ULONGLONG start = ZvOS::GetTickCount64();
    for (;;) {
        const ULONGLONG used = ZvOS::GetTickCount64() - start;
        const ULONGLONG left = used >= timeoutMs ? 0 : timeoutMs - used;
        // The cap keeps the cast from turning negative, which poll would take as a wait without
        // end: 0xFFFFFFFF would become -1. With no time left poll still looks once, so a time-out
        // of 0 is a plain check.
        const int waited = poll(&ready, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (waited >= 0 || errno != EINTR) {
            *events = ready.revents;
            return waited;
        }
    }
}

ssize_t ReceiveUdpDatagram(int socket, void* buffer, size_t capacity, uint32_t* sourceAddress, uint16_t* sourcePort) {
    sockaddr_in source{};
    iovec part{buffer, capacity};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof(source);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // MSG_TRUNC makes recvmsg return the real length of the datagram instead of the number of
    // bytes copied, which is how a caller notices a cut one.
    const ssize_t length = recvmsg(socket, &message, MSG_TRUNC);
    if (length < 0) return -1;
    *sourceAddress = ntohl(source.sin_addr.s_addr);
    *sourcePort = ntohs(source.sin_port);
    return length;
}

}  // namespace Client
}  // namespace GenICam
