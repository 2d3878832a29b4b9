// A camera listed by an interface, as callers hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventCallback.h"
#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/GcObject.h"
#include "TLClassMain/OpenDeviceOptions.h"

namespace GenApi {
class CNodeMapRef;
}
class IDataStream;
class IInterface;

class IDevice : public CGcObject {
public:
    using CGcObject::CGcObject;
    virtual void SetOpenOptions(const IOpenDeviceOptions& options) = 0;
    virtual IOpenDeviceOptions* GetOpenOptions() = 0;
    virtual void DoOpenDevice(int32_t accessMode) = 0;
    virtual void DoCloseDevice() = 0;
    virtual bool IsOpen() const = 0;
    virtual DEVICE_MODULE_INFO GetDeviceInfo() const = 0;
    virtual COMMON_DEVICE_INFO GetCommonDeviceInfo() const = 0;
    virtual std::vector<std::shared_ptr<IDataStream>> GetDataStreams() const = 0;
    // The first of GetDataStreams without building the list (null when there is none): callers
    // that reach the stream once per frame allocate nothing.
    virtual std::shared_ptr<IDataStream> GetFirstDataStream() const = 0;
    virtual std::shared_ptr<IInterface> GetParentInterface() const = 0;
    virtual IFeatureControl* GetRemoteFeatureControl() const = 0;
    virtual GenApi::CNodeMapRef* GetRemoteNodeMap() const = 0;
    virtual std::string GetRemoteXMLText() const = 0;
    virtual int32_t GetAccessMode() const = 0;
    // The handle of the registration: a stored clone, or an equal callback stored before.
    virtual IDeviceOfflineCallback* RegisterDeviceOfflineCallback(IDeviceOfflineCallback& callback) = 0;
    virtual void UnregisterDeviceOfflineCallback(IDeviceOfflineCallback* handle) = 0;
    virtual bool IsOffline() const = 0;
    // A loss the caller found, for a producer that raises no loss event: the device is marked
    // offline and its callbacks are called on the calling thread, once, as the event would.
    virtual void ReportOffline() = 0;
    // Offline, or the remote port fails a read the way a lost camera's does (GC_ERR_IO, -10000), or
    // fails otherwise while the interface, asked afresh, no longer lists a camera that reports no
    // loss event: an unplugged or switched-off camera behind a handle that still holds the device.
    virtual bool HasCameraLeft() const = 0;
    virtual uint64_t GetEventNumInQueue() = 0;
    virtual void FlushRemoteDeviceEvent() = 0;
    // Ends the delivery of camera events until the next open: the event being delivered finishes,
    // queued ones are dropped. A close does it first.
    virtual void StopRemoteDeviceEvent() = 0;
    virtual PORT_HANDLE GetRemotePortHandle() const = 0;
    virtual const CGenTLLib* GetTLLib() const = 0;
    // 0 when no such thread runs; callers use them to refuse closing from inside a callback.
    virtual uint32_t GetRemoteDeviceEventThreadId() const = 0;
    virtual uint32_t GetDeviceOfflineEventThreadId() const = 0;
    virtual void UpdateDeviceInfo(const DEVICE_MODULE_INFO& info) = 0;
    // The producer's stream IDs read at the last open, in index order; empty while closed.
    virtual std::vector<std::string> GetDataStreamIDs() const = 0;
};
