#include "SocketRegistry.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "gvfilter/GvFilter.h"

namespace ZvGvFilter {

namespace {

struct JOINED {
    int Socket;
    uint32_t Address;
    uint16_t Port;
};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::vector<JOINED>& Joined() {
    static std::vector<JOINED> joined;
    return joined;
}

}  // namespace

bool JoinStreamSocket(int socket) {
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET)
        return false;
    std::lock_guard<std::mutex> guard(RegistryLock());
    Joined().push_back(JOINED{socket, ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)});
    return true;
}

void LeaveStreamSocket(int socket) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    auto& joined = Joined();
    for (auto it = joined.begin(); it != joined.end();)
        it = it->Socket == socket ? joined.erase(it) : it + 1;
}

// A duplicate shares the socket itself (one queue of datagrams), so the stream's socket and the
// channel never split the traffic; the channel may outlive a stream that closes first.
int DuplicateStreamSocket(uint32_t address, uint16_t port) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (const JOINED& entry : Joined())
        if (entry.Port == port && (entry.Address == address || entry.Address == INADDR_ANY))
            return fcntl(entry.Socket, F_DUPFD_CLOEXEC, 0);
    return -1;
}

}  // namespace ZvGvFilter
