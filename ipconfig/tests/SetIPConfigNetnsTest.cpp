// The IP commands against a simulated camera over each way it can answer, and the ARP check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <linux/if_ether.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "AppException.h"
#include "DeviceDiscovery.h"
#include "DeviceManager.h"
#include "GVCPCtrlPort.h"
#include "GvcpWire.h"
#include "ToolNetwork.h"

using namespace GenICam::Client;
using ZvSim::ANSWER_FAULT;
using ZvTest::CToolNetwork;

namespace {

// Written as numbers and not taken from FORCEIP_CMD and FORCEIP_EX_CMD, so a changed value there
// shows up as a wrong command count.
constexpr uint16_t FORCEIP = 0x0004;
constexpr uint16_t FORCEIP_EX = 0x9000;

// Searching backwards from position 0 can only match at the very start, and an empty start matches
// any text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
    // The size is tested first: for a text shorter than end the subtraction would wrap around, and
    // compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every camera has handled all broadcasts sent so far once each has answered a later discovery:
// a camera takes the broadcasts in the order they came, on one socket.
void WaitUntilBroadcastsHandled(uint32_t adapter, size_t cameras) {
    for (int pass = 0; pass < 50; ++pass) {
        // Each pass starts with an empty list, so a camera counts only if it answered in this
        // pass. With 50 passes of 200 ms the wait is bounded at about 10 seconds.
        CDeviceDiscovery discovery(adapter);
        discovery.SendDiscovery();
        std::vector<std::shared_ptr<CDeviceInfo>> answers;
        discovery.ReceiveAcks(answers, 200);
        if (answers.size() >= cameras) return;
    }
    // FAIL records the failure and returns from this function only; the calling test goes on.
    FAIL() << "the cameras did not all answer";
}

// One way for the camera to answer. Start and End enclose the source line number inside the error
// text, so the expectation holds when that number moves. Both are empty for a success, where they
// match any text.
struct ANSWER_ROW {
    const char* Name;
    std::function<void(ZvSim::CGigESimCamera&)> Fault;
    bool Succeeds;
    std::string Start, End;  // of the error text
};

// In the camera's namespace: watches the link for the tool's FORCEIP_EX and answers it at once
// with a refusal from a sender that is not the camera's GVCP port.
class CForger {
public:
    CForger(ZvTest::CNetnsPair& pair, uint32_t address, uint16_t port) {
        // A socket stays in the network namespace it was created in, so the forger's thread can
        // use both later without entering that namespace itself.
        pair.RunIn(pair.CameraNamespace(), [&] {
            // SOCK_DGRAM on a packet socket strips the link header, so each packet read starts
            // with its IP header.
            m_tap = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
            m_sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(m_sender, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(address);
            local.sin_port = htons(port);
            if (m_tap < 0 || m_sender < 0 || bind(m_sender, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
                throw std::runtime_error("forger: no sockets");
        });
        // Started last, because __Run uses both sockets from its first pass.
        m_thread = std::thread([this] { __Run(); });
    }
    // The sockets are closed only after the thread has ended. Its poll waits at most 20 ms at a
    // time, so it sees m_stop soon.
    ~CForger() {
        m_stop = true;
        m_thread.join();
        close(m_tap);
        close(m_sender);
    }
    bool Forged() const { return m_forged; }

private:
    void __Run() {
        uint8_t packet[1500];
        while (!m_stop && !m_forged) {
            pollfd ready{m_tap, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t length = recv(m_tap, packet, sizeof(packet), 0);
            // 28 bytes are the shortest IP header, 20, plus the UDP header, 8.
            if (length < 28) continue;
            // The low four bits give the IP header length in 32-bit words: 0x45 gives 5, so 20
            // bytes.
            const size_t header = size_t(packet[0] & 0x0F) * 4;
            const uint8_t* udp = packet + header;
            const uint8_t* gvcp = udp + 8;
            // Byte 9 is the IP protocol. The length must cover the 8 bytes of UDP header and the 8
            // of GVCP header before the port at udp + 2 and the command at gvcp + 2 are read.
            if (packet[9] != IPPROTO_UDP || size_t(length) < header + 16 || ReadBE16(udp + 2) != GVCP_PORT ||
                ReadBE16(gvcp + 2) != FORCEIP_EX)
                continue;
            // Carries the request's own id in its last two bytes, so the sender's address or port
            // is all that tells it from a real refusal.
            uint8_t ack[8] = {0x80, 0x02, 0x90, 0x01, 0, 0, gvcp[6], gvcp[7]};  // refused, FORCEIP_EX_ACK
            sockaddr_in tool{};
            tool.sin_family = AF_INET;
            // The IP source address is at byte 12 and the UDP source port at byte 0. Both are
            // copied in network order, as sockaddr_in wants them.
            std::memcpy(&tool.sin_addr.s_addr, packet + 12, 4);
            std::memcpy(&tool.sin_port, udp, 2);
            sendto(m_sender, ack, sizeof(ack), 0, reinterpret_cast<sockaddr*>(&tool), sizeof(tool));
            // Set after sendto, so Forged() is true only once the answer has been handed to the
            // network. It also ends the loop: one forgery for each forger.
            m_forged = true;
        }
    }

    int m_tap = -1;
    int m_sender = -1;
    // Both flags are shared between the test's thread and the forger's, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_forged{false};
    std::thread m_thread;
};

}  // namespace

// A sender on the camera's address but another port, or on another address with the GVCP port,
// answers first with a refusal; the camera's own answer, a little later, is the one taken.
TEST(ToolSetIPConfigTest, OnlyTheAskedCamerasGvcpPortAcknowledges) {
    ZV_REQUIRE_NETNS();
    struct ROW {
        const char* name;
        const char* forger;
        uint16_t port;
    };
    // Each row has one half of the sender right and the other wrong, so both the address and the
    // port have to be checked.
    const ROW rows[] = {
        {"the camera's address, another port", "192.168.77.10", 40000},
        {"another address, the GVCP port", "192.168.77.11", GVCP_PORT},
    };
    CToolNetwork network;
    ZvSim::CGigESimCamera& camera = network.AddCamera({"192.168.77.10", 24, 0x70});
    // The forger binds to this address in the second row, so the camera's namespace must own it.
    network.Pair().AddAddress(network.Pair().CameraNamespace(), network.Pair().CameraInterface(), "192.168.77.11/24");
    network.RunInHost([&] {
        CDeviceManager* manager = CDeviceManager::GetInstance();
        ASSERT_EQ(manager->InitEnvironment(), 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        CDevice* device = nullptr;
        ASSERT_TRUE(manager->FindDeviceByID("ZvSim(02-5A-56-00-00-70)", &device));
        for (const ROW& row : rows) {
            SCOPED_TRACE(row.name);
            // Made before the command is sent, so the packet socket cannot miss it. It is
            // destroyed at the end of each pass, before the next row makes its own.
            CForger forger(network.Pair(), ZvTest::Address(row.forger), row.port);
            // The forger answers as soon as it sees the command; the 200 ms keep the camera's own
            // answer behind the forged one.
            camera.FaultAnswers(ANSWER_FAULT::Delay, 1, 200);
            std::string error;
            // Sets the address the camera already has, so the second row finds it unchanged. If
            // the forged status 0x8002 were accepted, this would return false.
            EXPECT_TRUE(device->SetIPConfig("192.168.77.10", "255.255.255.0", "0.0.0.0", "", IP_CONFIG_STATIC, error))
                << error;
            // Without this the row could pass although no refusal had been sent.
            EXPECT_TRUE(forger.Forged());
            // An accepted configuration is followed by a FORCEIP that restarts the camera's IP
            // configuration; the next row must not begin before that is handled.
            WaitUntilBroadcastsHandled(ZvTest::Address("192.168.77.1"), 1);
        }
        manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    });
}

// Of the error statuses here only 0x8002 ends the wait as a refusal. With 0x8003 or a foreign id
// the tool goes on listening, so a success that follows still counts and silence ends in a
// time-out. An acknowledge has 8 bytes, so one of nine is reported as a failed receive.
TEST(ToolSetIPConfigTest, EachAnswerOfTheCamera) {
    ZV_REQUIRE_NETNS();
    const std::string receive = "{-1010}{GenICam::Client::CUdpComm::Receive:line[";
    const std::string timeout = "{-1011}{GenICam::Client::CUdpComm::Receive:line[";
    const ANSWER_ROW rows[] = {
        {"accepted", [](auto&) {}, true, "", ""},
        {"refused",
         [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Status, 1, 0x8002); },
         false,
         "{-1001}{GenICam::Client::CDevice::__SendForceIPExCmd:line[435]}{IP Configuration is forbidden to set to device!}",
         ""},
        {"another status, then success", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::StatusFirst, 1, 0x8003); }, true, "", ""},
        // A slow camera, or a busy PC: the acknowledge comes after one 500 ms wait, or after three.
        {"acknowledged late", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Delay, 1, 700); }, true, "", ""},
        {"acknowledged after 1.7 s", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Delay, 1, 1700); }, true, "", ""},
        {"another status alone", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Status, 1, 0x8003); }, false, timeout,
         "]}{select() Timeout\xA3\xA1}"},
        {"wrong acknowledge id", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::ForeignId, 1); }, false, timeout,
         "]}{select() Timeout\xA3\xA1}"},
        {"silence", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Drop, 1); }, false, timeout,
         "]}{select() Timeout\xA3\xA1}"},
        {"nine bytes", [](auto& c) { c.FaultAnswers(ANSWER_FAULT::Oversized, 1, 9); }, false, receive,
         "]}{recvfrom() ,Failed Error Code = -1,nLastError = 90}"},
    };
    CToolNetwork network;
    std::vector<ZvSim::CGigESimCamera*> cameras;
    // Each row has a camera of its own, so a fault cannot leak into the next row. The MAC bytes
    // rise from 0x80, which makes devices[i] the same camera as cameras[i].
    for (uint8_t i = 0; i < std::size(rows); ++i)
        cameras.push_back(&network.AddCamera({"192.168.77." + std::to_string(10 + i), 24, uint8_t(0x80 + i)}));
    network.RunInHost([&] {
        CDeviceManager* manager = CDeviceManager::GetInstance();
        ASSERT_EQ(manager->InitEnvironment(), 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CDevice*> devices = manager->GetCTL()->GetInterfaces()[0]->GetDevices();
        ASSERT_EQ(devices.size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].Name);
            const std::string ip = "192.168.77." + std::to_string(100 + i);
            // Every camera on the link hears the broadcasts; only the one with the MAC acts. The
            // previous row (or the update) waited until all were handled.
            const uint32_t exBefore = cameras[i]->CommandCount(FORCEIP_EX);
            const uint32_t forceBefore = cameras[i]->CommandCount(FORCEIP);
            // Set directly before the command: a discovery request arriving in between would use
            // up the fault with its answer.
            rows[i].Fault(*cameras[i]);  // the camera's next answer: the acknowledge
            std::string error;
            EXPECT_EQ(devices[i]->SetIPConfig(ip.c_str(), "255.255.255.0", "0.0.0.0", "Line", IP_CONFIG_STATIC, error),
                      rows[i].Succeeds);
            // FORCEIP is sent after the acknowledge, so the counts below are final only when the
            // camera has worked through its queue.
            WaitUntilBroadcastsHandled(ZvTest::Address("192.168.77.1"), std::size(rows));
            EXPECT_TRUE(StartsWith(error, rows[i].Start)) << error;
            EXPECT_TRUE(EndsWith(error, rows[i].End)) << error;
            // One command also in the late rows: the tool waits longer for the acknowledge and
            // does not send again.
            EXPECT_EQ(cameras[i]->CommandCount(FORCEIP_EX) - exBefore, 1u);
            // FORCEIP makes the camera apply the new settings, so it must follow an accepted
            // command and no other.
            EXPECT_EQ(cameras[i]->CommandCount(FORCEIP) - forceBefore, rows[i].Succeeds ? 1u : 0u);
        }
        std::string error;
        // A null address comes back as false with an error text, not as an exception.
        EXPECT_FALSE(devices[0]->SetIPConfig(nullptr, "255.255.255.0", "0.0.0.0", "", 5, error));
        EXPECT_EQ(error, "{App}{Invalid parameter!}");
        manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    });
}

