// zvgigesim and in-process cameras inside test-made network namespaces: discovery by subnet
// and limited broadcast, broadcast answers across subnets, FORCEIP and the vendor IP command,
// the control socket, the stream as a packet tap and Aravis's receiver see it; and on loopback, that the machine's own network is never changed.
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>

#include "AravisClient.h"
#include "GvcpTestHost.h"
#include "NetNamespace.h"
#include "sim/GigESim.h"

using namespace ZvSim;
using namespace ZvGigETest;
using ZvTest::CNetnsPair;

namespace {

struct ANSWER {
    uint32_t Address;  // from the payload
    std::string Serial;
    std::string UserName;
    BYTES Mac;
    uint32_t Sender;
};

ANSWER Discovered(const DATAGRAM& datagram) {
    const BYTES& a = datagram.Bytes;
    EXPECT_EQ(a.size(), 256u);
    if (a.size() != 256) return {};
    return {Be32(a.data() + 44), reinterpret_cast<const char*>(a.data() + 224),
            std::string(reinterpret_cast<const char*>(a.data() + 240), strnlen(reinterpret_cast<const char*>(a.data() + 240), 16)),
            BYTES(a.begin() + 18, a.begin() + 24), datagram.From};
}

// The answers to discovery `id`: the first within `firstAnswerMs`, any more within 300 ms of quiet
// after it. On a busy machine a camera just started, or just moved to another address, may answer
// its first discovery late: only a test that expects no answer waits briefly.
std::vector<ANSWER> Discover(const CHost& host, uint32_t destination, uint8_t flags, uint16_t id,
                             int firstAnswerMs = 10000) {
    host.Send(Command(0x0002, id, {}, flags), destination, GVCP_PORT);
    std::vector<ANSWER> answers;
    const auto keep = [&](const DATAGRAM& d) {
        if (d.AckId() == id && d.Answer() == 0x0003) answers.push_back(Discovered(d));
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstAnswerMs);
    while (answers.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto datagram = left.count() > 0 ? host.Receive(int(left.count())) : std::nullopt;
        if (!datagram) break;
        keep(*datagram);
    }
    if (!answers.empty())
        for (const DATAGRAM& d : host.Collect(300)) keep(d);
    std::sort(answers.begin(), answers.end(), [](const ANSWER& a, const ANSWER& b) { return a.Address < b.Address; });
    return answers;
}

// A line to zvgigesim's control socket and its answer.
std::string Control(const std::string& path, const std::string& line) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    std::strncpy(peer.sun_path, path.c_str(), sizeof(peer.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        close(fd);
        return "no control socket";
    }
    const std::string request = line + "\n";
    (void)!write(fd, request.data(), request.size());
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) reply.append(buffer, size_t(n));
    close(fd);
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
}

class GigESimNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = ZvTest::NamespaceUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        pair = std::make_unique<CNetnsPair>();
        controlPath = "/tmp/zvgigesim-" + std::to_string(getpid()) + "-" + pair->CameraNamespace() + ".sock";
    }
    void TearDown() override {
        pair.reset();
        unlink(controlPath.c_str());
    }
    // Starts zvgigesim in the camera namespace and waits for its control socket.
    void StartSimulator(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{ZV_GIGESIM_PATH, "-i", pair->CameraInterface(), "-c", controlPath};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        simulator = pair->Spawn(pair->CameraNamespace(), argv);
        struct stat info {};
        ASSERT_TRUE(WaitFor([&] { return stat(controlPath.c_str(), &info) == 0; })) << "zvgigesim did not start";
    }
    // A host socket in the host namespace: bound to the adapter's address, or to any address
    // pinned to the veth (it also hears broadcast answers).
    std::unique_ptr<CHost> Host(bool pinned) {
        std::unique_ptr<CHost> host;
        pair->RunIn(pair->HostNamespace(), [&] {
            host = pinned ? std::make_unique<CHost>(0, pair->HostInterface()) : std::make_unique<CHost>(Ip("192.168.77.1"));
        });
        return host;
    }
    // The camera side without the pair's address: the simulator adds and removes its own.
    void ClearCameraSide() {
        ASSERT_EQ(pair->Exec(pair->CameraNamespace(), "ip addr flush dev " + pair->CameraInterface()), 0);
    }
    std::string CameraAddresses() {
        std::string output;
        pair->Exec(pair->CameraNamespace(), "ip -4 -o addr show dev " + pair->CameraInterface(), &output);
        return output;
    }

    std::unique_ptr<CNetnsPair> pair;
    std::string controlPath;
    pid_t simulator = -1;
};

