#include "AravisFake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ZvTest {

namespace {

constexpr const char* PROGRAM = "arv-fake-gv-camera-0.8";
constexpr int START_WAIT_MS = 5000;
constexpr int PROBE_WAIT_MS = 100;

// One DISCOVERY to the fake's address from the host side; true when a 256-byte answer comes.
bool Answers(int fd, uint16_t id) {
    const uint8_t command[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, uint8_t(id >> 8), uint8_t(id)};
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(3956);
    inet_pton(AF_INET, CAravisFake::ADDRESS, &camera.sin_addr);
    sendto(fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera));
    pollfd entry{fd, POLLIN, 0};
    uint8_t answer[512];
    return poll(&entry, 1, PROBE_WAIT_MS) == 1 && recv(fd, answer, sizeof(answer), 0) == 256;
}

}  // namespace

std::string AravisFakeUnavailableReason() {
    const std::string why = NamespaceUnavailableReason();
    if (!why.empty()) return why;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + PROGRAM).c_str(), X_OK) == 0) return std::string();
    return std::string(PROGRAM) + " is not installed (package aravis-tools); skipped";
}

CAravisFake::CAravisFake(const std::string& serial) : m_pair(std::make_unique<CNetnsPair>()), m_serial(serial) {
    m_pid = m_pair->Spawn(m_pair->CameraNamespace(), {PROGRAM, "-i", m_pair->CameraInterface(), "-s", serial});
    bool ready = false;
    m_pair->RunIn(m_pair->HostNamespace(), [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_WAIT_MS);
        for (uint16_t id = 1; !ready && std::chrono::steady_clock::now() < end; ++id) ready = Answers(fd, id);
        close(fd);
    });
    if (!ready) {
        m_pair->Stop(m_pid);
        throw std::runtime_error(std::string(PROGRAM) + " did not answer");
    }
}

CAravisFake::~CAravisFake() { m_pair->Stop(m_pid); }

}  // namespace ZvTest
