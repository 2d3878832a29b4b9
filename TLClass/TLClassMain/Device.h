// The client's handle on one camera: opens it through its interface with both node maps, its
// stream list and its event watchers, each step undone when a later one fails.
#pragma once

#include <functional>

#include "TLClassEvent/DeviceOfflineEvent.h"
#include "TLClassEvent/RemoteDeviceEvent.h"
#include "TLClassMain/IDevice.h"

class CDevice;

// Makes the stream object for one stream ID of an opening device; a CDataStream unless another
// maker is installed.
typedef std::function<std::shared_ptr<IDataStream>(const CGenTLLib* lib, const std::shared_ptr<IDevice>& device,
                                                   DEV_HANDLE handle, const std::string& streamID)>
    CDataStreamCreator;

// Two locks split the state: m_DeviceLock covers open and close, m_InfoLock the info records and
// stream IDs, so the info getters need not wait for a long open or close to end.
class CDevice : public IDevice {
public:
    CDevice(const CGenTLLib* lib, const std::shared_ptr<IInterface>& parent, IF_HANDLE interfaceHandle,
            const DEVICE_MODULE_INFO& info, const COMMON_DEVICE_INFO& commonInfo);
    // Calls no DevClose: closing an opened device at the producer is left to DoCloseDevice.
    ~CDevice() override = default;

    // Copies the two switches, which are read while opening; a change made on an open device
    // counts from its next open.
    void SetOpenOptions(const IOpenDeviceOptions& options) override;
    IOpenDeviceOptions* GetOpenOptions() override { return &m_Options; }
    void DoOpenDevice(int32_t accessMode) override;
    void DoCloseDevice() override;
    bool IsOpen() const override { return m_Open; }
    DEVICE_MODULE_INFO GetDeviceInfo() const override;
    COMMON_DEVICE_INFO GetCommonDeviceInfo() const override;
    std::vector<std::shared_ptr<IDataStream>> GetDataStreams() const override;
    std::shared_ptr<IDataStream> GetFirstDataStream() const override;
    std::shared_ptr<IInterface> GetParentInterface() const override { return m_Parent; }
    // Owned by the device and null until an open has completed. DoCloseDevice destroys the object,
    // so the pointer must not be kept beyond the close.
    IFeatureControl* GetRemoteFeatureControl() const override { return m_RemoteFeatureControl.get(); }
    GenApi::CNodeMapRef* GetRemoteNodeMap() const override { return m_RemoteXML.GetNodeMap(); }
    std::string GetRemoteXMLText() const override { return m_RemoteXML.GetXMLText(); }
    // Meaningful only while the device is open, as the close leaves the last mode in place.
    int32_t GetAccessMode() const override { return m_AccessMode; }
    IDeviceOfflineCallback* RegisterDeviceOfflineCallback(IDeviceOfflineCallback& callback) override;
    void UnregisterDeviceOfflineCallback(IDeviceOfflineCallback* handle) override;
    bool IsOffline() const override { return m_OfflineEvent.IsOffline(); }
    void ReportOffline() override { m_OfflineEvent.ReportOffline(); }
    bool HasCameraLeft() const override;
    uint64_t GetEventNumInQueue() override { return m_RemoteEvent.GetEventNumInQueue(); }
    void FlushRemoteDeviceEvent() override { m_RemoteEvent.FlushRemoteDeviceEvent(); }
    void StopRemoteDeviceEvent() override;
    PORT_HANDLE GetRemotePortHandle() const override { return m_PortHandle; }
    const CGenTLLib* GetTLLib() const override { return m_Lib; }
    uint32_t GetRemoteDeviceEventThreadId() const override { return m_RemoteEvent.GetThreadID(); }
    uint32_t GetDeviceOfflineEventThreadId() const override { return m_OfflineEvent.GetThreadID(); }
    void UpdateDeviceInfo(const DEVICE_MODULE_INFO& info) override;
    std::vector<std::string> GetDataStreamIDs() const override;

    // Process-wide: counts for devices that start listing their streams afterwards. An empty
    // function brings back CDataStream.
    static void SetDataStreamCreator(const CDataStreamCreator& creator);

    // IFOpenDevice, closed again with DevClose unless released.
    class CIFOpenDeviceAgency {
    public:
        CIFOpenDeviceAgency(const CGenTLLib& lib, IF_HANDLE interfaceHandle, const std::string& id, int32_t access);
        ~CIFOpenDeviceAgency();
        CIFOpenDeviceAgency(const CIFOpenDeviceAgency&) = delete;
        CIFOpenDeviceAgency& operator=(const CIFOpenDeviceAgency&) = delete;
        DEV_HANDLE GetHandle() const { return m_Handle; }
        // Gives up ownership: the returned handle is the caller's to close, and GetHandle returns
        // null from then on.
        DEV_HANDLE Release();

    private:
        const CGenTLLib& m_Lib;
        DEV_HANDLE m_Handle = nullptr;
    };

    // A handle the producer wrote before failing the open is closed again.
    class CCloseDeviceHandleAfterOpenFailure {
    public:
        CCloseDeviceHandleAfterOpenFailure(const CGenTLLib& lib, DEV_HANDLE& handle) : m_Lib(lib), m_Handle(handle) {}
        ~CCloseDeviceHandleAfterOpenFailure();
        CCloseDeviceHandleAfterOpenFailure(const CCloseDeviceHandleAfterOpenFailure&) = delete;
        CCloseDeviceHandleAfterOpenFailure& operator=(const CCloseDeviceHandleAfterOpenFailure&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        // Refers to the caller's variable, which must outlive this object; the destructor sets it
        // to null after closing.
        DEV_HANDLE& m_Handle;
    };

private:
    // The caller holds m_DeviceLock and has checked that the device is closed.
    void __OpenUnderLock(int32_t accessMode);
    PORT_HANDLE __GetRemotePort(DEV_HANDLE device);
    // Appends without clearing, so the child list and m_StreamIDs must be empty on entry, as they
    // are after __CloseDataStreams.
    void __UpdateDSList(DEV_HANDLE device);
    // Also the undo step of a failed open, when perhaps only some of the streams exist.
    void __CloseDataStreams();

    std::shared_ptr<IInterface> m_Parent;
    IF_HANDLE m_InterfaceHandle;
    DEV_HANDLE m_DeviceHandle = nullptr;
    // Set at the end of an open and null while closed, which HasCameraLeft relies on.
    PORT_HANDLE m_PortHandle = nullptr;
    // Its Common and Special pointers are cleared after each assignment, so copies handed out
    // carry no attachments.
    DEVICE_MODULE_INFO m_DeviceInfo;
    COMMON_DEVICE_INFO m_CommonInfo;
    // Atomic because IsOpen reads it without taking m_DeviceLock.
    std::atomic<bool> m_Open{false};
    int32_t m_AccessMode = DEVICE_ACCESS_NONE;
    CXMLAnalyzer m_RemoteXML;
    // Built on the node map of m_RemoteXML and declared after it, so it is destroyed first.
    std::unique_ptr<IFeatureControl> m_RemoteFeatureControl;
    // After the node map they feed, so that their threads end before it goes.
    CDeviceOfflineEvent m_OfflineEvent;
    CRemoteDeviceEvent m_RemoteEvent;
    std::vector<std::string> m_StreamIDs;
    CCriticalSection m_DeviceLock;
    mutable CCriticalSection m_InfoLock;
    COpenDeviceOptions m_Options;
};