BYTES ForceIpEx(const BYTES& mac, uint32_t mode, uint32_t address, uint32_t mask, const std::string& name) {
    BYTES payload(76, 0);
    std::copy(mac.begin(), mac.end(), payload.begin() + 2);
    const auto put = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) payload[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    };
    put(8, mode);
    put(24, address);
    put(40, mask);
    std::copy(name.begin(), name.end(), payload.begin() + 60);
    return Command(0x9000, 0x3000, payload);
}

BYTES ForceIp(const BYTES& mac, uint32_t address, uint32_t mask) {
    BYTES payload(56, 0);
    std::copy(mac.begin(), mac.end(), payload.begin() + 2);
    for (int i = 0; i < 4; ++i) {
        payload[20 + size_t(i)] = uint8_t(address >> (24 - 8 * i));
        payload[36 + size_t(i)] = uint8_t(mask >> (24 - 8 * i));
    }
    return Command(0x0004, 0x3001, payload);
}

}  // namespace

TEST_F(GigESimNamespace, ThreeCamerasAnswerBothDiscoveries) {
    StartSimulator({"-a", "192.168.77.2/24", "-n", "3"});
    const auto host = Host(false);
    struct ROW {
        const char* Destination;
        uint8_t Flags;
    };
    for (const ROW& row : {ROW{"192.168.77.255", 0x01}, ROW{"255.255.255.255", 0x11}}) {
        SCOPED_TRACE(row.Destination);
        const auto answers = Discover(*host, Ip(row.Destination), row.Flags, row.Flags);
        ASSERT_EQ(answers.size(), 3u);
        std::set<BYTES> macs;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(answers[i].Address, Ip("192.168.77.2") + i);
            EXPECT_EQ(answers[i].Sender, answers[i].Address) << "unicast from the camera itself";
            EXPECT_EQ(answers[i].Serial, ZvSim::GigEAddressSerial(answers[i].Address));
            macs.insert(answers[i].Mac);
        }
        EXPECT_EQ(macs.size(), 3u);
    }
    // The simulator put the second and third address on its own interface.
    EXPECT_NE(CameraAddresses().find("192.168.77.4/24"), std::string::npos);

    // Register access and control across the veth; faults through the control socket.
    EXPECT_EQ(Control(controlPath, "count"), "ok 3");
    EXPECT_EQ(Control(controlPath, "1 drop 1"), "ok");
    EXPECT_FALSE(host->Ask(ReadRegCmd(10, {0x0A00}), Ip("192.168.77.3"), GVCP_PORT, 300));
    const auto ack = host->Ask(WriteRegCmd(11, {{0x0A00, 2}}), Ip("192.168.77.3"), GVCP_PORT);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Status(), 0);
    EXPECT_EQ(Control(controlPath, "1 info").rfind("ok address=192.168.77.3 ", 0), 0u);
    EXPECT_NE(Control(controlPath, "1 info").find(" ccp=2 "), std::string::npos);
    EXPECT_EQ(Control(controlPath, "7 info"), "error no camera 7");
    EXPECT_EQ(Control(controlPath, "0 shout"), "error unknown command shout");

    // A clean end takes back the addresses it added.
    const int status = pair->Stop(simulator);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(CameraAddresses().find("192.168.77.4/24"), std::string::npos);
}

