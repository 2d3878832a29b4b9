#include "NetnsSupport.h"

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "GvcpProtocol.h"
#include "InstanceFactory.h"

using namespace GenICam::Client;

namespace GvcpTest {

namespace {

// Below the receive and acquisition threads' real-time priority (10): the host's own side still
// goes first, as it would beside a camera.
constexpr int CAMERA_PRIORITY = 5;

// A camera is hardware of its own: a host busy with other work does not hold up its frames or its
// answers to resends (an ordinary process on a loaded machine waited 200 ms and more, and frames
// came incomplete that no receiver could save). Where the process may, every thread of the
// simulator runs at a real-time priority, and so do the threads they make later; 0 is the calling
// thread alone.
void RunAsCamera(pid_t pid) {
    sched_param parameter{};
    parameter.sched_priority = CAMERA_PRIORITY;
    if (pid == 0) {
        sched_setscheduler(0, SCHED_FIFO, &parameter);
        return;
    }
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        sched_setscheduler(pid_t(std::stol(task.path().filename().string())), SCHED_FIFO, &parameter);
}

}  // namespace

DISCOVERY_RECORD_LIST Discover(const ZvTest::CNetnsPair& pair, uint32_t mode, uint32_t hostAddress, uint32_t mask,
                               uint32_t timeoutMs) {
    DISCOVERY_RECORD_LIST devices;
    pair.RunIn(pair.HostNamespace(), [&] {
        std::unique_ptr<CDeviceDiscovery, void (*)(CDeviceDiscovery*)> discovery(
            CInstanceFactory::CreateDeviceDiscovery(mode, hostAddress), CInstanceFactory::DestroyDeviceDiscovery);
        discovery->SendDiscovery(mask);
        discovery->ReceiveAcks(devices, timeoutMs);
    });
    return devices;
}

CSimProgram::CSimProgram(ZvTest::CNetnsPair& pair, const std::vector<std::string>& arguments)
    : m_pair(pair), m_pid(-1) {
    static int serial = 0;
    m_controlPath = "/tmp/zvgvcp-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + ".sock";
    unlink(m_controlPath.c_str());
    std::vector<std::string> argv = {ZV_GIGESIM_PATH, "-i", pair.CameraInterface(), "-c", m_controlPath};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_pid = pair.Spawn(pair.CameraNamespace(), argv);
    // The program makes its control socket once every camera answers; the file appears at its
    // bind, before it listens, so only a connect shows that it takes commands.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int probe = -1;
    while ((probe = __Connect()) < 0) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("zvgigesim did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(probe);
    RunAsCamera(m_pid);
}

int CSimProgram::__Connect() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_controlPath.c_str(), sizeof(address.sun_path) - 1);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return client;
    if (client >= 0) close(client);
    return -1;
}

CSimProgram::~CSimProgram() {
    m_pair.Stop(m_pid);
    unlink(m_controlPath.c_str());
}

std::string CSimProgram::Command(const std::string& line) const {
    const int client = __Connect();
    std::string answer;
    if (client >= 0) {
        const std::string request = line + "\n";
        if (write(client, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char c = 0;
            while (read(client, &c, 1) == 1 && c != '\n') answer += c;
        }
    }
    if (client >= 0) close(client);
    return answer;
}

CDiscoveryFlood::CDiscoveryFlood(const ZvTest::CNetnsPair& pair, uint32_t address, size_t devices)
    : m_address(address), m_devices(devices) {
    pair.RunIn(pair.CameraNamespace(), [&] { m_peer.reset(new CLoopbackPeer(0, GVCP_PORT)); });
    m_thread = std::thread([this] { __Serve(); });
}

CDiscoveryFlood::~CDiscoveryFlood() {
    m_stop = true;
    m_thread.join();
}

// The answering cameras keep their pace on a busy host too. A send fails once the test has
// removed the namespace pair (the flood may outlive it): the answers end there.
void CDiscoveryFlood::__Serve() {
    RunAsCamera(0);
    DATAGRAM command;
    try {
        while (!m_stop) {
            if (!m_peer->Receive(command, 20) || Command(command) != DISCOVERY_CMD) continue;
            for (size_t device = 0; device < m_devices && !m_stop; ++device) {
                m_peer->Reply(command, __Answer(RequestId(command), device));
                // Paced like many hosts answering, so that the host's socket keeps up.
                if (device % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    } catch (const std::runtime_error&) {
    }
}

std::vector<uint8_t> CDiscoveryFlood::__Answer(uint16_t id, size_t device) const {
    std::vector<uint8_t> ack(DISCOVERY_ACK_SIZE, 0);
    WriteBE16(ack.data() + 2, DISCOVERY_ACK);
    WriteBE16(ack.data() + 4, DISCOVERY_ACK_SIZE - GVCP_HEADER_SIZE);
    WriteBE16(ack.data() + 6, id);
    const uint8_t mac[6] = {0x02, 0x5A, 0x56, 0x7F, uint8_t(device >> 8), uint8_t(device)};
    std::memcpy(ack.data() + 18, mac, sizeof(mac));
    WriteBE32(ack.data() + 44, m_address);
    WriteBE32(ack.data() + 60, 0xFFFFFF00);
    std::memcpy(ack.data() + 112, "Silent", 6);
    return ack;
}

}  // namespace GvcpTest
