/*
 * Checks a pair of linked network namespaces through real UDP sockets and real child processes.
 * The first test opens sockets inside each namespace, sends from one side to the other, then lets
 * the pair go out of scope and looks for leftovers. The second covers what comes back out of the
 * pair: an exception thrown in a body, and the exit status of a stopped program. Both begin with
 * ZV_REQUIRE_NETNS, ahead of building any pair.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "NetNamespace.h"

using namespace ZvTest;

namespace {

// Reports failure by exception because gtest's ASSERT macros need a function that returns void.
// The caller owns the descriptor; with port 0 the kernel picks a free port.
int UdpSocket(const char* address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int on = 1;
    // Linux refuses a sendto to a broadcast address with EACCES unless this option is set on the
    // sending socket.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        throw std::runtime_error(std::string("bind ") + address);
    }
    return fd;
}

// A failed ASSERT leaves only this helper, so the test goes on and the matching Receive then
// reports "(nothing)".
void SendTo(int fd, const char* address, uint16_t port, const std::string& text) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    ASSERT_EQ(sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)),
              ssize_t(text.size()));
}

// Failures come back as text, so that EXPECT_EQ prints them beside the expected message. The 2000
// ms wait keeps a lost datagram from hanging the test.
std::string Receive(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 2000) != 1) return "(nothing)";
    char buffer[64];
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    return n < 0 ? "(error)" : std::string(buffer, size_t(n));
}

bool NamespaceExists(const std::string& ns) { return access(("/var/run/netns/" + ns).c_str(), F_OK) == 0; }

}  // namespace

// Sockets made in RunIn stay in their namespace: unicast and the subnet broadcast cross the veth pair.
TEST(NetNamespace, PairCarriesUnicastAndBroadcastAndIsRemoved) {
    ZV_REQUIRE_NETNS();
    std::string hostNs, cameraNs;
    {
        // The inner block ends the pair's life before the final checks; the namespace names are
        // copied out because those checks still need them.
        CNetnsPair pair(NETNS_PAIR_OPTIONS{"192.168.77.1/24", {"192.168.77.2/24", "192.168.77.3/24"}, "", {}});
        hostNs = pair.HostNamespace();
        cameraNs = pair.CameraNamespace();
        int camera = -1, broadcast = -1, host = -1;
        pair.RunIn(cameraNs, [&] {
            camera = UdpSocket("192.168.77.3", 40000);
            // On Linux a socket bound to the subnet's broadcast address receives datagrams sent to
            // that address only, so this one cannot pick up the unicast message by mistake.
            broadcast = UdpSocket("192.168.77.255", 40001);
        });
        pair.RunIn(hostNs, [&] { host = UdpSocket("192.168.77.1", 0); });
        SendTo(host, "192.168.77.3", 40000, "unicast");
        EXPECT_EQ(Receive(camera), "unicast");
        SendTo(host, "192.168.77.255", 40001, "broadcast");
        EXPECT_EQ(Receive(broadcast), "broadcast");
        for (int fd : {camera, broadcast, host}) close(fd);

        std::string output;
        EXPECT_EQ(pair.Exec(cameraNs, "ip -4 -o addr show dev " + pair.CameraInterface(), &output), 0);
        EXPECT_NE(output.find("192.168.77.2/24"), std::string::npos) << output;
        // The machine's own namespace never sees the test's interfaces.
        EXPECT_EQ(if_nametoindex(pair.HostInterface().c_str()), 0u);
    }
    EXPECT_FALSE(NamespaceExists(hostNs));
    EXPECT_FALSE(NamespaceExists(cameraNs));
}

TEST(NetNamespace, RunInPassesFailuresOnAndSpawnedProgramsEnd) {
    ZV_REQUIRE_NETNS();
    CNetnsPair pair;
    EXPECT_THROW(pair.RunIn(pair.HostNamespace(), [] { throw std::logic_error("body failed"); }), std::logic_error);
    const pid_t pid = pair.Spawn(pair.CameraNamespace(), {"sleep", "30"});
    const int status = pair.Stop(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // The first Stop has already collected the child, so the same pid now yields -1.
    EXPECT_EQ(pair.Stop(pid), -1);
}
