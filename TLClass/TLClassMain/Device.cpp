/*
 * Opens and closes one camera through a GenTL producer and holds what exists only while it is
 * open. DoOpenDevice works through the device handle, the local node map, the remote port with its
 * node map, the event threads and the stream list, and installs the results once the last step has
 * succeeded. DoCloseDevice takes them down so that the users of the handle go before the handle
 * itself. One lock serialises open and close, a second guards the info records and stream IDs, and
 * a file-wide one guards the replaceable stream maker.
 */
#include "TLClassMain/Device.h"

#include <exception>
#include <mutex>

#include <boost/thread/locks.hpp>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassInfo/ModuleID.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/DataStream.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/ZvException.h"

namespace {

// A USB producer lists at once; a GigE camera is never asked (its producer reports the loss).
constexpr uint64_t kListTimeoutMs = 500;

std::mutex g_CreatorLock;

CDataStreamCreator& Creator() {
    static CDataStreamCreator creator;
    return creator;
}

std::shared_ptr<IDataStream> CreateDataStream(const CGenTLLib* lib, const std::shared_ptr<IDevice>& device,
                                              DEV_HANDLE handle, const std::string& streamID) {
    return std::make_shared<CDataStream>(lib, device, handle, streamID);
}

CDataStreamCreator GetCreator() {
    std::lock_guard<std::mutex> lock(g_CreatorLock);
    // Returns a copy, so the maker itself runs without g_CreatorLock held. An empty function,
    // whether never set or set on purpose, selects CreateDataStream.
    return Creator() ? Creator() : CDataStreamCreator(CreateDataStream);
}

}  // namespace

void CDevice::SetDataStreamCreator(const CDataStreamCreator& creator) {
    std::lock_guard<std::mutex> lock(g_CreatorLock);
    Creator() = creator;
}

CDevice::CIFOpenDeviceAgency::CIFOpenDeviceAgency(const CGenTLLib& lib, IF_HANDLE interfaceHandle,
                                                  const std::string& id, int32_t access)
    : m_Lib(lib) {
    DEV_HANDLE handle = nullptr;
    const GC_ERROR result = m_Lib.IFOpenDevice(interfaceHandle, id.c_str(), access, &handle);
    if (result != GC_ERR_SUCCESS) {
        // The constructor is about to throw, so its own destructor will not run and the closer
        // takes over. It acts during unwinding, after the macro has read the producer's last-error
        // text, so its DevClose cannot replace that text first.
        CCloseDeviceHandleAfterOpenFailure closer(m_Lib, handle);
        ZV_THROW_IF_FAILED(result, m_Lib, "CDevice::CIFOpenDeviceAgency::CIFOpenDeviceAgency");
    }
    m_Handle = handle;
}

CDevice::CIFOpenDeviceAgency::~CIFOpenDeviceAgency() {
    if (m_Handle) {
        ZV_LOG_IF_FAILED(m_Lib.DevClose(m_Handle), m_Lib, "CDevice::CIFOpenDeviceAgency::~CIFOpenDeviceAgency");
    }
}

DEV_HANDLE CDevice::CIFOpenDeviceAgency::Release() {
    DEV_HANDLE handle = m_Handle;
    m_Handle = nullptr;
    return handle;
}

CDevice::CCloseDeviceHandleAfterOpenFailure::~CCloseDeviceHandleAfterOpenFailure() {
    if (m_Armed && m_Handle) {
        ZV_LOG_IF_FAILED(m_Lib.DevClose(m_Handle), m_Lib,
                         "CDevice::CCloseDeviceHandleAfterOpenFailure::~CCloseDeviceHandleAfterOpenFailure");
        m_Handle = nullptr;
    }
}

CDevice::CDevice(const CGenTLLib* lib, const std::shared_ptr<IInterface>& parent, IF_HANDLE interfaceHandle,
                 const DEVICE_MODULE_INFO& info, const COMMON_DEVICE_INFO& commonInfo)
    : IDevice(lib),
      m_Parent(parent),
      m_InterfaceHandle(interfaceHandle),
      m_DeviceInfo(info),
      m_CommonInfo(commonInfo),
      m_RemoteXML(lib),
      m_OfflineEvent(lib),
      m_RemoteEvent(lib) {
    // __OpenUnderLock takes the list lock through m_Parent without a check, so a null parent is
    // refused here.
    if (!parent) {
        throw CInvalidParameterError("Failed to create device object.This is an unknown exception.", __FILE__,
                                     __LINE__, "CDevice::CDevice");
    }
    // The attachments point into the caller's record and may go before this copy does. The common
    // data is kept by value in m_CommonInfo instead.
    m_DeviceInfo.Common = nullptr;
    m_DeviceInfo.Special = nullptr;
}

