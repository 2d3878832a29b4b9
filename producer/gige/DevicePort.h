// The camera's own port behind the PORT_HANDLE of DevGetPort: register access over the control
// channel, taking control through CCP at creation and giving it back at destruction. A final
// time-out of the channel makes the port offline: from then on every access fails with -10000
// without traffic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Module/CommonBase.h"

namespace GenICam {
namespace Client {

class CDevice;
class CFeature;
class CGVCPCtrlPort;

class CDevicePort : public ICommonBase {
public:
    // Flags: 2 read-only, 3 control (CCP := 2), 4 exclusive (CCP := 1); others fail with -1003.
    CDevicePort(CDevice* device, uint32_t hostAddress, uint32_t deviceAddress, uint32_t accessFlags);
    ~CDevicePort() override;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void GetURL(char* pURL, size_t* piSize) override;
    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    // NumberOfStreamChannels, straight from the channel (no offline check).
    virtual uint32_t GetNumStreamChannels();

    bool HasWriteAccess() const { return m_accessFlags == 3 || m_accessFlags == 4; }
    bool IsOffline() const { return m_offline; }
    uint32_t GetCommandRetryCount() const;
    void SetCommandRetryCount(uint32_t count);
    uint32_t GetCommandTimeout() const;
    void SetCommandTimeout(uint32_t timeoutMs);

private:
    void __ReleaseResource();
    void __InitURLCount();
    std::string __GetURLByIndex(uint32_t index);
    // Runs one access; a final time-out sets the offline state, and the size survives only a
    // status the camera answered.
    template <typename Access>
    void __Guarded(const char* function, size_t* piSize, Access&& access);
    void __CommonReadData(uint64_t address, void* pBuffer, size_t* piSize);
    void __CommonWriteData(uint64_t address, const void* pBuffer, size_t* piSize);
    void __SetOffline() { m_offline = true; }

    CDevice* m_device;
    CGVCPCtrlPort* m_channel = nullptr;
    CFeature* m_feature = nullptr;
    std::atomic<bool> m_offline{false};
    uint32_t m_accessFlags;
    uint32_t m_heldCCP = 0;
    uint32_t m_urlCount = 1;
};

}  // namespace Client
}  // namespace GenICam
