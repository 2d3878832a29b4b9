// The register space a simulated USB3 Vision camera answers READMEM and WRITEMEM on:
// ABRM, SBRM, SIRM, EIRM, manifest, description file, vendor and upgrade registers,
// flash in upgrade mode, and the camera model's feature registers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/U3VSim.h"

namespace ZvSim {

// Stream layout as the host wrote it into the SIRM.
struct U3V_STREAM_LAYOUT {
    uint32_t MaxLeaderSize = 0;
    uint32_t TransferSize = 0;
    uint32_t TransferCount = 0;
    uint32_t FinalTransfer1Size = 0;
    uint32_t FinalTransfer2Size = 0;
    uint32_t MaxTrailerSize = 0;
};

// What register writes switch on the device.
class IU3VRegisterHooks {
public:
    virtual ~IU3VRegisterHooks() = default;
    virtual uint16_t OnStreamEnable(bool enable) = 0;
    virtual uint16_t OnEventEnable(bool enable) = 0;
    virtual void OnEventTest() = 0;
    virtual void OnUpgradeRestart() = 0;
};

class CU3VRegisterMap {
public:
    static constexpr uint32_t LEADER_SIZE = 52;
    static constexpr uint32_t TRAILER_SIZE = 36;

    CU3VRegisterMap(CSimCamera& camera, IU3VRegisterHooks& hooks);

    uint16_t Read(uint64_t address, uint8_t* data, uint32_t size);
    uint16_t Write(uint64_t address, const uint8_t* data, uint32_t size);

    U3V_BOOTSTRAP Bootstrap() const;
    void SetBootstrap(const U3V_BOOTSTRAP& bootstrap);
    U3V_STREAM_LAYOUT StreamLayout() const;
    bool IsEventEnabled() const;
    std::vector<uint8_t> Flash(uint64_t address, uint32_t size) const;
    std::vector<uint64_t> Erases() const;
    // Power-on state of the transport registers (after a re-enumeration).
    void PowerOn(bool upgradeApplication);

private:
    enum class EBlock { Abrm, Sbrm, Sirm, Eirm, Manifest, Description, Vendor, Upgrade, Feature, Flash, None };
    struct REGION {
        EBlock Block;
        uint64_t Base;
        uint64_t Size;
    };
    REGION __Find(uint64_t address, uint32_t size) const;
    std::vector<uint8_t> __Compose(EBlock block) const;
    uint16_t __WriteAbrm(uint64_t offset, const uint8_t* data, uint32_t size);
    uint16_t __WriteSirm(uint64_t offset, const uint8_t* data, uint32_t size);
    uint16_t __WriteEirm(uint64_t offset, const uint8_t* data, uint32_t size);
    uint16_t __WriteUpgrade(uint64_t offset, const uint8_t* data, uint32_t size);
    uint16_t __WriteFlash(uint64_t address, const uint8_t* data, uint32_t size);
    void __EraseFlashBlock(uint64_t address);
    void __ReadFlash(uint64_t address, uint8_t* data, uint64_t size) const;

    CSimCamera& m_camera;
    IU3VRegisterHooks& m_hooks;
    const uint64_t m_descriptionSize;
    mutable std::mutex m_lock;
    U3V_BOOTSTRAP m_bootstrap;
    U3V_STREAM_LAYOUT m_layout;
    uint32_t m_siControl = 0;
    uint32_t m_eiControl = 0;
    uint64_t m_deviceConfiguration = 0;
    uint64_t m_u3vcpConfiguration = 0;
    uint32_t m_heartbeatTimeout = 3000;
    uint32_t m_accessPrivilege = 0;
    std::vector<uint8_t> m_vendor;
    uint32_t m_upgradeControl = 0;
    bool m_upgradeApplication = false;
    std::map<uint64_t, std::vector<uint8_t>> m_flash;  // pages by their address; one not there is erased
    std::vector<uint64_t> m_erases;  // every erase command's address, in order
};

}  // namespace ZvSim