void CDevice::SetOpenOptions(const IOpenDeviceOptions& options) {
    m_Options.SetRemoteDeviceEventOn(options.IsRemoteDeviceEventOn());
    m_Options.SetDeviceOfflineEventOn(options.IsDeviceOfflineEventOn());
}

DEVICE_MODULE_INFO CDevice::GetDeviceInfo() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_DeviceInfo;
}

COMMON_DEVICE_INFO CDevice::GetCommonDeviceInfo() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_CommonInfo;
}

void CDevice::UpdateDeviceInfo(const DEVICE_MODULE_INFO& info) {
    CCriticalSectionGuard guard(m_InfoLock);
    m_DeviceInfo = info;
    m_DeviceInfo.Common = nullptr;
    m_DeviceInfo.Special = nullptr;
    // Taken from the argument because the member's pointer has just been cleared. A record without
    // the attachment keeps the previous m_CommonInfo.
    if (info.Common) {
        m_CommonInfo = *info.Common;
    }
}

std::vector<std::shared_ptr<IDataStream>> CDevice::GetDataStreams() const { return _GetGcObjectList<IDataStream>(); }

std::shared_ptr<IDataStream> CDevice::GetFirstDataStream() const { return _GetFirstGcObject<IDataStream>(); }

std::vector<std::string> CDevice::GetDataStreamIDs() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_StreamIDs;
}

IDeviceOfflineCallback* CDevice::RegisterDeviceOfflineCallback(IDeviceOfflineCallback& callback) {
    return m_OfflineEvent.RegisterCallback(callback);
}

void CDevice::UnregisterDeviceOfflineCallback(IDeviceOfflineCallback* handle) {
    m_OfflineEvent.UnregisterCallback(handle);
}

// Goes from the cheapest evidence to the dearest: the recorded offline flag, a four-byte read
// whose value is discarded, then the parent's list. Without a port, as on a closed device, only
// the flag counts.
bool CDevice::HasCameraLeft() const {
    if (IsOffline()) {
        return true;
    }
    if (m_Lib == nullptr || m_PortHandle == nullptr) {
        return false;
    }
    uint32_t word = 0;
    size_t size = sizeof(word);
    const GC_ERROR result = m_Lib->GCReadPort(m_PortHandle, 0, &word, &size);
    if (result == GC_ERR_SUCCESS) {
        return false;
    }
    if (result == GC_ERR_IO || result == GC_ERR_DEVICE_OFFLINE) {
        return true;
    }
    // A producer with no loss event and no code of its own for it (USB2 answers -1001): its list tells.
    return GetDeviceOfflineEventThreadId() == 0 && m_Parent && !m_Parent->ListsDevice(GetDeviceInfo().ID, kListTimeoutMs);
}

void CDevice::DoOpenDevice(int32_t accessMode) {
    CCriticalSectionGuard guard(m_DeviceLock);
    // Opening again in the same mode does nothing, not even apply changed options; another mode
    // throws and leaves the open device as it was.
    if (m_Open) {
        if (accessMode != m_AccessMode) {
            throw CInvalidAccessError("The device has already been opened", __FILE__, __LINE__,
                                      "CDevice::DoOpenDevice");
        }
        return;
    }
    __OpenUnderLock(accessMode);
}

