// The camera's own port behind the PORT_HANDLE of DevGetPort: register access over the control
// channel, taking control through CCP at creation and giving it back at destruction. With write
// access a heartbeat reads CCP periodically. A final time-out of the channel, or a CCP that no
// longer shows this port's value, makes the port offline: from then on every camera access fails
// with -10000 without traffic, and the device-offline event fires once.
//
// Besides forwarding, the port answers three registers itself (the look-up-table length and
// table, and the colour-correction block, made once and kept until the port is destroyed) and
// refuses bad user names and persistent addresses before they reach the camera.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "ColorCorrection/ColorCorrectParamManager.h"
#include "Module/CommonBase.h"

namespace GenICam {
namespace Client {

class CDevice;
class CDeviceEventOffline;
class CDeviceInfo;
class CFeature;
class CGVCPCtrlPort;
class CLutInfo;
class CURLParser;
class ITimer;

class CDevicePort : public ICommonBase {
public:
    // Flags: 2 read-only, 3 control (CCP := 2), 4 exclusive (CCP := 1); others fail with -1003.
    CDevicePort(CDevice* device, uint32_t hostAddress, uint32_t deviceAddress, uint32_t accessFlags);
    ~CDevicePort() override;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    // A packet size larger than the host adapter's MTU is no failure (the camera may send IP
    // fragments), but a camera on a link of larger frames sends packets the adapter drops: the
    // calling thread's last error and the debug output say so.
    void WarnWhenLargerThanAdapter(uint32_t packetSize) const;
    void GetURL(char* pURL, size_t* piSize) override;
    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    // Firmware upgrade. Entering needs write access; the camera is found again by a limited
    // broadcast on the port's adapter, and the port continues over a new control channel.
    static constexpr uint64_t MAX_UPGRADE_INTERVAL_MS = 60000;
    static constexpr uint32_t MAX_UPGRADE_ATTEMPTS = 50;
    void EnterUpgradeMode(uint64_t intervalMs, uint32_t attempts);
    // Erases the flash range in blocks, then writes the image: the tail first, then the head
    // (whole != 0: one piece). alternate != 0 uses the alternate control register.
    void WriteUpgradeFile(uint64_t address, const void* pBuffer, size_t* piSize, uint64_t eraseBlockLength,
                          uint64_t headLength, int32_t whole, int32_t alternate);
    void LeaveUpgradeMode();

    // NumberOfStreamChannels, straight from the channel (no offline check).
    virtual uint32_t GetNumStreamChannels();

    bool HasWriteAccess() const { return m_accessFlags == 3 || m_accessFlags == 4; }
    bool IsOffline() const { return m_offline; }
    // The heartbeat's tick period in ms (0 without write access).
    uint32_t GetHeartbeatPeriod() const { return m_heartbeatPeriod; }
    uint32_t GetCommandRetryCount() const;
    void SetCommandRetryCount(uint32_t count);
    uint32_t GetCommandTimeout() const;
    void SetCommandTimeout(uint32_t timeoutMs);

private:
    void __ReleaseResource();
    void __InitHeartbeatTimeout();
    void __CreateHbThread();
    void __DestroyHbThread();
    static void __HbTimerProc(void* port);
    void __CheckCCP();
    void __InitURLCount();
    std::string __GetURLByIndex(uint32_t index);
    const CURLParser& __GetURLParser(uint32_t index);
    void __ReadLUTLength(void* pBuffer, size_t* piSize);
    void __ReadLUT(void* pBuffer, size_t* piSize);
    void __WriteLUT(const void* pBuffer, size_t* piSize);
    const CLutInfo& __GetLutInfo();
    void __GetColorCorrectParam(void* pBuffer, size_t* piSize);
    void __ProcAfterWriteReg(uint64_t address, const void* pBuffer, const size_t* piSize);
    void __ReadRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    void __WriteRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    // Runs one access; a final time-out sets the offline state, and the size survives only a
    // status the camera answered.
    template <typename Access>
    void __Guarded(const char* function, size_t* piSize, Access&& access);
    void __CommonReadData(uint64_t address, void* pBuffer, size_t* piSize);
    void __CommonWriteData(uint64_t address, const void* pBuffer, size_t* piSize);
    // A read-only open holds no control: the camera would take any write, so the port refuses it.
    void __RefuseWriteWhenReadOnly(size_t* piDone) const;
    void __SetOffline();
    void __ReplaceChannel(uint32_t deviceAddress);
    std::unique_ptr<CDeviceInfo> __FindDeviceByMAC();
    void __WriteUpgradeWord(uint64_t address, uint32_t value);
    void __SetUpgradeMode(uint32_t value);
    void __SetUpgradeControl(uint32_t value, int32_t alternate);
    void __ResetUpgradeControl(int32_t alternate);
    void __EraseFlash(uint32_t start, uint64_t length, uint64_t eraseBlockLength);

    CDevice* m_device;
    uint32_t m_hostAddress;
    // Shared by every user of the channel, taken alone by the one that replaces it.
    mutable std::shared_mutex m_channelLock;
    CGVCPCtrlPort* m_channel = nullptr;
    CFeature* m_feature = nullptr;
    ITimer* m_heartbeat = nullptr;
    std::atomic<uint32_t> m_heartbeatPeriod{0};
    std::atomic<bool> m_offline{false};
    uint32_t m_accessFlags;
    uint32_t m_heldCCP = 0;
    CDeviceEventOffline* m_offlineEvent = nullptr;
    uint32_t m_urlCount = 1;
    // Guards the objects made on first use: URL parsers, LUT description, colour block.
    std::mutex m_lazyLock;
    std::unique_ptr<CURLParser> m_urlParsers[2];
    std::unique_ptr<CLutInfo> m_lutInfo;
    CColorCorrectParamManager m_colorManager;
};

}  // namespace Client
}  // namespace GenICam
