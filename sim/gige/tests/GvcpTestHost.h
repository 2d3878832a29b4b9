// A host end of GVCP and GVSP made of plain sockets, for testing the simulated camera on the
// wire without the producer's channel library.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ZvGigETest {

using BYTES = std::vector<uint8_t>;

inline uint32_t Ip(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return ntohl(address.s_addr);
}

inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift; a plain int would overflow for a first byte of 0x80 or
// more.
inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline void Add16(BYTES& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Add32(BYTES& b, uint32_t v) {
    Add16(b, uint16_t(v >> 16));
    Add16(b, uint16_t(v));
}

// A GVCP command: header, then the payload; the length field is the payload's.
inline BYTES Command(uint16_t code, uint16_t id, const BYTES& payload = {}, uint8_t flags = 0x01) {
    // ReadRegCmd(1, {0}) gives 42 01 00 80 00 04 00 01 00 00 00 00: key, flags, code, payload
    // length 4, id 1, then the address. The length field has 16 bits, so the payload must stay
    // below 65536 bytes.
    BYTES packet{0x42, flags};
    Add16(packet, code);
    Add16(packet, uint16_t(payload.size()));
    Add16(packet, id);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The number of addresses is carried only by the payload length, 4 bytes each. No limit is
// applied, so that tests can ask for more than the camera accepts.
inline BYTES ReadRegCmd(uint16_t id, const std::vector<uint32_t>& addresses) {
    BYTES payload;
    for (uint32_t address : addresses) Add32(payload, address);
    return Command(0x0080, id, payload);
}

// Pairs go out in the order given, which gives the index in the camera's answer its meaning.
inline BYTES WriteRegCmd(uint16_t id, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    BYTES payload;
    for (const auto& [address, value] : pairs) {
        Add32(payload, address);
        Add32(payload, value);
    }
    return Command(0x0082, id, payload);
}

inline BYTES ReadMemCmd(uint16_t id, uint32_t address, uint16_t count) {
    BYTES payload;
    Add32(payload, address);
    // Two zero bytes come before the count, so the payload is always 8 bytes. The count is sent as
    // given, even when odd or too large.
    Add16(payload, 0);
    Add16(payload, count);
    return Command(0x0084, id, payload);
}

// The data length is not sent separately; it is the payload length less the 4 address bytes.
inline BYTES WriteMemCmd(uint16_t id, uint32_t address, const BYTES& data) {
    BYTES payload;
    Add32(payload, address);
    payload.insert(payload.end(), data.begin(), data.end());
    return Command(0x0086, id, payload);
}

// A received packet, with accessors that read it as an acknowledge header. Each checks the length
// first, so a truncated answer can be examined too: 5 bytes still give status and code, while
// AckId falls back to 0.
struct DATAGRAM {
    BYTES Bytes;
    uint32_t From = 0;
    uint16_t Port = 0;
    int64_t ArrivalNs = 0;  // kernel receive time: spacing checks do not depend on when the test ran
    uint16_t Status() const { return Bytes.size() >= 2 ? Be16(Bytes.data()) : 0xFFFF; }
    uint16_t Answer() const { return Bytes.size() >= 4 ? Be16(Bytes.data() + 2) : 0; }
    uint16_t AckId() const { return Bytes.size() >= 8 ? Be16(Bytes.data() + 6) : 0; }
};

// Owns one UDP socket for its lifetime, and is not copyable because two owners would close the
// same descriptor. Sending and receiving are const, as they change no member.
class CHost {
public:
    // Bound to the address (0: any) and a free port; pinned to an interface when one is named.
    explicit CHost(uint32_t address, const std::string& interface = std::string()) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) throw std::runtime_error("socket");
        const int on = 1;
        // Without this option the system refuses to send to a broadcast address.
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        const int buffer = 8 << 20;
        // Past the system's ceiling where the process may: a paced frame arrives whole.
        if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer)) != 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        // Makes the kernel attach the arrival time that Receive looks for in the control data.
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        if (!interface.empty() &&
            setsockopt(m_fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(), socklen_t(interface.size())) != 0)
            throw std::runtime_error("SO_BINDTODEVICE " + interface);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(address);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) throw std::runtime_error("bind");
        // The bind asked for port 0, so the port the system picked has to be read back.
        socklen_t size = sizeof(local);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
        m_address = ntohl(local.sin_addr.s_addr);
        m_port = ntohs(local.sin_port);
    }
    ~CHost() { close(m_fd); }
    CHost(const CHost&) = delete;
    CHost& operator=(const CHost&) = delete;

    uint32_t Address() const { return m_address; }
    uint16_t Port() const { return m_port; }

    void Send(const BYTES& bytes, uint32_t address, uint16_t port) const {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(address);
        peer.sin_port = htons(port);
        // An empty vector goes out as an empty datagram and counts as success, since 0 bytes sent
        // equals its size.
        if (sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) !=
            ssize_t(bytes.size()))
            throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
    }

    std::optional<DATAGRAM> Receive(int timeoutMs) const {
        pollfd entry{m_fd, POLLIN, 0};
        // A time-out and a failed poll look the same to the caller: no datagram.
        if (poll(&entry, 1, timeoutMs) != 1) return std::nullopt;
        DATAGRAM datagram;
        // Larger than any UDP payload, so nothing is cut off, and then trimmed to the received
        // size. An empty datagram gives a result with no bytes, which differs from no result.
        datagram.Bytes.resize(70000);
        sockaddr_in sender{};
        iovec data{datagram.Bytes.data(), datagram.Bytes.size()};
        // The control-message macros treat this buffer as cmsghdr records, hence the alignment. It
        // has room for a single timestamp.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof(sender);
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(m_fd, &message, 0);
        if (n < 0) return std::nullopt;
        datagram.Bytes.resize(size_t(n));
        datagram.Bytes.shrink_to_fit();  // tests keep thousands of packets
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec stamp;
                std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                // The seconds are widened before the multiplication. This is wall-clock time, so
                // it compares with other arrivals but not with steady_clock.
                datagram.ArrivalNs = int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
            }
        datagram.From = ntohl(sender.sin_addr.s_addr);
        datagram.Port = ntohs(sender.sin_port);
        return datagram;
    }

    // Sends a command and waits for one answer.
    std::optional<DATAGRAM> Ask(const BYTES& command, uint32_t address, uint16_t port, int timeoutMs = 1000) const {
        // Nothing is drained first and no id is compared: an answer left over from an earlier
        // command would be returned for this one. Callers that care must look at AckId.
        Send(command, address, port);
        return Receive(timeoutMs);
    }

    // Every datagram that arrives until `quietMs` pass without one, or `totalMs` in all.
    std::vector<DATAGRAM> Collect(int quietMs, int totalMs = 10000) const {
        // The deadline is checked only between datagrams, so the last wait can overrun it by up to
        // `quietMs`.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        std::vector<DATAGRAM> all;
        while (std::chrono::steady_clock::now() < end)
            if (auto datagram = Receive(quietMs))
                all.push_back(*datagram);
            else
                break;
        return all;
    }

private:
    int m_fd = -1;
    uint32_t m_address = 0;
    uint16_t m_port = 0;
};

// Waits, within a bound, until the condition holds (never a fixed sleep).
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping. Time spent inside the condition counts towards the bound but is not cut short by
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace ZvGigETest
