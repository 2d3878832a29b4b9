/*
 * Opens an IPv4 UDP socket and binds it to the given address and port; the caller owns the
 * descriptor and must close it, while a failed bind closes it before throwing.
 */
#include "UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ZvSim {

int OpenBoundUdp(uint32_t address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        // Kept because close and snprintf may overwrite errno before the message is built.
        const int error = errno;
        close(fd);
        char text[64];
        std::snprintf(text, sizeof(text), "bind %u.%u.%u.%u:%u: ", address >> 24, address >> 16 & 0xFF,
                      address >> 8 & 0xFF, address & 0xFF, unsigned(port));
        throw std::runtime_error(text + std::string(std::strerror(error)));
    }
    return fd;
}

}  // namespace ZvSim