// A camera outside the host's subnet answers by broadcast when flag 0x10 allows it; only a
// socket that hears broadcasts on the adapter sees that answer.
TEST_F(GigESimNamespace, CameraOutsideTheSubnetAnswersByBroadcast) {
    ClearCameraSide();  // no route back to the host's subnet
    StartSimulator({"-a", "169.254.3.4/16"});
    const auto pinned = Host(true);
    const auto bound = Host(false);
    auto answers = Discover(*pinned, 0xFFFFFFFF, 0x11, 21);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address, Ip("169.254.3.4"));
    EXPECT_TRUE(Discover(*pinned, 0xFFFFFFFF, 0x01, 22, 300).empty()) << "no broadcast answer without the flag";
    EXPECT_TRUE(Discover(*bound, 0xFFFFFFFF, 0x11, 23, 300).empty()) << "bound to the unicast address only";
}

TEST_F(GigESimNamespace, ForceIpMovesTheCameraWithinItsNamespace) {
    ClearCameraSide();
    StartSimulator({"-a", "192.168.77.2/24"});
    const auto host = Host(true);
    auto answers = Discover(*host, Ip("192.168.77.255"), 0x01, 31);
    ASSERT_EQ(answers.size(), 1u);
    const BYTES mac = answers[0].Mac;
    const uint32_t mask = 0xFFFFFF00;

    struct ROW {
        const char* Name;
        BYTES Command;
        int Status;  // -1: no answer
        uint16_t Answer;
    };
    BYTES otherMac = mac;
    otherMac[5] ^= 0xFF;
    const ROW rows[] = {
        {"another camera's MAC", ForceIpEx(otherMac, 5, Ip("192.168.77.20"), mask, "x"), -1, 0},
        {"broadcast address refused", ForceIpEx(mac, 5, Ip("192.168.77.255"), mask, "x"), 0x8002, 0x9001},
        {"mask with a hole refused", ForceIpEx(mac, 5, Ip("192.168.77.20"), 0xFF00FF00, "x"), 0x8002, 0x9001},
        {"persistent address stored", ForceIpEx(mac, 5, Ip("192.168.77.20"), mask, "Cam20"), 0, 0x9001},
        {"restart takes the persistent address", ForceIp(mac, 0, 0), 0, 0x0005},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        host->Send(row.Command, 0xFFFFFFFF, GVCP_PORT);
        const auto ack = host->Receive(row.Status < 0 ? 300 : 2000);
        if (row.Status < 0) {
            EXPECT_FALSE(ack);
            continue;
        }
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->Status(), row.Status);
        EXPECT_EQ(ack->Answer(), row.Answer);
    }
    answers = Discover(*host, Ip("192.168.77.255"), 0x01, 32);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address, Ip("192.168.77.20"));
    EXPECT_EQ(answers[0].UserName, "Cam20");
    EXPECT_NE(CameraAddresses().find("192.168.77.20/24"), std::string::npos);
    EXPECT_EQ(CameraAddresses().find("192.168.77.2/24"), std::string::npos);

    // Into another subnet: the acknowledge and later answers come by broadcast.
    host->Send(ForceIp(mac, Ip("10.9.8.7"), 0xFF000000), 0xFFFFFFFF, GVCP_PORT);
    const auto moved = host->Receive(2000);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->Status(), 0);
    EXPECT_EQ(moved->From, Ip("10.9.8.7"));
    answers = Discover(*host, 0xFFFFFFFF, 0x11, 33);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address, Ip("10.9.8.7"));

    // Link-local only: the restart picks a 169.254 address.
    host->Send(ForceIpEx(mac, 4, 0, 0, "Cam20"), 0xFFFFFFFF, GVCP_PORT);
    ASSERT_TRUE(host->Receive(2000));
    host->Send(ForceIp(mac, 0, 0), 0xFFFFFFFF, GVCP_PORT);
    ASSERT_TRUE(host->Receive(2000));
    answers = Discover(*host, 0xFFFFFFFF, 0x11, 34);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address >> 16, 0xA9FEu);
}

// FORCEIP asks for no acknowledge, so a host may broadcast its next discovery at once: queued
// behind the address change, it is still answered, from the new address.
TEST_F(GigESimNamespace, ADiscoveryRightBehindForceIpIsAnswered) {
    ClearCameraSide();
    StartSimulator({"-a", "192.168.77.2/24"});
    const auto host = Host(true);
    auto answers = Discover(*host, 0xFFFFFFFF, 0x11, 40);
    ASSERT_EQ(answers.size(), 1u);
    const BYTES mac = answers[0].Mac;
    for (uint16_t round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const uint32_t address = Ip("192.168.77.20") + round % 2;
        host->Send(ForceIp(mac, address, 0xFFFFFF00), 0xFFFFFFFF, GVCP_PORT);
        answers = Discover(*host, 0xFFFFFFFF, 0x11, uint16_t(41 + round));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].Address, address);
    }
}

