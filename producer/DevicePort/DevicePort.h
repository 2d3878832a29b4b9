// The camera's own port (DevGetPort): every register access goes to the camera's control channel,
// except the colour-correction block, the cached register description and the user-name write.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ColorCorrection/ColorCorrectParamManager.h"
#include "Device/DeviceEndpoints.h"
#include "Module/AutoReleaseResource.h"
#include "Module/CommonBase.h"

namespace GenICam {
namespace U3V {
class CU3VCtrlPort;
}

namespace Client {

class CDevice;

// Entry of the camera's manifest table, as the camera stores it.
#pragma pack(push, 1)
struct MANIFEST_ENTRY {
    uint16_t fileVersionSubminor;
    uint8_t fileVersionMinor;
    uint8_t fileVersionMajor;
    uint8_t reserved0;
    uint8_t fileTypeBits;  // bits 2..7: 0 XML, 1 zip
    uint8_t schemaVersionMinor;
    uint8_t schemaVersionMajor;
    uint64_t registerAddress;
    uint64_t fileSize;
    uint8_t sha1[20];
    uint8_t reserved1[20];
};
#pragma pack(pop)
static_assert(sizeof(MANIFEST_ENTRY) == 64, "manifest entry layout");

constexpr uint64_t REG_COLOR_CORRECT_PARAM = 0x800058;

class CDevicePort : public ICommonBase {
public:
    CDevicePort(CDevice* parent, const U3V_ENDPOINTS& endpoints, bool bootstrap, int32_t accessMode);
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

    // The device module's open is done with its reads: later waits are the camera's own; throws
    // GC_ERR_TIMEOUT when the camera left one of the open's transactions unanswered.
    void EndOpen();

    // The transfer limits the control channel was built with (the firmware upgrade sizes its chunks by them).
    uint32_t GetMaxCommandTransferLength() const { return m_maxCommandLength; }
    uint32_t GetMaxAcknowledgeTransferLength() const { return m_maxAcknowledgeLength; }
    uint32_t GetMaxResponseTime() const { return m_maxResponseTime; }

    // Firmware upgrade, a vendor extension of this port.
    void EnterUpgradeMode(uint64_t waitMs, uint32_t attempts);
    void WriteUpgradeFile(uint64_t address, const void* pBuffer, size_t* pui32Size, uint64_t iOnceEraseLen);
    void LeaveUpgradeMode();

private:
    // Flash writes stay enabled only while a write runs, however it ends.
    class CAutoWriteEnableMode : public CAutoReleaseResource {
    public:
        explicit CAutoWriteEnableMode(CDevicePort* port);
        ~CAutoWriteEnableMode() override;

    private:
        CDevicePort* m_port;
    };

    void __WriteUpgradeRegister(uint64_t address, uint64_t value, unsigned width);
    static bool __IsPresent(const std::string& path);
    bool __TryReopen();
    void __EraseFlash(uint64_t address, uint64_t size, uint64_t eraseLength);
    void __WriteAndCompare(uint64_t address, const uint8_t* image, uint64_t size, uint8_t* readBack);
    uint64_t __UpgradePieceLength() const;
    void __CreateU3VCtrlPort(bool bootstrap);
    void __ReadManifest();
    template <typename T>
    void __ReadPatiently(uint64_t address, T& value);
    template <typename T>
    bool __TryRead(uint64_t address, T& value);
    bool __IsDescriptionAddress(uint64_t address) const;
    void __GetColorCorrectParam(void* pBuffer, size_t* piSize);
    void __ReadXML(void* pBuffer, size_t* piSize);
    std::vector<uint8_t> __ReadDescriptionFromCamera();
    static void __IsUserDefineNameValid(const void* pBuffer, size_t* piSize);
    std::string __BuildURL() const;

    std::shared_ptr<USB::CUSBAPI> m_usb;
    CDevice* m_parent;
    std::shared_ptr<U3V::CU3VCtrlPort> m_ctrlPort;
    int32_t m_accessMode;
    uint32_t m_maxCommandLength = 0;
    uint32_t m_maxAcknowledgeLength = 0;
    uint32_t m_maxResponseTime = 0;
    uint64_t m_manifestAddress = 0;
    uint64_t m_manifestCount = 0;
    MANIFEST_ENTRY m_entry{};
    bool m_entryValid = false;
    // Why entry 0 of the manifest could not be read; the URL count answers with it.
    std::exception_ptr m_manifestError;
    std::mutex m_colorLock;
    CColorCorrectParamManager m_colorManager;
};

// The device module builds its camera port through this.
CDevicePort* CreateDevicePort(CDevice* device, const U3V_ENDPOINTS& endpoints, bool bootstrap, int32_t accessMode);

}  // namespace Client
}  // namespace GenICam
