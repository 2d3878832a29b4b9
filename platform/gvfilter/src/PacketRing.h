// The stream's datagrams from a packet ring that the kernel fills in the sender's soft interrupt,
// where the process may open one (CAP_NET_RAW): no system call per batch, and the receive thread
// reads what gathered when it wakes. Beside it a second packet socket turns readable at each of
// the stream's trailers, so that a block's end wakes the thread. The stream's socket keeps the
// datagrams too large for the adapter, which arrive in fragments that only the socket reassembles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gvfilter/GvFilter.h"

namespace ZvGvFilter {

class CPacketRing {
public:
    struct DATAGRAM {
        const uint8_t* Data = nullptr;  // the UDP payload
        size_t Length = 0;              // its bytes on the wire
        size_t Captured = 0;            // of them in the ring
        uint32_t Source = 0;            // sender's IPv4 address, host order
    };

    CPacketRing() = default;
    ~CPacketRing() { Close(); }
    CPacketRing(const CPacketRing&) = delete;
    CPacketRing& operator=(const CPacketRing&) = delete;

    // A ring on the adapter that holds adapterIp, taking the unfragmented UDP datagrams to
    // adapterIp:port in frames for the stream's packet size, and the stream socket left with the
    // fragmented ones. False, with nothing changed, where the process may not, the packet size is
    // unknown (0) or larger than the adapter's MTU, no adapter has the address, or the socket
    // lives in another network namespace than the calling thread.
    bool Open(int streamSocket, uint32_t adapterIp, uint16_t port, uint32_t packetSize);
    void Close();
    // The stream socket takes every datagram again; the ring keeps those it has, and takes more
    // until it is closed.
    void HandBackToSocket();
    bool IsOpen() const { return m_fd >= 0; }
    size_t Bytes() const { return m_ringBytes; }
    // Blocks of the ring for a link of that speed and the stream's packets in frames of that size.
    static size_t BlocksFor(uint64_t linkMbps, uint32_t packetSize, size_t frameBytes);
    int Descriptor() const { return m_fd; }
    // Readable once a trailer of the stream has arrived since the last ClearTrailerSignal; -1 while closed.
    int TrailerSignal() const { return m_trailers; }
    void ClearTrailerSignal();

    // The oldest datagram the kernel handed over; false when none waits. Release gives its
    // frame back.
    bool Peek(DATAGRAM& datagram);
    void Release();

private:
    // Frames do not cross the kernel's blocks.
    uint8_t* __Frame(size_t index) const {
        return m_ring + index / m_framesPerBlock * m_blockBytes + index % m_framesPerBlock * m_frameBytes;
    }

    int m_fd = -1;
    int m_trailers = -1;
    int m_streamSocket = -1;
    uint8_t* m_ring = nullptr;
    size_t m_ringBytes = 0;
    size_t m_blockBytes = 0;
    size_t m_frameBytes = 0;
    size_t m_framesPerBlock = 1;
    size_t m_frames = 0;
    size_t m_next = 0;  // the frame read next
};

}  // namespace ZvGvFilter