// An in-process camera made on a thread inside the namespace keeps serving there, and its
// address can be changed from a thread outside.
TEST_F(GigESimNamespace, InProcessCameraLivesInItsNamespace) {
    std::unique_ptr<CGigESimCamera> camera;
    pair->RunIn(pair->CameraNamespace(), [&] {
        EXPECT_TRUE(InOwnNetworkNamespace());
        GIGE_CAMERA_CONFIG config;
        config.Interface = pair->CameraInterface();
        config.Address = Ip("192.168.77.5");
        config.SubnetMask = 0xFFFFFF00;
        camera = std::make_unique<CGigESimCamera>(config);
    });
    EXPECT_FALSE(InOwnNetworkNamespace());
    const auto host = Host(false);
    auto answers = Discover(*host, Ip("192.168.77.255"), 0x01, 41);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address, Ip("192.168.77.5"));
    camera->ChangeAddress(Ip("192.168.77.6"), 0xFFFFFF00);
    answers = Discover(*host, Ip("192.168.77.255"), 0x01, 42);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].Address, Ip("192.168.77.6"));
    camera.reset();
    EXPECT_EQ(CameraAddresses().find("192.168.77.6"), std::string::npos);
}

// In the machine's own namespace nothing that arrives may change the machine's network.
TEST(GigESimOwnNetwork, AddressChangesOutsideLoopbackAreRefused) {
    if (InOwnNetworkNamespace()) GTEST_SKIP() << "the test process itself runs in a namespace";
    GIGE_CAMERA_CONFIG config;
    config.Address = Ip("127.0.0.4");
    config.GvcpPort = 0;
    CGigESimCamera camera(config);
    CHost host(Ip("127.0.0.1"));
    const auto discovered = host.Ask(Command(0x0002, 1), camera.Address(), camera.GvcpPort());
    ASSERT_TRUE(discovered && discovered->Bytes.size() == 256);
    const BYTES mac(discovered->Bytes.begin() + 18, discovered->Bytes.begin() + 24);
    EXPECT_THROW(camera.ChangeAddress(Ip("10.1.2.3"), 0xFF000000), std::runtime_error);
    for (const BYTES& command : {ForceIpEx(mac, 5, Ip("10.1.2.3"), 0xFF000000, ""), ForceIp(mac, Ip("10.1.2.3"), 0xFF000000)}) {
        const auto ack = host.Ask(command, camera.Address(), camera.GvcpPort());
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->Status(), 0x8002);
    }
    EXPECT_EQ(camera.Address(), Ip("127.0.0.4"));
    // Another loopback address is fine: it is the machine's own already.
    camera.ChangeAddress(Ip("127.0.0.5"), 0xFF000000);
    EXPECT_TRUE(host.Ask(ReadRegCmd(2, {0}), Ip("127.0.0.5"), camera.GvcpPort()));
    GIGE_CAMERA_CONFIG missing;
    missing.Interface = "zvnosuchif0";
    EXPECT_THROW(CGigESimCamera{missing}, std::runtime_error);
}

