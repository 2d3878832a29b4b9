/*
 * Plays the far end of a GVCP exchange over one bound UDP socket. A test receives a command, takes
 * its request id, builds an acknowledge with that id and sends it back to the source kept in the
 * datagram. Addresses and ports are in host order everywhere outside the socket calls, which
 * convert them. Setup and send failures throw, while a receive that yields nothing returns false.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace GvcpTest {

uint32_t LoopbackAddress(uint8_t index) {
    // Process id 1000 with index 2 gives 1000 * 32 + 2 = 0x7D02, so the address is 127.0.125.2. An
    // index of 32 would wrap to 0.
    const auto pid = static_cast<uint32_t>(getpid());
    // 127.0.0.0/8 holds 19 bits of the process id and 5 of the index: processes running side by
    // side never share an address.
    return (127u << 24) | ((pid & 0x7FFFFu) << 5) | (index & 0x1Fu);
}

CLoopbackPeer::CLoopbackPeer(uint32_t address, uint16_t port) : m_socket(-1), m_address(address), m_port(port) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        throw std::runtime_error("loopback peer: cannot bind");
    socklen_t size = sizeof(local);
    // With port 0 the system picks a free port at bind; reading the name back makes Port() report
    // the real number.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
}

CLoopbackPeer::~CLoopbackPeer() { close(m_socket); }

bool CLoopbackPeer::Receive(DATAGRAM& datagram, int timeoutMs) {
    pollfd ready{m_socket, POLLIN, 0};
    // A timeout gives 0 and an error a negative value; both count as nothing received. A timeout
    // of 0 only looks at what is already queued.
    if (poll(&ready, 1, timeoutMs) <= 0) return false;
    uint8_t buffer[2048];
    sockaddr_in source{};
    socklen_t size = sizeof(source);
    const ssize_t length = recvfrom(m_socket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&source), &size);
    if (length < 0) return false;
    // An empty datagram is still a success and leaves bytes empty. Anything beyond the 2048-byte
    // buffer is cut off.
    datagram.bytes.assign(buffer, buffer + length);
    datagram.address = ntohl(source.sin_addr.s_addr);
    datagram.port = ntohs(source.sin_port);
    return true;
}

void CLoopbackPeer::SendTo(const std::vector<uint8_t>& bytes, uint32_t address, uint16_t port) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(address);
    destination.sin_port = htons(port);
    if (sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&destination),
               sizeof(destination)) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("loopback peer: send failed");
}

// Counting consumes: the datagrams are read and thrown away, so a later Receive no longer sees
// them.
size_t CLoopbackPeer::Pending() {
    size_t count = 0;
    DATAGRAM ignored;
    while (Receive(ignored, 0)) ++count;
    return count;
}

std::vector<uint8_t> BE32(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> Ack(uint16_t status, uint16_t answer, uint16_t ackId, const std::vector<uint8_t>& payload) {
    // Big-endian header of 8 bytes, whose length field counts the payload alone. Ack(0, 0x0081, 7,
    // BE32(1)) gives 00 00 00 81 00 04 00 07, then 00 00 00 01.
    std::vector<uint8_t> bytes = {uint8_t(status >> 8), uint8_t(status),        uint8_t(answer >> 8),
                                  uint8_t(answer),      uint8_t(payload.size() >> 8), uint8_t(payload.size()),
                                  uint8_t(ackId >> 8),  uint8_t(ackId)};
    // Grown first: GCC 12 takes an insert into the fresh header for an overrun.
    bytes.resize(8 + payload.size());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

// at() throws std::out_of_range on a datagram too short for the field, so a stunted command fails
// the test instead of reading past its end.
uint16_t RequestId(const DATAGRAM& command) { return uint16_t((command.bytes.at(6) << 8) | command.bytes.at(7)); }
uint16_t Command(const DATAGRAM& command) { return uint16_t((command.bytes.at(2) << 8) | command.bytes.at(3)); }

}  // namespace GvcpTest
