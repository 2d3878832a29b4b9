// Features by identifier, feature callbacks and the camera's event queue.
#include "DeviceManager.h"

#include "ZvCallback.h"

#include "TLClassMain/IInterface.h"
#include "TLClassMain/ITL.h"
#include "TLClassMain/ZvException.h"

#include <cstring>

namespace
{
// Maps the level encoded in a feature identifier to the object whose features it addresses: the
// camera, the transport layer, the interface, the host-side device or the data stream. The caller
// borrows the pointer and must not delete it.
IFeatureControl* LevelFeatureControl(const IDevice& device, uint32_t level)
{
    switch (level) {
    case ZV_FEATURE_LEVEL_REMOTE_DEV:
        return device.GetRemoteFeatureControl();
    case ZV_FEATURE_LEVEL_TL:
        return device.GetParentInterface()->GetTL()->GetFeatureControl();
    case ZV_FEATURE_LEVEL_IF:
        return device.GetParentInterface()->GetFeatureControl();
    case ZV_FEATURE_LEVEL_DEV:
        return device.GetFeatureControl();
    case ZV_FEATURE_LEVEL_DS:
        // Stream features belong to the first stream, the one acquisition uses. On a device
        // without streams, at(0) throws std::out_of_range instead of yielding a null pointer.
        return device.GetDataStreams().at(0)->GetFeatureControl();
    default:
        throw CUnexpectedError("UnKnown Feature Level", __FILE__, __LINE__, "CDeviceManager::GetFeatureControl");
    }
}
}

CFeatureControl& CDeviceManager::GetFeatureControl(const CZvDeviceInfo& handle, ZV_FEATURE_ID featureID) const
{
    // This copy keeps the device alive for the lookup only. The returned reference outlives it, so
    // the caller has to hold the handle, normally through its DEVICE_LEASE, for as long as it uses
    // the control.
    const std::shared_ptr<IDevice> device = handle.device;
    // dynamic_cast turns a null pointer into null, so a level without a feature control and one of
    // another class both end in the exception below.
    auto* control = dynamic_cast<CFeatureControl*>(LevelFeatureControl(*device, ZV_FEATURE_LEVEL_OF(featureID)));
    if (!control)
        throw CUnexpectedError("dynamic_cast CFeatureControl failed", __FILE__, __LINE__,
                               "CDeviceManager::GetFeatureControl");
    return *control;
}

// Only camera-level features are refused while the camera is offline; identifiers of the other
// four levels pass without a look at the camera's state.
void CDeviceManager::CheckCameraOnline(const CZvDeviceInfo& handle, ZV_FEATURE_ID featureID, const SOURCE_POINT& where)
{
    if (ZV_FEATURE_LEVEL_OF(featureID) == ZV_FEATURE_LEVEL_REMOTE_DEV)
        CheckCameraOnline(handle, where);
}

void CDeviceManager::CheckCameraOnline(const CZvDeviceInfo& handle, const SOURCE_POINT& where)
{
    if (handle.device->IsOffline())
        throw CDeviceOfflineError("Device offline.", where.file, where.line, where.method);
}

// With needed = 12, a NULL data stores 12 and returns false, a size of 8 throws and stays 8, and a
// size of 12 or 20 returns true. In that last case the caller stores the final size after copying.
// The size pointer is dereferenced on every path, so it must be checked for NULL first.
bool CDeviceManager::CheckBufferSize(const void* data, size_t* size, size_t needed, const char* text,
                                     const SOURCE_POINT& where)
{
    if (!data) {
        *size = needed;
        return false;
    }
    if (*size < needed)
        throw CNeedMoreBufferError(text, where.file, where.line, where.method);
    return true;
}

void CDeviceManager::GetFeatureName(ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, char* name, size_t* size)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::GetFeatureName");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(size, where);
    const std::string featureName = LookUpFeatureName(featureID, where);
    // The extra byte is the terminating zero: "Width" needs 6. The memcpy below copies it along
    // with the name, and the size handed back counts it too.
    const size_t needed = featureName.size() + 1;
    if (CheckBufferSize(name, size, needed, "Need more buffer to get feature name", where)) {
        std::memcpy(name, featureName.c_str(), needed);
        *size = needed;
    }
}

