// The register space a simulated GigE camera answers READREG, WRITEREG, READMEM and WRITEMEM
// on: big-endian bootstrap registers, the description file, and the model's own little-endian
// feature block, served as it lies. Access rights (CCP) are the caller's business.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/GigESim.h"

namespace ZvSim {

struct GEV_NETWORK {
    uint32_t Address = 0;
    uint32_t Mask = 0;
    uint32_t Gateway = 0;
};

struct GEV_CHANNEL {
    uint32_t Address = 0;  // 0: closed
    uint16_t Port = 0;     // 0: closed
};

class CGevRegisterMap {
public:
    static constexpr uint32_t DISCOVERY_PAYLOAD = 248;

    // `streamChannels` is clamped to 1..GevReg::MAX_STREAM_CHANNELS.
    CGevRegisterMap(CSimCamera& camera, const uint8_t mac[6], const GEV_NETWORK& network, uint32_t streamChannels = 1);

    // Status 0 or a GVCP status. Feature registers go to the model (faults included); other
    // ranges check the model's fault table first. *done counts the bytes handled before a failure.
    uint16_t Read(uint32_t address, uint8_t* data, uint32_t size);
    uint16_t Write(uint32_t address, const uint8_t* data, uint32_t size, uint32_t* done = nullptr);
    void DiscoveryPayload(uint8_t* payload);  // DISCOVERY_PAYLOAD bytes

    GEV_NETWORK Network() const;
    void SetNetwork(const GEV_NETWORK& network);
    GEV_NETWORK Persistent() const;
    uint32_t IpConfigCurrent() const;
    // What a FORCEIP_EX stores: IP configuration bits, persistent address, mask and gateway.
    void StoreIpConfiguration(uint32_t mode, const GEV_NETWORK& persistent);

    uint32_t Word(uint32_t address) const;  // a bootstrap register in host order
    void SetWord(uint32_t address, uint32_t value);
    uint32_t StreamChannels() const { return m_streamChannels; }
    GEV_CHANNEL Stream(uint32_t channel = 0) const;
    // Channel 0's address of a register of stream channel `channel`, or the address itself.
    static uint32_t ChannelRegister(uint32_t channel0Address, uint32_t channel) {
        return channel0Address + channel * GevReg::STREAM_CHANNEL_STRIDE;
    }
    GEV_CHANNEL Messages() const;
    // Heartbeat expiry: control given back, stream and message channels closed.
    void CloseChannels();

    static std::string DescriptionUrl();

    std::vector<REGISTER_WRITE> WriteLog() const;
    void ClearWriteLog();
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t size) const;

private:
    enum class EBlock { Bootstrap, Description, Feature, Flash, None };
    EBlock __Find(uint32_t address, uint32_t size) const;
    uint16_t __WriteBootstrapWord(uint32_t address, uint32_t value);
    void __PutWord(uint32_t address, uint32_t value);
    uint32_t __GetWord(uint32_t address) const;
    void __PutText(uint32_t address, uint32_t size, const std::string& text);
    void __RefreshUserName();
    // A register of an existing stream channel as channel 0's address; others unchanged.
    uint32_t __AsChannelZero(uint32_t address) const;

    CSimCamera& m_camera;
    const uint32_t m_streamChannels;
    const std::string m_description;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_bootstrap;
    std::vector<uint8_t> m_flash;
    std::vector<REGISTER_WRITE> m_writeLog;
};

}  // namespace ZvSim
