/*
 * Keeps a fake GigE camera process running in the camera namespace of a pair of its own, and finds
 * register addresses in a camera's XML description. The constructor spawns the process and probes
 * it from the host namespace until it answers, so a finished object is ready for use. The address
 * lookup does not depend on that process: it works through whatever read function the caller
 * passes.
 */
#include "AravisFake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ZvTest {

namespace {

constexpr const char* PROGRAM = "arv-fake-gv-camera-0.8";
constexpr int START_WAIT_MS = 5000;
constexpr int PROBE_WAIT_MS = 100;

// One DISCOVERY to the fake's address from the host side; true when a 256-byte answer comes.
bool Answers(int fd, uint16_t id) {
    // The id goes out high byte first: id 258 is sent as 0x01, 0x02.
    const uint8_t command[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, uint8_t(id >> 8), uint8_t(id)};
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(3956);
    inet_pton(AF_INET, CAravisFake::ADDRESS, &camera.sin_addr);
    sendto(fd, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera));
    pollfd entry{fd, POLLIN, 0};
    uint8_t answer[512];
    // The id of the answer is not compared, so a late answer to an earlier probe counts too;
    // either one shows that the fake is up.
    return poll(&entry, 1, PROBE_WAIT_MS) == 1 && recv(fd, answer, sizeof(answer), 0) == 256;
}

std::string Element(const std::string& text, size_t from, const std::string& name) {
    const size_t begin = text.find("<" + name + ">", from);
    if (begin == std::string::npos) return std::string();
    // The value starts behind the name and its two angle brackets: for "<pValue>" at 0 that is 0 +
    // 6 + 2 = 8.
    const size_t value = begin + name.size() + 2;
    return text.substr(value, text.find("</" + name + ">", value) - value);
}

}  // namespace

uint64_t DescribedRegisterAddress(const CAMERA_READ& read, const std::string& feature) {
    char url[512] = {};
    if (!read(0x200, url, sizeof(url))) return 0;
    // A URL that fills the whole buffer has no terminating zero, hence strnlen.
    const std::string first(url, strnlen(url, sizeof(url)));
    const size_t semicolon = first.find(';');
    const size_t second = semicolon == std::string::npos ? std::string::npos : first.find(';', semicolon + 1);
    if (first.compare(0, 6, "Local:") != 0 || second == std::string::npos) return 0;
    // Both numbers are hexadecimal without a prefix: "Local:a.xml;10000;2A4" gives address 0x10000
    // and length 676. The length is capped at 16 MiB, which bounds the allocation below.
    const uint64_t address = std::stoull(first.substr(semicolon + 1), nullptr, 16);
    const uint64_t length = std::min<uint64_t>(std::stoull(first.substr(second + 1), nullptr, 16), 1 << 24);
    std::string text(length, '\0');
    // The description is read in blocks of at most 512 bytes; 676 bytes take one read of 512 and
    // one of 164.
    for (uint64_t at = 0; at < length; at += 512)
        if (!read(address + at, &text[at], std::min<uint64_t>(512, length - at))) return 0;
    // The quotes belong to the search text, so "Width" does not find "WidthMax".
    const size_t node = text.find("Name=\"" + feature + "\"");
    if (node == std::string::npos) return 0;
    const std::string reg = Element(text, node, "pValue");
    const size_t target = text.find("Name=\"" + reg + "\"");
    const std::string value = target == std::string::npos ? std::string() : Element(text, target, "Address");
    // Base 0 accepts hexadecimal with 0x as well as decimal: "0x1F4" and "500" are the same
    // address.
    return value.empty() ? 0 : std::stoull(value, nullptr, 0);
}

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
        // A socket belongs to the namespace of the thread that creates it, so it must be made
        // inside this body.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_WAIT_MS);
        for (uint16_t id = 1; !ready && std::chrono::steady_clock::now() < end; ++id) ready = Answers(fd, id);
        close(fd);
    });
    // The destructor does not run when the constructor throws, so the process is stopped here.
    if (!ready) {
        m_pair->Stop(m_pid);
        throw std::runtime_error(std::string(PROGRAM) + " did not answer");
    }
}

CAravisFake::~CAravisFake() { m_pair->Stop(m_pid); }

}  // namespace ZvTest
