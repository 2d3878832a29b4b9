// The viewer's only road to the cameras: one process-wide object acting on the object last
// selected in the device tree (transport layer, interface, device or data stream).
#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TLClassEvent/EventCallback.h"
#include "TLClassMain/GcObject.h"
#include "TLClassMain/ITL.h"
#include "ZorvinViewDeviceModule/FrameData.h"

class IDevice;
class IDataStream;
typedef std::shared_ptr<IDevice> CDevicePointer;
typedef std::shared_ptr<IDataStream> CDataStreamPointer;

// Called on the client library's device-offline thread with its own reference to the device.
typedef void (*DEVICE_OFFLINE_FUNCTION)(CDevicePointer device, void* user);

class CGcManager {
public:
    static CGcManager* GetInstance();

    bool Init(const std::vector<std::string>& producerNames, std::string& error);

    CGcObjectPointer GetCurrentGcObject() const;
    void SetCurrentGcObject(const CGcObjectPointer& object);
    // A selected data stream stands for its device; a selected device for its first stream.
    CDevicePointer GetCurrentDevice() const;
    CDataStreamPointer GetCurrentDataStream() const;

    // Each returns the devices that vanished since the last changed update, only when changed.
    std::vector<CDevicePointer> UpdateDeviceListOfGevTL(unsigned timeoutMs, bool& changed);
    std::vector<CDevicePointer> UpdateDeviceListOfGenericTL(unsigned timeoutMs, bool& changed);
    std::vector<CDevicePointer> UpdateDeviceList(unsigned timeoutMs, bool& changed);

    bool OpenDevice(int openMode, std::string& error);
    // Opens exactly this device, whatever the selection becomes meanwhile; a failed open
    // closes this device and no other.
    bool OpenDevice(const CDevicePointer& device, int openMode, std::string& error);
    void CloseDevice(std::vector<CDataStreamPointer>& closedStreams);
    void CloseAllDevices();

    bool RegisterDeviceOffline(DEVICE_OFFLINE_FUNCTION function, void* user, std::string& error);
    bool UnregisterDeviceOffline(std::string& error);

    bool ExportDeviceSettings(std::ostream& out, std::string& error);
    bool ImportDeviceSettings(std::istream& in, bool verify, std::vector<std::string>& loadErrors, std::string& error);

    bool StartAcquisition(NEW_FRAME_FUNCTION function, void* user, std::string& error);
    bool StopAcquisition(std::string& error);
    // Stops the stream acquisition of every stream of every listed device.
    static void StopStreamAcquisitionOf(const std::vector<CDevicePointer>& devices);

    // Every device of every producer, in transport-layer, interface and device order.
    static std::vector<CDevicePointer> CollectCurrentDevices();

    class CDeviceOfflineCallback : public IDeviceOfflineCallback {
    public:
        CDeviceOfflineCallback(DEVICE_OFFLINE_FUNCTION function, const CDevicePointer& device, void* user);
        ~CDeviceOfflineCallback() override = default;
        IEventCallback* Clone() const override;
        void OnDeviceOffline() override;
        // Never equal: every registration stays a registration of its own.
        bool IsEqual(const IDeviceOfflineCallback& other) const override;

    private:
        DEVICE_OFFLINE_FUNCTION m_Function;
        CDevicePointer m_Device;
        void* m_User;
    };

    class CNewBufferCallback : public INewBufferCallback {
    public:
        CNewBufferCallback(NEW_FRAME_FUNCTION function, void* user) : m_Function(function), m_User(user) {}
        ~CNewBufferCallback() override = default;
        IEventCallback* Clone() const override;
        void OnNewBuffer(const BUFFER_MODULE_INFO* info) override;

    private:
        NEW_FRAME_FUNCTION m_Function;
        void* m_User;
    };

private:
    CGcManager() = default;
    std::vector<CDevicePointer> __ReplaceDeviceList(bool changed);
    void __CloseDevice(const CDevicePointer& device, std::vector<CDataStreamPointer>& closedStreams);

    std::vector<CDevicePointer> m_DeviceList;
    std::unique_ptr<CGcObjectPointer> m_CurrentObject = std::make_unique<CGcObjectPointer>();
    IDeviceOfflineCallback* m_DeviceOfflineHandle = nullptr;
    mutable std::mutex m_CurrentObjectLock;
};
