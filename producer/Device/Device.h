// The device module behind DEV_HANDLE: opening it takes the camera's endpoints, reads its init
// register and bootstrap values, and builds the camera port; it serves its own registers too.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceEndpoints.h"
#include "U3V/DeviceInfo.h"
#include "Module/AutoReleaseResource.h"
#include "Module/LocalModule.h"
#include "ProcessFlag.h"

namespace GenICam {
namespace Client {

class CTL;
class CInterface;
class CDevicePort;
class CDataStream;
class CDeviceEventRemote;
class CU3VEventPort;

class CDevice : public CLocalModule {
public:
    CDevice(CTL* parentTL, CInterface* parentIF, const std::shared_ptr<CDeviceInfo>& info, int32_t accessFlags,
            const std::shared_ptr<USB::CUSBAPI>& usb);
    ~CDevice() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual bool IsSameID(const std::string& id);
    virtual bool IsSamePath(const std::string& path);
    virtual std::shared_ptr<CDeviceInfo> GetDeviceInfo();

    void GetPort(PORT_HANDLE* pPort);
    void GetNumDataStreams(uint32_t* piNumStreams);
    void GetDataStreamID(uint32_t iIndex, char* sID, size_t* piSize);
    void OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream);
    // The open stream at that position, in order of opening, or null past the end.
    virtual CDataStream* GetDataStream(size_t position);
    virtual void ReleaseDS(uint32_t streamIndex);
    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    void SetDeviceInfo(const std::shared_ptr<CDeviceInfo>& info);
    bool IsInited() const { return m_inited; }
    uint32_t GetInitRegister() const { return m_initRegister; }
    CTL* GetParentTL() const { return m_parentTL; }
    CInterface* GetParentIF() const { return m_parentIF; }
    const U3V_BOOTSTRAP_INFO& GetBootstrapInfo() const { return m_bootstrap; }
    // Stops the camera's event channel, if it has one; before a firmware upgrade.
    void StopEventChannel();

private:
    // Holds the process flag until the open has succeeded.
    class CAutoCreateProcessFlag : public CAutoReleaseResource {
    public:
        CAutoCreateProcessFlag(CProcessFlag* flag, const std::string& name, ZvOS::FLAG_SCOPE scope);
        ~CAutoCreateProcessFlag() override;

    private:
        CProcessFlag* m_flag;
    };

    static void __RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* context);
    std::string __ProcessFlagName() const;
    U3V_ENDPOINTS __TakeEndpoints();
    void __ReadBootstrap(bool superSpeed);
    void __StartEventChannel(const U3V_ENDPOINTS& endpoints);
    void __ClearVendorInit();
    void __FillRegisters();
    void __SetTextRegister(uint64_t address, size_t size, const std::string& text);
    void __CloseDataStreams();
    bool __IsDataStreamOpen(const std::string& id);

    std::recursive_mutex m_deviceLock;
    CTL* m_parentTL;
    CInterface* m_parentIF;
    std::shared_ptr<CDevicePort> m_port;
    // Both empty when the camera has no event channel.
    std::shared_ptr<CU3VEventPort> m_eventPort;
    std::shared_ptr<CDeviceEventRemote> m_remoteEvent;
    std::shared_ptr<CDeviceInfo> m_info;
    std::vector<std::string> m_streamIDs;
    // Owned: streams still open when the device closes are deleted then.
    std::vector<CDataStream*> m_dataStreams;
    int32_t m_accessFlags;
    std::shared_ptr<USB::CUSBAPI> m_usb;
    std::shared_ptr<CProcessFlag> m_processFlag;
    bool m_inited = false;
    uint32_t m_initRegister = 0;
    U3V_BOOTSTRAP_INFO m_bootstrap;
};

}  // namespace Client
}  // namespace GenICam
