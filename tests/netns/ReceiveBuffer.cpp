/*
 * Finds this process's own IPv4 UDP sockets by walking its open descriptors and sets the receive
 * buffer of those bound to a given port.
 */
#include "ReceiveBuffer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace ZvTest {

bool CapReceiveBuffer(uint16_t port, int rmemMax) {
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors) return false;
    bool found = false;
    while (const dirent* entry = readdir(descriptors)) {
        const int fd = std::atoi(entry->d_name);
        int type = 0;
        socklen_t size = sizeof(type);
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        // The entries "." and ".." become 0 in atoi and drop out with the standard streams. The
        // bound address is not compared, only the port.
        if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_DGRAM ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        // One success is enough: a later socket that refuses does not reset the result.
        found = setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rmemMax, sizeof(rmemMax)) == 0 || found;
    }
    closedir(descriptors);
    return found;
}

}  // namespace ZvTest
