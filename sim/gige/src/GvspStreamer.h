// Stream channel 0: frames of the model cut into GVSP leader, payload and trailer packets,
// sent to SCDA0:SCP0 with sendmmsg, the last blocks kept for resends.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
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
    // A PACKETRESEND of packets first..last of a block still kept.
    void Resend(uint16_t blockId, uint32_t first, uint32_t last);

    void SetLoss(double ratio);
    void DropPackets(const std::vector<uint32_t>& packetIds);
    void IgnoreResends(bool ignore);
    void ClearFaults();
    uint32_t ResendRequests() const { return m_resendRequests; }
    uint32_t PacketsResent() const { return m_packetsResent; }

private:
    struct BLOCK {
        uint16_t Id = 0;  // 0: empty
        std::vector<uint8_t> Data;
        size_t Size = 0;
        uint32_t PacketPayload = 0;
        uint32_t PacketCount = 0;  // leader, payload packets, trailer
        uint8_t Leader[36] = {};
        uint32_t LeaderSize = 0;
        uint8_t Trailer[8] = {};
        sockaddr_in Target{};
    };
    void __Run();
    bool __Render(BLOCK& block, std::vector<uint8_t>& buffer);
    // Sends packets first..last of the block; on the first sending the loss faults apply.
    uint32_t __Send(const BLOCK& block, uint32_t first, uint32_t last, bool firstSending);
    bool __Lost(uint32_t packetId, uint32_t packetCount, bool firstSending);
    void __Pace(uint32_t delayTicks, uint64_t& nextNs);

    CSimCamera& m_camera;
    CGevRegisterMap& m_registers;
    std::mutex m_sendLock;  // the socket, the loss faults
    int m_socket = -1;
    std::mutex m_ringLock;  // blocks that resends read
    std::array<BLOCK, KEPT_BLOCKS> m_ring;
    size_t m_next = 0;
    double m_lossRatio = 0;
    uint64_t m_random = 0x9E3779B97F4A7C15ull;
    std::vector<uint32_t> m_dropNext;  // for the next block
    std::vector<uint32_t> m_dropNow;   // for the block being sent
    std::atomic<bool> m_ignoreResends{false};
    std::atomic<uint32_t> m_resendRequests{0};
    std::atomic<uint32_t> m_packetsResent{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ZvSim