TEST_F(GigESimNamespace, ControlSocketTakesEveryCommand) {
    StartSimulator({"-a", "192.168.77.2/24"});
    struct ROW {
        const char* Line;
        const char* Reply;
    };
    const ROW rows[] = {
        {"0 delay 1 10", "ok"},
        {"0 foreign-id 1", "ok"},
        {"0 wrong-code 2", "ok"},
        {"0 short 1 5", "ok"},
        {"0 oversized 1 600", "ok"},
        {"0 status 0x0A00 0x8006 2", "ok"},
        {"0 status 0x0A00", "error stoul"},
        {"0 answer-status 1 32770", "ok"},
        {"0 answer-status-first 1 32771", "ok"},
        {"0 silent maybe", "error expected on or off: maybe"},
        {"0 silent off", "ok"},
        {"0 give-control 192.168.77.1 5000 2", "ok"},
        {"0 reset-ccp", "ok"},
        {"0 stream-loss 0.25", "ok"},
        {"0 drop-packets 1,2,3", "ok"},
        {"0 ignore-resends on", "ok"},
        {"0 event-message eventdata", "ok"},
        {"0 event-message other", "error expected event or eventdata"},
        {"0 address 192.168.77.30/24", "ok"},
        {"0 address 192.168.77.255/24", "error the camera cannot take this address here"},
        {"0 clear", "ok"},
        {"", "error stoul"},
    };
    for (const ROW& row : rows) EXPECT_EQ(Control(controlPath, row.Line), row.Reply) << row.Line;
    EXPECT_EQ(Control(controlPath, "0 info").rfind("ok address=192.168.77.30 ", 0), 0u);
}

namespace {

// What a packet tap on the host's adapter saw of the camera's stream.
struct TAPPED {
    uint64_t Datagrams = 0, Largest = 0, Malformed = 0, Leaders = 0, Trailers = 0;
    std::string FirstFault;
};

// One IPv4 datagram as a tap sees it, from the camera to the stream port: the whole datagram is at
// most SCPS bytes and carries one well-formed GVSP packet (8-byte header, status 0, leader of 36
// (image) or 12 (chunk) bytes, trailer of 8, payload within SCPS less the headers).
void Tap(const uint8_t* ip, size_t captured, size_t onWire, uint16_t streamPort, uint32_t scps, TAPPED& seen) {
    if (captured < 28 || (ip[0] >> 4) != 4 || ip[9] != IPPROTO_UDP) return;
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    // Control acknowledges (from port 3956) go to the same host port.
    if (captured < ipHeader + 8 || Be16(ip + ipHeader) == GVCP_PORT || Be16(ip + ipHeader + 2) != streamPort) return;
    ++seen.Datagrams;
    seen.Largest = std::max<uint64_t>(seen.Largest, onWire);
    const auto fault = [&](const std::string& what) {
        if (seen.Malformed++ == 0) seen.FirstFault = what;
    };
    const size_t total = Be16(ip + 2);
    if (total != onWire || total > scps) return fault("datagram of " + std::to_string(onWire) + " bytes");
    if (Be16(ip + 6) & 0x3FFF) return fault("IP fragment");
    const size_t udpLength = Be16(ip + ipHeader + 4);
    if (udpLength != total - ipHeader) return fault("UDP length " + std::to_string(udpLength));
    const uint8_t* gvsp = ip + ipHeader + 8;
    const size_t length = udpLength - 8;
    if (length < 8 || length > captured - ipHeader - 8) return fault("no whole GVSP header");
    const uint8_t format = gvsp[4];
    const size_t data = length - 8;
    if (Be16(gvsp) != 0 || Be16(gvsp + 2) == 0) return fault("status or block id 0");
    if (format == 1 && (data == 36 || data == 12)) ++seen.Leaders;
    else if (format == 2 && data == 8) ++seen.Trailers;
    else if (format != 3 || data == 0 || data > scps - 36) fault("format " + std::to_string(format) + ", " + std::to_string(data) + " bytes");
}

}  // namespace

