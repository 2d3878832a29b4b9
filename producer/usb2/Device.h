// The USB2 producer's device module behind DEV_HANDLE: one camera opened through the adapter,
// its port, and its own registers (identity and stream enumeration).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "DeviceInfo.h"
#include "Module/LocalModule.h"
#include "VirtualFG/VirtualFG.h"

namespace GenICam {
namespace Client {

class CTL;
class CInterface;
class CDevicePort;
class CDataStream;

class CDevice : public CLocalModule {
public:
    // Takes over one reference of the opened adapter device.
    CDevice(CTL* system, CInterface* parent, const std::shared_ptr<CDeviceInfo>& record,
            VirtualFG::IDevice* adapter, uint32_t accessFlags);
    ~CDevice() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual bool IsSameID(const std::string& id) const { return m_record->IsSameID(id); }
    virtual std::shared_ptr<CDeviceInfo> GetDeviceInfo() const { return m_record; }

    void GetNumDataStreams(uint32_t* piNumDataStreams);
    void GetPort(PORT_HANDLE* phRemoteDevice);
    void OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream);
    void GetDataStreamID(uint32_t iIndex, char* sDataStreamID, size_t* piSize);
    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    CInterface* GetParentIF() const { return m_parent; }

    // The open data stream of that index, or null.
    virtual CDataStream* GetDataStream(uint32_t iIndex);
    // Forgets the stream of that index; its own destructor calls it.
    virtual void ReleaseDS(uint32_t iIndex);

    VirtualFG::IDevice& Adapter() { return *m_adapter; }
    uint32_t AccessFlags() const { return m_accessFlags; }

private:
    static void __StreamSelectorHook(uint64_t address, uint32_t* pValue, void* context);

    CTL* m_system;
    CInterface* m_parent;
    std::shared_ptr<CDeviceInfo> m_record;
    VirtualFG::IDevice* m_adapter;
    std::shared_ptr<CDevicePort> m_port;
    uint32_t m_streamCount = 1;
    uint32_t m_accessFlags;
    std::mutex m_streamLock;
    CDataStream* m_stream = nullptr;  // the one stream, of index 0, while open
};

}  // namespace Client
}  // namespace GenICam
