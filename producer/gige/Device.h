// The GigE producer's device module behind DEV_HANDLE: one opened camera, its port, and its own
// registers (identity, command time-out and retries, stream enumeration).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "Module/LocalModule.h"

namespace GenICam {
namespace Client {

class CTL;
class CInterface;
class CDevicePort;
class CDeviceEventChannel;
class CDataStream;

class CDevice : public CLocalModule {
public:
    CDevice(CTL* system, CInterface* parent, const std::shared_ptr<CDeviceInfo>& record, uint32_t accessFlags);
    ~CDevice() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual bool IsSameID(const std::string& id);
    virtual std::shared_ptr<CDeviceInfo> GetDeviceInfo();

    void GetPort(PORT_HANDLE* phRemoteDevice);
    void GetNumDataStreams(uint32_t* piNumDataStreams);
    void GetDataStreamID(uint32_t iIndex, char* sDataStreamID, size_t* piSize);
    void OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream);
    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    CInterface* GetParentIF() const { return m_parent; }
    // A listed record from a changing update; the registers that can change follow it.
    void SetDeviceInfo(const std::shared_ptr<CDeviceInfo>& record);
    uint32_t GetDeviceMode();

    // The stream side: channel n's registers are SCPn = 0x0D00 + 0x40 n, SCPSn, SCDAn.
    void ReleaseDS(CDataStream* stream);
    uint32_t GetPacketSize(uint32_t channel);
    // Written only with write access: SCDAn, then SCPn (network order).
    void SetStreamDestination(uint32_t hostAddress, uint16_t hostPort, uint32_t channel);
    // SCPn, then SCDAn, to 0; write access only.
    void ClearStreamDestination(uint32_t channel);
    // The port has found the camera gone (heartbeat or lost control).
    bool IsOffline() const;
    // Ends every stream's frame waits once the camera is offline; any thread, any lock held but a stream's.
    void WakeStreamWaits();

private:
    static void __RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* context);
    void __FillRegisters();
    void __RefreshRecordRegisters();
    bool __IsDataStreamOpened(const std::string& id);
    void __WriteCameraWord(uint64_t address, uint32_t value);

    std::recursive_mutex m_deviceLock;
    CTL* m_system;
    CInterface* m_parent;
    std::unique_ptr<CDevicePort> m_port;
    // After the port: its listening thread ends before the port goes.
    std::unique_ptr<CDeviceEventChannel> m_events;
    std::shared_ptr<CDeviceInfo> m_record;
    std::mutex m_recordLock;
    uint32_t m_streamCount = 0;
    uint32_t m_accessFlags;
    std::vector<CDataStream*> m_streams;  // changed under m_deviceLock and m_streamsLock
    // Taken alone by the port's loss, which may come on a thread inside a port access: it must
    // not wait for m_deviceLock, whose holder may be waiting for that access.
    std::mutex m_streamsLock;
};

}  // namespace Client
}  // namespace GenICam
