#include "NetnsSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "InstanceFactory.h"

using namespace GenICam::Client;

namespace GvcpTest {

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

}  // namespace GvcpTest