// A stream of full frames, as a packet tap on the host's adapter sees it: one datagram per
// GVSP packet and none larger than SCPS (a segmentation-offload message would pass the veth
// to the tap uncut), at the default and at a jumbo packet size.
TEST_F(GigESimNamespace, EveryStreamDatagramOnTheWireIsOneGvspPacketWithinScps) {
    for (const uint32_t scps : {1500u, 8000u}) {
        SCOPED_TRACE("SCPS " + std::to_string(scps));
        if (scps > 1500) {
            ASSERT_EQ(pair->Exec(pair->HostNamespace(), "ip link set " + pair->HostInterface() + " mtu 9000"), 0);
            ASSERT_EQ(pair->Exec(pair->CameraNamespace(), "ip link set " + pair->CameraInterface() + " mtu 9000"), 0);
        }
        StartSimulator({"-a", "192.168.77.2/24"});
        const auto host = Host(false);
        const uint32_t camera = Ip("192.168.77.2");
        int tap = -1;
        pair->RunIn(pair->HostNamespace(), [&] {
            tap = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
            sockaddr_ll link{};
            link.sll_family = AF_PACKET;
            link.sll_protocol = htons(ETH_P_IP);
            link.sll_ifindex = int(if_nametoindex(pair->HostInterface().c_str()));
            ASSERT_EQ(bind(tap, reinterpret_cast<sockaddr*>(&link), sizeof(link)), 0);
            const int buffer = 64 << 20;
            setsockopt(tap, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof(buffer));
        });
        ASSERT_GE(tap, 0);
        uint16_t id = 0x100;
        const auto write = [&](const BYTES& command) {
            const auto ack = host->Ask(command, camera, GVCP_PORT);
            ASSERT_TRUE(ack.has_value());
            EXPECT_EQ(ack->Status(), 0);
        };
        write(WriteRegCmd(++id, {{0x0A00, 2}, {0x0D04, scps}, {0x0D00, host->Port()}, {0x0D18, host->Address()}}));
        // 20 frames/s, then AcquisitionStart (the model's block is little-endian).
        double rate = 20;
        BYTES rateBytes(reinterpret_cast<uint8_t*>(&rate), reinterpret_cast<uint8_t*>(&rate) + sizeof(rate));
        write(WriteMemCmd(++id, 0x00100258, {1, 0, 0, 0}));
        write(WriteMemCmd(++id, 0x00100260, rateBytes));
        write(WriteMemCmd(++id, 0x0010024C, {1, 0, 0, 0}));
        TAPPED seen;
        std::vector<uint8_t> frame(70000);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.Trailers < 5 && std::chrono::steady_clock::now() < end) {
            pollfd ready{tap, POLLIN, 0};
            if (poll(&ready, 1, 100) != 1) continue;
            const ssize_t n = recv(tap, frame.data(), frame.size(), MSG_TRUNC);
            if (n > 0) Tap(frame.data(), std::min<size_t>(size_t(n), frame.size()), size_t(n), host->Port(), scps, seen);
        }
        write(WriteMemCmd(++id, 0x00100250, {1, 0, 0, 0}));
        close(tap);
        pair->Stop(simulator);
        const uint64_t payloadPackets = (2048ull * 2048 + scps - 37) / (scps - 36);
        EXPECT_GE(seen.Trailers, 5u);
        EXPECT_GE(seen.Datagrams, 4 * (payloadPackets + 2));
        EXPECT_EQ(seen.Malformed, 0u) << seen.FirstFault;
        EXPECT_EQ(seen.Largest, scps);
    }
}

// The stream of a camera as a real camera's NIC sends it, received by a plain socket of the host
// for twenty blocks of 512x512 frames at 20 frames/s on an MTU-1500 link: SCPS's do-not-fragment bit
// keeps a payload packet larger than the link from arriving at all (without it, fragments carry
// it), and
// a packet the camera's own stack refuses (a firewall rule) is lost alone, not the rest of its block,
// and is not sent again: every tenth refused, a tenth goes missing.
struct SEND_CASE {
    const char* Name;
    uint32_t Scps;            // the whole register: packet size and do-not-fragment bit
    const char* CameraRule;   // an nftables output rule in the camera namespace, or null
    bool FramesArrive;
    double MissingShare = -1;  // of the packets of the blocks before the last, or -1: not looked at
};

class StreamSends : public GigESimNamespace, public ::testing::WithParamInterface<SEND_CASE> {};