void CDeviceManager::UpdateDeviceUserID(CZvDeviceInfo& handle, const std::string& userID)
{
    // The user ID is kept both in the open handle and in the factory, there under the device ID.
    // Updating just one would leave the two disagreeing.
    handle.SetUserID(userID);
    m_factory.SetDeviceUserID(handle.deviceID, userID);
}

// ------------------------------------------------------------ feature callbacks

void CDeviceManager::RegisterFeatureCallback(ZV_DEV_HANDLE handle, void* userData, ZV_FEATURE_CALLBACK function,
                                             ZV_FEATURE_ID featureID, ZV_FEATURE_CALLBACK_HANDLE* registration)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::RegisterFeatureCallback");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    const std::string name = LookUpFeatureName(featureID, where);
    CheckNullPointer(reinterpret_cast<const void*>(function), where);
    CheckNullPointer(registration, where);
    // The thread check comes before the registration, so a refused call leaves nothing behind to
    // undo.
    __CheckNotOnThread(device.handle->device->GetRemoteDeviceEventThreadId(),
                       "Can't register feature event callback in callback", where.method);
    CZvFeatureCallback callback(userData, function, featureID);
    IFeatureCallbackHandle* registered =
        GetFeatureControl(*device.handle, featureID).RegisterFeatureCallback(name, &callback);
    // Recorded once the control has accepted the callback; UnregisterFeatureCallback honours only
    // handles recorded this way. The caller's variable is written last, so an exception leaves it
    // unchanged.
    device.handle->AddRegistration(CZvDeviceInfo::FEATURE_REGISTRATION, registered);
    *registration = registered;
}

void CDeviceManager::UnregisterFeatureCallback(ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID,
                                               ZV_FEATURE_CALLBACK_HANDLE registration)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::UnregisterFeatureCallback");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    // The caller's handle is looked up among the recorded registrations before it is cast and
    // passed to the feature control, so an unknown or already removed one stops here.
    if (!registration || !m_factory.HasRegistration(CZvDeviceInfo::FEATURE_REGISTRATION, registration))
        throw CInvalidHandleError("Invalid feature callback handle", __FILE__, __LINE__,
                                  "CDeviceManager::VerifyFeatureCallbackHandle");
    const std::string name = LookUpFeatureName(featureID, where);
    __CheckNotOnThread(device.handle->device->GetRemoteDeviceEventThreadId(),
                       "Can't unregister feature event callback in callback", where.method);
    CFeatureControl& control = GetFeatureControl(*device.handle, featureID);
    auto* registered = static_cast<IFeatureCallbackHandle*>(registration);
    // A handle registered for one feature but passed with another's identifier is refused here.
    // This must precede RemoveRegistration: the other way round, a wrong identifier would drop the
    // record while the callback stayed registered, and no later call could unregister it.
    if (!control.HasFeatureCallbackHandle(name, registered))
        throw CInvalidParameterError("Invalid Feature ID", where.file, where.line, where.method);
    // Of two threads unregistering one handle at once, one removes it; the other finds it gone.
    if (!device.handle->RemoveRegistration(CZvDeviceInfo::FEATURE_REGISTRATION, registration))
        throw CInvalidHandleError("Invalid feature callback handle", __FILE__, __LINE__,
                                  "CDeviceManager::VerifyFeatureCallbackHandle");
    // Reached only by the thread that took the record out above, so one registration is not
    // released twice.
    control.UnregisterFeatureCallback(registered);
}

// ------------------------------------------------------------ camera events

void CDeviceManager::FlushEvent(ZV_DEV_HANDLE handle)
{
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, ZV_SOURCE_POINT("CDeviceManager::FlushEvent"));
    device.handle->device->FlushRemoteDeviceEvent();
}

void CDeviceManager::GetEventNumInQueue(ZV_DEV_HANDLE handle, uint32_t* count)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::GetEventNumInQueue");
    // The handle is checked before the out pointer, so a call with both wrong reports the handle.
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(count, where);
    *count = static_cast<uint32_t>(device.handle->device->GetEventNumInQueue());
}