// Each step has its guard; on a failure they run in reverse order and the device stays closed.
void CDevice::__OpenUnderLock(int32_t accessMode) {
    // Declared first and so destroyed last: on a failure DevClose comes after the node maps,
    // threads and streams have let go of the handle.
    CIFOpenDeviceAgency device(*m_Lib, m_InterfaceHandle, GetDeviceInfo().ID, accessMode);
    CUndoGuard localGuard([this] { m_ModuleXML.Reset(); });
    m_ModuleXML.LoadXMLFromPortHandle(device.GetHandle());
    std::unique_ptr<IFeatureControl> local(new CFeatureControl(m_ModuleXML.GetNodeMap()));
    const PORT_HANDLE port = __GetRemotePort(device.GetHandle());
    CUndoGuard remoteGuard([this] { m_RemoteXML.Reset(); });
    m_RemoteXML.LoadXMLFromPortHandle(port, accessMode == DEVICE_ACCESS_READONLY ? GenApi::RO : GenApi::RW);
    auto* remoteControl = new CFeatureControl(m_RemoteXML.GetNodeMap());
    std::unique_ptr<IFeatureControl> remote(remoteControl);
    // Armed before the start, so that a start that throws is stopped too. It also runs with the
    // option off, when no thread was started.
    CUndoGuard offlineGuard([this] { m_OfflineEvent.StopGetDeviceOfflineEventThread(); });
    if (m_Options.IsDeviceOfflineEventOn()) {
        m_OfflineEvent.StartGetDeviceOfflineEventThread(port);
    }
    CUndoGuard remoteEventGuard([this] { m_RemoteEvent.StopGetRemoteDeviceEventThread(); });
    if (m_Options.IsRemoteDeviceEventOn()) {
        m_RemoteEvent.StartGetRemoteDeviceEventThread(device.GetHandle(), m_RemoteXML.GetNodeMap(),
                                                      remoteControl->GetCallbackLock());
    }
    // Held shared until the function returns: opens of several devices do not exclude each other,
    // but an exclusive holder waits while the streams are listed or, on a failure, closed again.
    boost::shared_lock<boost::shared_mutex> listLock(m_Parent->GetDeviceListLock());
    CUndoGuard streamGuard([this] { __CloseDataStreams(); });
    __UpdateDSList(device.GetHandle());

    // No guard is disarmed before the last step that can fail. The rest only moves pointers and
    // stores values, with m_Open last, so that IsOpen, which takes no lock, never reports true
    // before the handles are in place.
    streamGuard.Release();
    remoteEventGuard.Release();
    offlineGuard.Release();
    remoteGuard.Release();
    localGuard.Release();
    m_RemoteFeatureControl = std::move(remote);
    _InstallFeatureControl(std::move(local));
    m_DeviceHandle = device.Release();
    m_PortHandle = port;
    m_AccessMode = accessMode;
    m_Open = true;
}

PORT_HANDLE CDevice::__GetRemotePort(DEV_HANDLE device) {
    PORT_HANDLE port = nullptr;
    ZV_THROW_IF_FAILED(m_Lib->DevGetPort(device, &port), *m_Lib, "CDevice::DoOpenDevice");
    return port;
}

void CDevice::__UpdateDSList(DEV_HANDLE device) {
    uint32_t count = 0;
    ZV_THROW_IF_FAILED(m_Lib->DevGetNumDataStreams(device, &count), *m_Lib, "CDevice::__UpdateDSList");
    // Fetched once, so that all streams of this open come from the same maker even if another is
    // installed meanwhile.
    const CDataStreamCreator creator = GetCreator();
    const std::shared_ptr<IDevice> self = std::static_pointer_cast<IDevice>(shared_from_this());
    for (uint32_t index = 0; index < count; ++index) {
        const std::string id = CDataStreamID(device, index, *m_Lib).GetID();
        {
            CCriticalSectionGuard guard(m_InfoLock);
            m_StreamIDs.push_back(id);
        }
        _AppendGcObject(creator(m_Lib, self, device, id));
    }
}

void CDevice::__CloseDataStreams() {
    // Works on a copy of the list, so the object lock is not held while streams stop. An exception
    // from one stream is logged and the next one still gets its turn.
    for (const std::shared_ptr<IDataStream>& stream : GetDataStreams()) {
        try {
            stream->DoStopAcquisition();
            stream->DoCloseDataStream();
        } catch (const std::exception& error) {
            CLogger::GetInstance().Write(error.what());
        }
    }
    _ClearGcObjectList();
    CCriticalSectionGuard guard(m_InfoLock);
    m_StreamIDs.clear();
}

// Events still queued are not delivered: the close waits only for the one being delivered. The
// callbacks go first, as the stop detaches the event features, which runs their callbacks once more.
void CDevice::StopRemoteDeviceEvent() {
    if (m_RemoteFeatureControl) {
        m_RemoteFeatureControl->UnregisterAllFeatureCallbacks();
    }
    m_RemoteEvent.StopGetRemoteDeviceEventThread();
}

void CDevice::DoCloseDevice() {
    CCriticalSectionGuard guard(m_DeviceLock);
    if (!m_Open) {
        return;
    }
    StopRemoteDeviceEvent();
    if (IFeatureControl* local = GetFeatureControl()) {
        local->UnregisterAllFeatureCallbacks();
    }
    m_OfflineEvent.UnregisterAllCallbacks();
    __CloseDataStreams();
    m_OfflineEvent.StopGetDeviceOfflineEventThread();
    // Clears the recorded loss, so that the next open does not begin as offline.
    m_OfflineEvent.ResetOffline();
    // The feature control was built on the remote node map, so it goes before the map does.
    m_RemoteFeatureControl.reset();
    m_RemoteXML.Reset();
    _ResetModule();
    // The last use of the handle. A failure is only logged, and the device still ends up closed.
    ZV_LOG_IF_FAILED(m_Lib->DevClose(m_DeviceHandle), *m_Lib, "CDevice::DoCloseDevice");
    m_Open = false;
    m_DeviceHandle = nullptr;
    m_PortHandle = nullptr;
}