TEST_P(StreamSends, ArriveAsACamerasWould) {
    const SEND_CASE& c = GetParam();
    if (c.CameraRule) {
        const std::string rule = std::string("nft add table inet zvsend && nft add chain inet zvsend out "
                                             "'{ type filter hook output priority 0; }' && nft add rule inet zvsend out ") +
                                 c.CameraRule;
        if (pair->Exec(pair->CameraNamespace(), rule) != 0) GTEST_SKIP() << "nftables is not installed";
    }
    StartSimulator({"-a", "192.168.77.2/24"});
    const auto host = Host(false);
    const uint32_t camera = Ip("192.168.77.2");
    uint16_t id = 0x200;
    const auto write = [&](const BYTES& command) {
        const auto ack = host->Ask(command, camera, GVCP_PORT);
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->Status(), 0);
    };
    write(WriteRegCmd(++id, {{0x0A00, 2}, {0x0D04, c.Scps}, {0x0D00, host->Port()}, {0x0D18, host->Address()}}));
    double rate = 20;
    BYTES rateBytes(reinterpret_cast<uint8_t*>(&rate), reinterpret_cast<uint8_t*>(&rate) + sizeof(rate));
    write(WriteMemCmd(++id, 0x00100218, {0, 2, 0, 0}));  // Width 512
    write(WriteMemCmd(++id, 0x0010021C, {0, 2, 0, 0}));  // Height 512
    write(WriteMemCmd(++id, 0x00100258, {1, 0, 0, 0}));
    write(WriteMemCmd(++id, 0x00100260, rateBytes));
    write(WriteMemCmd(++id, 0x0010024C, {1, 0, 0, 0}));
    // Until block 20 is under way (leaders and trailers come in every case), however long a busy
    // machine's simulator takes for it; the deadline only bounds a stream that stalls.
    constexpr uint64_t BLOCKS = 20;
    uint64_t leaders = 0, payloads = 0, trailers = 0, newestBlock = 0, beforeLast = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (newestBlock < BLOCKS && std::chrono::steady_clock::now() < end) {
        const auto datagram = host->Receive(100);
        if (!datagram || datagram->From != camera || datagram->Bytes.size() < 8 || datagram->Port == GVCP_PORT) continue;
        const uint8_t* gvsp = datagram->Bytes.data();
        newestBlock = std::max<uint64_t>(newestBlock, Be16(gvsp + 2));
        beforeLast += Be16(gvsp + 2) < BLOCKS;
        leaders += gvsp[4] == 1;
        trailers += gvsp[4] == 2;
        payloads += gvsp[4] == 3;
    }
    write(WriteMemCmd(++id, 0x00100250, {1, 0, 0, 0}));
    pair->Stop(simulator);
    if (!c.FramesArrive) {
        EXPECT_EQ(0u, payloads) << "leaders and trailers are small enough: " << leaders << ", " << trailers;
        return;
    }
    EXPECT_GE(newestBlock, BLOCKS);
    EXPECT_GE(trailers, newestBlock * 8 / 10) << leaders << " leaders of " << newestBlock << " blocks";
    if (c.MissingShare < 0) return;
    const uint64_t sent = (BLOCKS - 1) * ((512 * 512 + 1463) / 1464 + 2);
    EXPECT_NEAR(c.MissingShare, 1.0 - double(beforeLast) / double(sent), 0.01) << beforeLast << " of " << sent;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamSends,
    ::testing::Values(SEND_CASE{"TooLargeWithDoNotFragment", 9000 | GevReg::SCPS_DO_NOT_FRAGMENT, nullptr, false},
                      SEND_CASE{"TooLargeFragmented", 9000, nullptr, true},
                      SEND_CASE{"FirewallRefusesSome", 1500 | GevReg::SCPS_DO_NOT_FRAGMENT,
                                "udp sport != 3956 numgen random mod 100 \\< 2 drop", true},
                      SEND_CASE{"FirewallRefusesEveryTenth", 1500 | GevReg::SCPS_DO_NOT_FRAGMENT,
                                "udp sport != 3956 numgen inc mod 10 == 0 drop", true, 0.1}),
    [](const ::testing::TestParamInfo<SEND_CASE>& info) { return std::string(info.param.Name); });

// Two simulator processes on one network, the second told where its serials begin: every camera
// has a serial of its own.
// Two processes on one network, as on two machines: with their defaults their cameras' serials
// differ; -f gives fixed names.
struct TWO_SIMULATORS {
    std::vector<std::string> First, Second;
    std::set<std::string> Serials;
};

