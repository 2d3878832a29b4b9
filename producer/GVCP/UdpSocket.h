// The socket steps the producer's and the IP tool's UDP classes take alike. Failures come back as
// errno values, so that each class raises its own error with its own texts. Addresses and ports
// in host byte order.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace GenICam {
namespace Client {

sockaddr_in MakeUdpEndpoint(uint32_t address, uint16_t port);

// Binds a new socket for one adapter address (port 0 lets the system choose). A socket bound to
// a unicast address never sees the broadcasts that answer a discovery from a camera outside the
// adapter's subnet, so a broadcast socket is pinned to the interface that holds the address and
// bound to the wildcard address; *pinnedSource is then the address to send from (else 0). Pinning
// needs CAP_NET_RAW: without it the socket is bound to the address. Returns 0 or the errno.
int BindUdpSocket(int socket, uint32_t localAddress, uint16_t localPort, bool broadcast, uint32_t* pinnedSource);

// One datagram; from pinnedSource when it is not 0, so that a pinned socket still sends with the
// adapter's address. Returns what sendmsg returns (errno set on -1).
ssize_t SendUdpDatagram(int socket, const void* buffer, uint32_t length, uint32_t address, uint16_t port,
                        uint32_t pinnedSource);

// poll for one readable datagram; a signal does not end the wait, which goes on for the time left.
// Returns what poll returns (errno set on -1); *events gets the returned events.
int WaitUdpReadable(int socket, uint32_t timeoutMs, short* events);

// Lets the socket queue `bytes` of datagrams while its reader is away; forcing needs the
// network-administration right, without which the system's ceiling (rmem_max) applies.
void EnlargeUdpReceiveBuffer(int socket, int bytes);

// One datagram and its sender. Returns its whole length, or -1 (errno set); a length above the
// capacity means that only the capacity's bytes are in the buffer and the rest is lost.
ssize_t ReceiveUdpDatagram(int socket, void* buffer, size_t capacity, uint32_t* sourceAddress, uint16_t* sourcePort);

}  // namespace Client
}  // namespace GenICam
