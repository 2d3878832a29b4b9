// The stream's datagrams from a packet ring that the kernel fills as its network stack receives
// them, where the process has the right to open one (CAP_NET_RAW). The ring hands over blocks of
// datagrams: the reader is woken once a block, by the stack that just wrote it, and reads data
// still in the cache, making the one copy of each payload byte, ring to buffer, without a
// system call per batch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZvGvFilter {

class CPacketRing {
public:
    struct DATAGRAM {
        const uint8_t* Data = nullptr;  // the UDP payload
        size_t Captured = 0;            // bytes of it in the ring
        size_t Length = 0;              // bytes of it on the wire
        uint32_t Source = 0;            // sender's IPv4 address, host order
    };

    CPacketRing() = default;
    ~CPacketRing() { Close(); }
    CPacketRing(const CPacketRing&) = delete;
    CPacketRing& operator=(const CPacketRing&) = delete;

    // A ring on the adapter that holds adapterIp, taking the unfragmented UDP datagrams to
    // adapterIp:port, the address of the stream's socket. False (and nothing open) where the
    // process may not, no adapter has the address, or the socket lives in another namespace.
    bool Open(int streamSocket, uint32_t adapterIp, uint16_t port);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    int Descriptor() const { return m_fd; }
    // The largest IP datagram the adapter passes whole: larger ones arrive in fragments, which
    // the ring does not take (the socket reassembles them).
    uint32_t Mtu() const { return m_mtu; }

    // Up to `limit` datagrams of the block handed over, in order; 0 when none is waiting. Once a
    // block is read to its end it goes back to the kernel at the next call.
    size_t Next(DATAGRAM* datagrams, size_t limit);

private:
    uint8_t* __Block(size_t index) const { return m_ring + index * BLOCK_BYTES; }
    void __ReturnBlock();

    static constexpr size_t BLOCK_BYTES = 512 << 10;  // about 57 packets of 9000 bytes
    static constexpr size_t BLOCKS = 512;               // 256 MiB, as the socket's receive buffer
    static constexpr size_t FRAME_BYTES = 16384;        // the largest packet the ring takes whole
    static constexpr unsigned RETIRE_MS = 2;            // a block partly filled is handed over after

    int m_fd = -1;
    uint8_t* m_ring = nullptr;
    size_t m_block = 0;        // the block being read
    uint32_t m_left = 0;       // its datagrams not yet read
    const uint8_t* m_packet = nullptr;  // its next datagram
    bool m_reading = false;
    uint32_t m_mtu = 0;
};

}  // namespace ZvGvFilter
