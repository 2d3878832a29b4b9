/*
 * Wraps the shared UDP helper functions in an object that holds the descriptor and turns their
 * failures into exceptions. Open must succeed before Send or Receive, which both reject a closed
 * socket. The pinned source address found by Open is handed to each later Send, and Close resets
 * it together with the descriptor.
 */
#include "UdpComm.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "AppException.h"
#include "GvcpWire.h"

namespace GenICam {
namespace Client {

void CUdpComm::Open(uint32_t localAddress, uint16_t localPort, bool broadcast) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) ZV_THROW_IN("GenICam::Client::CUdpComm::Open", GC_ERR_IO, "socket error: %d", errno);
    const int error = BindUdpSocket(m_socket, localAddress, localPort, broadcast, &m_pinnedSource);
    if (error != 0) {
        // The destructor does not close, and callers set up their closer after Open returns, so a
        // failed bind has to release the descriptor here.
        Close();
        ZV_THROW_IN("GenICam::Client::CUdpComm::Open", GC_ERR_IO, "socket error %d", error);
    }
}

void CUdpComm::Close() {
    if (m_socket >= 0) close(m_socket);
    // The reset makes a second Close harmless and lets IsOpen report false.
    m_socket = -1;
    m_pinnedSource = 0;
}

void CUdpComm::Send(const void* buffer, uint32_t length, uint32_t address, uint16_t port, uint32_t* sent) {
    if (m_socket < 0 || buffer == nullptr || sent == nullptr)
        ZV_THROW_IN("GenICam::Client::CUdpComm::Send", GC_ERR_ERROR, "Invalid parameter" ZV_GB_EXCLAMATION);
    const ssize_t n = SendUdpDatagram(m_socket, buffer, length, address, port, m_pinnedSource);
    *sent = n < 0 ? 0 : uint32_t(n);
    // A short count is a failure too, and *sent is already set when the exception leaves.
    if (n != ssize_t(length))
        ZV_THROW_IN("GenICam::Client::CUdpComm::Send", GC_ERR_IO, "Send data failed ret = %d", int(n));
}

void CUdpComm::Receive(void* buffer, uint32_t length, uint32_t* address, uint16_t* port, uint32_t* received,
                       uint32_t timeoutMs) {
    static const char* const METHOD = "GenICam::Client::CUdpComm::Receive";
    if (m_socket < 0 || buffer == nullptr || address == nullptr || port == nullptr || received == nullptr)
        ZV_THROW_IN(METHOD, GC_ERR_ERROR, "Invalid parameter" ZV_GB_EXCLAMATION);
    short events = 0;
    const int ready = WaitUdpReadable(m_socket, timeoutMs, &events);
    if (ready == 0) ZV_THROW_IN(METHOD, GC_ERR_TIMEOUT, "select() Timeout" ZV_GB_EXCLAMATION);
    if (ready < 0 || !(events & POLLIN))
        ZV_THROW_IN(METHOD, GC_ERR_IO, "select() Failed, Error Code = %d", errno);
    const ssize_t n = ReceiveUdpDatagram(m_socket, buffer, length, address, port);
    if (n < 0) ZV_THROW_IN(METHOD, GC_ERR_IO, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, errno);
    // A count above the buffer length means a cut datagram. The call itself succeeded and set no
    // errno, so EMSGSIZE is reported in its place.
    if (n > ssize_t(length))
        ZV_THROW_IN(METHOD, GC_ERR_IO, "recvfrom() ,Failed Error Code = %d,nLastError = %d", -1, EMSGSIZE);
    *received = uint32_t(n);
}

}  // namespace Client
}  // namespace GenICam