TEST(ToolSetIPConfigTest, CameraComesBackWithTheNewConfiguration) {
    ZV_REQUIRE_NETNS();
    CToolNetwork network;
    network.AddCamera({"10.9.8.7", 8, 0x91, "ZvSim", "SIM0091", "old"});
    network.RunInHost([&] {
        CDeviceManager* manager = CDeviceManager::GetInstance();
        ASSERT_EQ(manager->InitEnvironment(), 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        CDevice* device = nullptr;
        ASSERT_TRUE(manager->FindDeviceByID("ZvSim(02-5A-56-00-00-91)", &device));
        EXPECT_FALSE(device->IsCurrentIPInNicSubnet());
        EXPECT_FALSE(device->IsInNicSubnet("192.168.77.20", "255.255.0.0", "0.0.0.0"));
        EXPECT_TRUE(device->IsInNicSubnet("192.168.77.20", "255.255.255.0", "0.0.0.0"));
        // A 16-byte name travels without a terminator.
        std::string error;
        ASSERT_TRUE(device->SetIPConfig("192.168.77.20", "255.255.255.0", "192.168.77.1", "ABCDEFGHIJKLMNOP",
                                        IP_CONFIG_STATIC, error))
            << error;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        // The changed record made the update replace the device object, so the old pointer is no
        // longer valid and the camera is looked up again.
        ASSERT_TRUE(manager->FindDeviceByID("ZvSim(02-5A-56-00-00-91)", &device));
        EXPECT_EQ(device->GetCurrentIPText(), "192.168.77.20");
        EXPECT_EQ(device->GetSubnetMaskText(), "255.255.255.0");
        EXPECT_EQ(device->GetGatewayText(), "192.168.77.1");
        EXPECT_EQ(device->GetUserDefinedName(), "ABCDEFGHIJKLMNOP");
        // Keeps the three mode bits: 5 is persistent IP, 1, plus link-local, 4.
        EXPECT_EQ(device->GetIPConfigCurrent() & 7, IP_CONFIG_STATIC);
        EXPECT_TRUE(device->IsCurrentIPInNicSubnet());
        // Readable only now: while the camera was outside the subnet, its status was not asked
        // for.
        EXPECT_EQ(device->GetAccessStatus(), uint32_t(ACCESS_READWRITE));
        // The camera answers ARP at its address; a free address does not.
        EXPECT_TRUE(device->IsIPAnsweringARP("192.168.77.20"));
        EXPECT_FALSE(device->IsIPAnsweringARP("192.168.77.21"));
        manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    });
}

// ARP asks who holds an address now: an address the camera has just left is free again at once,
// though the PC's neighbour table still remembers the camera there, and the camera moves back
// to it; another host that takes the address makes it in use.
TEST(ToolSetIPConfigTest, AnAddressIsInUseOnlyWhileSomethingAnswersForIt) {
    ZV_REQUIRE_NETNS();
    CToolNetwork network;
    network.AddCamera({"192.168.77.20", 24, 0x93});
    network.RunInHost([&] {
        CDeviceManager* manager = CDeviceManager::GetInstance();
        ASSERT_EQ(manager->InitEnvironment(), 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        // The ID holds the name and the MAC but no address, so it finds the camera after each
        // move.
        const char* id = "ZvSim(02-5A-56-00-00-93)";
        CDevice* device = nullptr;
        ASSERT_TRUE(manager->FindDeviceByID(id, &device));
        EXPECT_TRUE(device->IsIPAnsweringARP("192.168.77.20"));
        struct MOVE {
            const char* to;
            const char* left;
        };
        // The camera goes from .20 to .55 and back, so the second move targets the very address
        // that the first one left.
        for (const MOVE& move : {MOVE{"192.168.77.55", "192.168.77.20"}, MOVE{"192.168.77.20", "192.168.77.55"}}) {
            SCOPED_TRACE(move.to);
            // Asked before the move. In the second pass the neighbour table may still hold the
            // camera at this address, and a check that trusted the table would call it taken.
            EXPECT_FALSE(device->IsIPAnsweringARP(move.to));
            std::string error;
            ASSERT_TRUE(device->SetIPConfig(move.to, "255.255.255.0", "0.0.0.0", "", IP_CONFIG_STATIC, error)) << error;
            ASSERT_EQ(manager->UpdateDeviceList(500), 0);
            // Each move changes the record, so the update makes a new device object and the
            // pointer must be renewed.
            ASSERT_TRUE(manager->FindDeviceByID(id, &device));
            EXPECT_EQ(device->GetCurrentIPText(), move.to);
            EXPECT_TRUE(device->IsIPAnsweringARP(move.to));
            EXPECT_FALSE(device->IsIPAnsweringARP(move.left)) << "remembered, not answering";
        }
        // The camera is back at .20 by now, so .55 is free until this gives it to the interface in
        // the camera's namespace, whose kernel then answers ARP for it.
        network.Pair().AddAddress(network.Pair().CameraNamespace(), network.Pair().CameraInterface(),
                                  "192.168.77.55/24");
        EXPECT_TRUE(device->IsIPAnsweringARP("192.168.77.55")) << "another host holds it";
        manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    });
}
