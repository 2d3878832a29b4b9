// The stream channels: each frame of the model is cut into GVSP leader, payload and trailer
// packets for every open channel n (its SCPSn) and sent to SCDAn:SCPn with sendmmsg, no faster
// than the camera's link carries them; the blocks of about the last second stay in the camera's
// resend memory. One thread makes the frames, another sends them and the resends.
#pragma once

#include <netinet/in.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "GevRegisterMap.h"

namespace ZvSim {

class CGvspStreamer {
public:
    // A camera's resend memory: the newest blocks within this many bytes, none older than this.
    static constexpr size_t RESEND_MEMORY_BYTES = size_t(64) << 20;
    static constexpr uint64_t RESEND_MEMORY_NS = 1000000000;
    // Link time the sender may run ahead of the link's schedule, so that it wakes once per batch;
    // as much again it may make up after a late wake-up.
    static constexpr uint64_t LINK_LOOKAHEAD_NS = 500000;
    // A request for packets no longer held is answered for at most this many of its packet ids.
    static constexpr uint32_t MAX_UNAVAILABLE_ANSWERS = 512;

    CGvspStreamer(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress, uint32_t linkSpeedMbps);
    ~CGvspStreamer();
    CGvspStreamer(const CGvspStreamer&) = delete;
    CGvspStreamer& operator=(const CGvspStreamer&) = delete;

    // The camera moved: packets leave from its new address.
    void SetSource(uint32_t address);
    // Mbit/s of the link packets are paced to; 0: unpaced (GevSCPD still applies).
    void SetLinkSpeed(uint32_t mbps);
    // A PACKETRESEND of packets first..last of a block, on the channel it was sent on; answered by
    // the sending thread between batches.
    void Resend(uint16_t channel, uint16_t blockId, uint32_t first, uint32_t last);

    void SetLoss(double ratio);
    void DropPackets(const std::vector<uint32_t>& packetIds);
    void IgnoreResends(bool ignore);
    void ClearFaults();
    uint32_t ResendRequests() const { return m_resendRequests; }
    uint32_t PacketsResent() const { return m_packetsResent; }

private:
    // How one channel got a block.
    struct CUT {
        uint32_t PacketPayload = 0;
        uint32_t PacketCount = 0;  // leader, payload packets, trailer; 0: not sent on this channel
        bool DontFragment = false;
        sockaddr_in Target{};
    };
    struct BLOCK {
        uint16_t Id = 0;
        std::vector<uint8_t> Data;
        size_t Size = 0;
        uint8_t Leader[36] = {};
        uint32_t LeaderSize = 0;
        uint8_t Trailer[8] = {};
        std::array<CUT, GevReg::MAX_STREAM_CHANNELS> Cuts;
        uint64_t MadeNs = 0;
        bool Sent = false;  // under the memory lock
    };
    using BLOCK_PTR = std::shared_ptr<BLOCK>;
    struct RESEND_REQUEST {
        uint16_t Channel, BlockId;
        uint32_t First, Last;
    };
    void __RenderLoop();
    void __SendLoop();
    bool __Render(BLOCK& block, std::vector<uint8_t>& buffer);
    // Keeps a new block in the resend memory and lets the oldest sent ones go.
    void __Remember(const BLOCK_PTR& block);
    BLOCK_PTR __Remembered(uint16_t blockId);
    // Sends packets first..last of the block on a channel, paced; on the first sending the loss
    // faults apply and queued resends are answered between batches. Returns the packets sent.
    uint32_t __Send(const BLOCK& block, uint32_t channel, uint32_t first, uint32_t last, bool firstSending);
    // Packets first..last to the target, each made by build (header buffer, parts; returns the
    // number of parts), paced on the link with the channel's GevSCPD.
    template <class BUILD, class LOST>
    uint32_t __SendPaced(const sockaddr_in& target, uint32_t first, uint32_t last, uint32_t channel,
                         bool dontFragment, BUILD build, LOST lost, bool serveResends);
    void __ServeResends();
    // Header-only packets with the status "packet unavailable" for a block no longer held.
    void __SendUnavailable(const RESEND_REQUEST& request);
    uint64_t __PacketDelayNs(uint32_t channel) const;
    // Waits until the link may take the next packet; returns the time.
    uint64_t __AwaitLink();
    void __Packet(const BLOCK& block, const CUT& cut, uint32_t id, uint8_t* header, iovec* parts) const;
    bool __Lost(uint32_t packetId, uint32_t packetCount, bool firstSending);

    CSimCamera& m_camera;
    CGevRegisterMap& m_registers;
    std::mutex m_sendLock;  // the socket, the loss faults
    int m_socket = -1;
    int m_dontFragment = -1;  // the socket's setting: -1 not yet set
    double m_lossRatio = 0;
    uint64_t m_random = 0x9E3779B97F4A7C15ull;
    std::vector<uint32_t> m_dropNext;  // for the next block
    std::vector<uint32_t> m_dropNow;   // for the block being sent
    std::atomic<bool> m_ignoreResends{false};
    std::atomic<uint32_t> m_resendRequests{0};
    std::atomic<uint32_t> m_packetsResent{0};
    // The link: its speed, and when it is free for the next packet (only the sending thread).
    std::atomic<uint32_t> m_linkSpeedMbps;
    uint64_t m_linkFreeNs = 0;
    // The resend memory, oldest first; the render thread adds and drops, the sending thread reads.
    std::mutex m_memoryLock;
    std::deque<BLOCK_PTR> m_memory;
    size_t m_memoryBytes = 0;
    std::vector<uint8_t> m_spare;  // a dropped block's frame memory, for the next frame
    // Made blocks waiting to go out (at most RENDERED_AHEAD) and resend requests waiting.
    static constexpr size_t RENDERED_AHEAD = 2;
    static constexpr size_t MAX_QUEUED_RESENDS = 1024;
    std::mutex m_pipeLock;
    std::condition_variable m_pipeCondition;
    std::deque<BLOCK_PTR> m_toSend;
    std::vector<RESEND_REQUEST> m_resends;
    std::vector<RESEND_REQUEST> m_serving;  // the sending thread's
    std::atomic<bool> m_stop{false};
    std::thread m_renderThread;
    std::thread m_sendThread;
};

}  // namespace ZvSim
