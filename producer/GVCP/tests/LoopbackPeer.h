// A scripted GVCP peer on a loopback address: the test reads what the library sent and answers
// byte for byte, hostile answers included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GvcpTest {

// 127.x.y.z addresses of this test process only (derived from its id; index below 32), so that
// suites running at the same time never meet on port 3956.
uint32_t LoopbackAddress(uint8_t index);
constexpr uint32_t HOST_LOOPBACK = 0x7F000001;

struct DATAGRAM {
    std::vector<uint8_t> bytes;
    uint32_t address = 0;
    uint16_t port = 0;
};

class CLoopbackPeer {
public:
    CLoopbackPeer(uint32_t address, uint16_t port);
    ~CLoopbackPeer();
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    uint32_t Address() const { return m_address; }
    uint16_t Port() const { return m_port; }
    // False when nothing arrived within the time.
    bool Receive(DATAGRAM& datagram, int timeoutMs);
    void SendTo(const std::vector<uint8_t>& bytes, uint32_t address, uint16_t port);
    void Reply(const DATAGRAM& to, const std::vector<uint8_t>& bytes) { SendTo(bytes, to.address, to.port); }
    // Datagrams waiting unread.
    size_t Pending();

private:
    int m_socket;
    uint32_t m_address;
    uint16_t m_port;
};

// An acknowledge: status, answer, ack id, then the payload (its length goes in the header).
std::vector<uint8_t> Ack(uint16_t status, uint16_t answer, uint16_t ackId, const std::vector<uint8_t>& payload = {});
std::vector<uint8_t> BE32(uint32_t value);
uint16_t RequestId(const DATAGRAM& command);
uint16_t Command(const DATAGRAM& command);

}  // namespace GvcpTest
