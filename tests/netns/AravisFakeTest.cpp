/*
 * Talks to the fake camera in raw datagrams and checks its answers byte by byte. One UDP socket in
 * the host namespace sends a broadcast discovery, then a register read and a memory read to the
 * camera's address. Each exchange gives back the bytes received, or an empty vector when nothing
 * came, so the size is asserted before the contents are touched.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "AravisFake.h"

using namespace ZvTest;

namespace {

using BYTES = std::vector<uint8_t>;

// The first byte is the highest: C0 A8 4D 02 gives 0xC0A84D02, the address 192.168.77.2.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// One command from a socket bound to the host side's address, one answer back.
BYTES Ask(int fd, const char* destination, const BYTES& command) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(3956);
    inet_pton(AF_INET, destination, &peer.sin_addr);
    sendto(fd, command.data(), command.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
    pollfd entry{fd, POLLIN, 0};
    BYTES answer(1024);
    // Waits at most one second; a timeout and a failed receive both end as an empty answer.
    const ssize_t n = poll(&entry, 1, 1000) == 1 ? recv(fd, answer.data(), answer.size(), 0) : -1;
    answer.resize(n > 0 ? size_t(n) : 0);
    return answer;
}

}  // namespace

// The peer as measured: found by limited broadcast with its address only in the payload,
// CCP and the first URL readable.
TEST(AravisFake, AnswersDiscoveryAndRegisterReads) {
    ZV_REQUIRE_ARAVIS_FAKE();
    CAravisFake fake("ZVTEST01");
    fake.Pair().RunIn(fake.Pair().HostNamespace(), [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "192.168.77.1", &local.sin_addr);
        // The namespace has no default route; the bound source address is what selects the
        // interface for the limited broadcast. Port 0 lets the system choose a free one.
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);

        const BYTES discovery = Ask(fd, "255.255.255.255", {0x42, 0x11, 0, 2, 0, 0, 0, 9});
        ASSERT_EQ(discovery.size(), 256u);
        in_addr address{htonl(Be32(discovery.data() + 44))};
        EXPECT_STREQ(inet_ntoa(address), CAravisFake::ADDRESS);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(discovery.data() + 224)), "ZVTEST01");

        // Reads the register at 0x0A00. The answer is 8 bytes of header and the 4-byte value.
        const BYTES ccp = Ask(fd, CAravisFake::ADDRESS, {0x42, 0x01, 0, 0x80, 0, 4, 0, 10, 0, 0, 0x0A, 0});
        ASSERT_EQ(ccp.size(), 12u);
        EXPECT_EQ(Be32(ccp.data() + 8), 0u);

        // Asks for 64 bytes from 0x200. The answer is 8 bytes of header, 4 of address and the 64
        // bytes of data, 76 in all, so the text starts at 12.
        const BYTES url = Ask(fd, CAravisFake::ADDRESS, {0x42, 0x01, 0, 0x84, 0, 8, 0, 11, 0, 0, 2, 0, 0, 0, 0, 64});
        ASSERT_EQ(url.size(), 76u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(url.data() + 12), 6), "Local:");
        close(fd);
    });
}
