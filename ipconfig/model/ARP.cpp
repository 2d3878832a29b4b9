#include "ARP.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace GenICam {
namespace Client {

namespace {

constexpr int RESOLVE_MS = 1000;
constexpr int LOOK_MS = 20;
constexpr uint16_t DISCARD_PORT = 9;
constexpr unsigned ATF_COMPLETE = 0x2;

// /proc/thread-self: the neighbour table of the calling thread's network namespace.
bool IsResolved(const std::string& target) {
    std::ifstream table("/proc/thread-self/net/arp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, hardware;
        if (!(fields >> address >> type >> flags >> hardware)) continue;
        if (address == target && (std::stoul(flags, nullptr, 16) & ATF_COMPLETE) && hardware != "00:00:00:00:00:00")
            return true;
    }
    return false;
}

}  // namespace

bool CARP::IsAddressInUse(const char* source, const char* target) {
    in_addr from{}, to{};
    if (!source || !target || inet_pton(AF_INET, source, &from) != 1 || inet_pton(AF_INET, target, &to) != 1)
        return false;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = from;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr = to;
    remote.sin_port = htons(DISCARD_PORT);
    const char probe = 0;
    const bool sent = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                      sendto(fd, &probe, 1, 0, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) >= 0;
    close(fd);
    if (!sent) return false;
    const std::string targetText = target;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RESOLVE_MS);
    for (;;) {
        if (IsResolved(targetText)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS));
    }
}

}  // namespace Client
}  // namespace GenICam