class TwoSimulators : public GigESimNamespace, public ::testing::WithParamInterface<TWO_SIMULATORS> {};

TEST_P(TwoSimulators, ServeSerialsOfTheirOwn) {
    StartSimulator(GetParam().First);
    const std::string secondControl = controlPath + ".second";
    std::vector<std::string> argv = {ZV_GIGESIM_PATH, "-i", pair->CameraInterface(), "-c", secondControl};
    argv.insert(argv.end(), GetParam().Second.begin(), GetParam().Second.end());
    const pid_t second = pair->Spawn(pair->CameraNamespace(), argv);
    struct stat info {};
    ASSERT_TRUE(WaitFor([&] { return stat(secondControl.c_str(), &info) == 0; })) << "the second zvgigesim did not start";
    const auto host = Host(false);
    std::set<std::string> serials;
    for (const ANSWER& answer : Discover(*host, Ip("192.168.77.255"), 0x01, 0x21)) serials.insert(answer.Serial);
    EXPECT_EQ(GetParam().Serials, serials);
    pair->Stop(second);
    unlink(secondControl.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Serials, TwoSimulators,
    ::testing::Values(TWO_SIMULATORS{{"-a", "192.168.77.2/24", "-n", "2"},
                                     {"-a", "192.168.77.10/24"},
                                     {"GESIMA84D02", "GESIMA84D03", "GESIMA84D0A"}},
                      TWO_SIMULATORS{{"-a", "192.168.77.2/24", "-n", "2", "-f", "1"},
                                     {"-a", "192.168.77.10/24", "-f", "11"},
                                     {"GESIM0001", "GESIM0002", "GESIM0011"}}),
    [](const ::testing::TestParamInfo<TWO_SIMULATORS>& info) { return info.index == 0 ? "Defaults" : "FirstSerials"; });

// Aravis's default receiver reads the stream through a packet tap. On a busy machine it may fall
// behind, lose packets or see them late, ask for them again and fail frames: that is the peer's lot,
// not the stream's. What a malformed stream shows instead is data it cannot place (packets past the
// frame, sizes that do not fit, error statuses, unknown formats) or failed frames that miss no
// packet. Broken on purpose (a trailer with the wrong packet id, payload at the wrong offset), the
// stream fails here.
TEST_F(GigESimNamespace, AravisStreamsEveryFrame) {
    const std::string why = ZvTest::AravisClientUnavailableReason();
    if (!why.empty()) GTEST_SKIP() << why;
    StartSimulator({"-a", "192.168.77.2/24"});
    // 1 MiB frames at 50 frames/s until the client has reported 100: a simulator slowed by a
    // sanitizer or a busy machine sends them later, not fewer. The client prints its summary when
    // interrupted; its own duration only bounds a stream that stalls.
    uint64_t reported = 0;
    const auto result = ZvTest::RunAravisClient(
        *pair, pair->HostNamespace(), {"-w", "1024", "-h", "1024", "-f", "50", "--duration=60"},
        [&](pid_t client, const std::string& line) {
            if (line.find("frames/s") == std::string::npos || reported >= 100) return;
            reported += std::strtoull(line.c_str(), nullptr, 10);
            if (reported >= 100) kill(client, SIGINT);
        });
    EXPECT_GE(result.Completed + result.Failures, 100u) << result.Output;
    EXPECT_GE(result.Completed, result.Failures) << "most frames complete\n" << result.Output;
    EXPECT_LE(result.Failures, result.MissingPackets) << "every failed frame misses packets\n" << result.Output;
    EXPECT_EQ(result.SizeMismatches, 0u) << result.Output;
    EXPECT_EQ(result.ErrorPackets, 0u) << result.Output;
    // A packet that came too late for its frame, or twice because it was asked for again, is ignored;
    // so are those of a frame that found the busy client without a free buffer (an underrun). At
    // packet size 1500 a 1 MiB frame is 717 payload packets, a leader and a trailer.
    constexpr uint64_t kPacketsPerFrame = 719;
    EXPECT_LE(result.IgnoredPackets,
              result.MissingPackets + result.ResendRequests + result.Underruns * kPacketsPerFrame)
        << result.Output;
}
