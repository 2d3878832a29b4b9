// The stream channels: each frame of the model is cut into GVSP leader, payload and trailer
// packets for every open channel n (its SCPSn) and sent to SCDAn:SCPn with sendmmsg; the last
// blocks are kept for resends. One thread makes the frames, another sends them.
#pragma once

#include <netinet/in.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "GevRegisterMap.h"

namespace ZvSim {

class CGvspStreamer {
public:
    static constexpr size_t KEPT_BLOCKS = 8;

    CGvspStreamer(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress);
    ~CGvspStreamer();
    CGvspStreamer(const CGvspStreamer&) = delete;
    CGvspStreamer& operator=(const CGvspStreamer&) = delete;

    // The camera moved: packets leave from its new address.
    void SetSource(uint32_t address);
    // A PACKETRESEND of packets first..last of a block still kept, on the channel it was sent on.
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
        sockaddr_in Target{};
    };
    struct BLOCK {
        uint16_t Id = 0;  // 0: empty
        std::vector<uint8_t> Data;
        size_t Size = 0;
        uint8_t Leader[36] = {};
        uint32_t LeaderSize = 0;
        uint8_t Trailer[8] = {};
        std::array<CUT, GevReg::MAX_STREAM_CHANNELS> Cuts;
    };
    void __RenderLoop();
    void __SendLoop();
    bool __Render(BLOCK& block, std::vector<uint8_t>& buffer);
    // Sends packets first..last of the block on a channel; on the first sending the loss faults apply.
    // Returns the packets sent.
    uint32_t __Send(const BLOCK& block, uint32_t channel, uint32_t first, uint32_t last, bool firstSending);
    void __Packet(const BLOCK& block, const CUT& cut, uint32_t id, uint8_t* header, iovec* parts) const;
    bool __Lost(uint32_t packetId, uint32_t packetCount, bool firstSending);
    void __Pace(uint32_t delayTicks, uint64_t& nextNs);

    CSimCamera& m_camera;
    CGevRegisterMap& m_registers;
    std::mutex m_sendLock;  // the socket, the loss faults
    int m_socket = -1;
    std::mutex m_ringLock;  // blocks that resends read
    std::array<BLOCK, KEPT_BLOCKS> m_ring;
    double m_lossRatio = 0;
    uint64_t m_random = 0x9E3779B97F4A7C15ull;
    std::vector<uint32_t> m_dropNext;  // for the next block
    std::vector<uint32_t> m_dropNow;   // for the block being sent
    std::atomic<bool> m_ignoreResends{false};
    std::atomic<uint32_t> m_resendRequests{0};
    std::atomic<uint32_t> m_packetsResent{0};
    // Blocks made and blocks sent; at most RENDERED_AHEAD made blocks wait to go out.
    static constexpr uint64_t RENDERED_AHEAD = 2;
    std::mutex m_pipeLock;
    std::condition_variable m_pipeCondition;
    uint64_t m_rendered = 0;
    uint64_t m_sent = 0;
    bool m_stop = false;
    std::thread m_renderThread;
    std::thread m_sendThread;
};

}  // namespace ZvSim
