// The exported functions: each runs its checks and work inside the one frame that turns
// errors into statuses and the calling thread's last error.
#include "ZvIAPI.h"

#include "DeviceManager.h"
#include "ZVIError.h"
#include "ZvApiFrame.h"

#include "TLClassMain/ZvException.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The frame of every function that needs the library initialised; the library stays open
// until the work returns.
template <typename TWork>
ZV_STATUS Initialised(TWork&& work) noexcept
{
    // Fetching the manager and checking its state happen inside the frame, so an exception from
    // either also becomes a status.
    return ZvApiFrame([&work] {
        CDeviceManager& manager = CDeviceManager::GetInstance();
        // The entry needs a name: an unnamed temporary would leave the gate at the end of this
        // statement, before the work runs. As a local it leaves after the work, whether that
        // returns or throws.
        const CUseGateEntry call = manager.CheckInit();
        work(manager);
    });
}

// One feature call after its checks: the feature control of the identifier's level and the name.
struct FEATURE_ACCESS {
    // name and where refer to locals of FeatureCall, so the work must not keep this struct or its
    // references after it returns.
    CFeatureControl& control;
    const std::string& name;
    const SOURCE_POINT& where;
    // For work that concerns the device as a whole and not one feature node: acquisition start and
    // stop, and the update of the stored user ID.
    CZvDeviceInfo& handle;
};

// Checks H, T, N and then P when the function has a pointer argument.
template <typename TWork>
ZV_STATUS FeatureCall(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, uint32_t type,
                      const void* const* pointer, TWork&& work)
{
    // The order of the checks decides which error a call with several bad arguments reports, so
    // moving one changes what the customer sees.
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT(method);
        // Must stay in scope until the work has returned, because the struct handed to the work
        // refers to *device.handle.
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(handle, where);
        manager.CheckFeatureType(featureID, type, where);
        const std::string name = manager.LookUpFeatureName(featureID, where);
        // pointer is the address of the argument, not the argument itself. A null pointer means
        // the function has no such argument and skips the check; a null *pointer means the caller
        // passed null and goes to the check.
        if (pointer)
            CDeviceManager::CheckNullPointer(*pointer, where);
        // A stop asks the camera itself, once the host side has stopped.
        if (featureID != ZV_FEATURE_AcquisitionStop)
            CDeviceManager::CheckCameraOnline(*device.handle, featureID, where);
        // The control is fetched only after the checks, so the work can use the name and the
        // caller's pointer without testing them again.
        work(FEATURE_ACCESS{manager.GetFeatureControl(*device.handle, featureID), name, where, *device.handle});
    });
}

template <typename TWork>
ZV_STATUS TypedFeature(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, uint32_t type,
                       const void* pointer, TWork&& work)
{
    // &pointer is the address of this function's own parameter. It stays valid because FeatureCall
    // runs the work before it returns and keeps nothing.
    return FeatureCall(method, handle, featureID, type, &pointer, std::forward<TWork>(work));
}

template <typename TWork>
ZV_STATUS TypedFeature(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, uint32_t type,
                       TWork&& work)
{
    // Five arguments choose this overload, six the one above. It serves setters that take a plain
    // value and commands; nullptr switches the pointer check off.
    return FeatureCall(method, handle, featureID, type, nullptr, std::forward<TWork>(work));
}

// Checks H, N and P of the access queries, which serve every type.
ZV_STATUS AccessQuery(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, bool* result,
                      bool (IFeatureControl::*query)(const std::string&))
{
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT(method);
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(handle, where);
        const std::string name = manager.LookUpFeatureName(featureID, where);
        // Tested after the identifier, so a call with an unknown identifier and a null result
        // reports the identifier.
        CDeviceManager::CheckNullPointer(result, where);
        CDeviceManager::CheckCameraOnline(*device.handle, featureID, where);
        // Taken as the interface because query points to a member of IFeatureControl. The caller's
        // result is written only when the query returns, so a failure leaves it as it was.
        IFeatureControl& control = manager.GetFeatureControl(*device.handle, featureID);
        *result = (control.*query)(name);
    });
}

// The first characters of a text in a fixed field, always zero-terminated as the header promises.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
    // Clearing the whole field supplies the terminator and leaves no old bytes behind a short
    // text.
    std::memset(field, 0, N);
    // Copies at most N - 1 bytes: with N = 8, a text of 10 characters gives its first 7 and
    // field[7] stays zero. A text of 3 is copied whole and followed by 5 zeros.
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}
}

// ------------------------------------------------------------ library and lists

ZV_STATUS ZVInitLib(void)
{
    // Uses the plain frame, since Initialised would demand the very state this call has to bring
    // about.
    return ZvApiFrame([] { CDeviceManager::GetInstance().InitLib(); });
}

ZV_STATUS ZVCloseLib(void)
{
    // Not run through Initialised: that would hold a gate entry on this thread during the close,
    // and a gate must not be closed by a thread that is inside it.
    return ZvApiFrame([] { CDeviceManager::GetInstance().CloseLib(); });
}

ZV_STATUS ZVUpdateDeviceList(uint32_t* pDeviceNum, uint32_t timeoutMs)
{
    // Capturing by reference works because the frame runs the lambda before this function returns.
    // Here and in the other functions that only forward, the arguments reach the manager exactly
    // as the caller gave them.
    return Initialised([&](CDeviceManager& manager) { manager.UpdateDeviceList(pDeviceNum, timeoutMs); });
}

ZV_STATUS ZVUpdateAllDeviceList(uint32_t* pDeviceNum, uint32_t timeoutMs)
{
    return Initialised([&](CDeviceManager& manager) { manager.UpdateAllDeviceList(pDeviceNum, timeoutMs); });
}

ZV_STATUS ZVGetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* pInfos, size_t* pSize)
{
    return Initialised([&](CDeviceManager& manager) { manager.GetAllDeviceBaseInfo(pInfos, pSize); });
}

ZV_STATUS ZVGetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* pInfo)
{
    return Initialised([&](CDeviceManager& manager) { manager.GetDeviceIPInfo(index, pInfo); });
}

ZV_STATUS ZVGetLastError(int32_t* pCode, char* pText, size_t* pSize)
{
    // Stays outside ZvApiFrame, where a reported failure would overwrite the record being read. A
    // caller whose buffer was too small can therefore call again with a larger one and still get
    // the same text.
    return CZVIError::GetLastError(pCode, pText, pSize);
}

// ------------------------------------------------------------ opening and closing

ZV_STATUS ZVOpenDeviceByIndex(uint32_t index, ZV_DEV_HANDLE* phDevice)
{
    return Initialised([&](CDeviceManager& manager) { manager.OpenDeviceByIndex(index, phDevice); });
}

ZV_STATUS ZVOpenDevice(const ZV_OPEN_PARAM* pParam, ZV_DEV_HANDLE* phDevice)
{
    return Initialised([&](CDeviceManager& manager) { manager.OpenDevice(pParam, phDevice); });
}

ZV_STATUS ZVCloseDevice(ZV_DEV_HANDLE hDevice)
{
    // Runs without the library entry that Initialised takes, so a test of the library's state is
    // not made here but left to CloseDevice.
    return ZvApiFrame([&] { CDeviceManager::GetInstance().CloseDevice(hDevice); });
}

// ------------------------------------------------------------ features

ZV_STATUS ZVIsImplemented(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pImplemented)
{
    // The result pointer is tested before the identifier here, unlike the other queries.
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT("ZVIsImplemented");
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(hDevice, where);
        // With a null pointer and an unknown identifier, the pointer is reported here, while
        // ZVIsReadable would report the identifier.
        CDeviceManager::CheckNullPointer(pImplemented, where);
        const std::string name = manager.LookUpFeatureName(featureID, where);
        CDeviceManager::CheckCameraOnline(*device.handle, featureID, where);
        *pImplemented = manager.GetFeatureControl(*device.handle, featureID).IsImplemented(name);
    });
}

ZV_STATUS ZVIsReadable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pReadable)
{
    // Only the query passed in differs from ZVIsWritable; the checks and their order are shared.
    return AccessQuery("ZVIsReadable", hDevice, featureID, pReadable, &IFeatureControl::IsReadable);
}

ZV_STATUS ZVIsWritable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pWritable)
{
    return AccessQuery("ZVIsWritable", hDevice, featureID, pWritable, &IFeatureControl::IsWritable);
}

ZV_STATUS ZVGetIntRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_INT_RANGE* pRange)
{
    return TypedFeature("ZVGetIntRange", hDevice, featureID, ZV_FEATURE_TYPE_INT, pRange, [&](const FEATURE_ACCESS& f) {
        // Read into a local first, so that an exception leaves the caller's range untouched and
        // not half filled.
        const INT_RANGE range = f.control.DoGetIntRange(f.name);
        pRange->min = range.Min;
        pRange->max = range.Max;
        pRange->inc = range.Inc;
    });
}

ZV_STATUS ZVGetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue)
{
    // When DoGetInt throws, the assignment never happens and *pValue keeps the caller's value. The
    // other single-value getters work the same way.
    return TypedFeature("ZVGetInt", hDevice, featureID, ZV_FEATURE_TYPE_INT, pValue,
                        [&](const FEATURE_ACCESS& f) { *pValue = f.control.DoGetInt(f.name); });
}

ZV_STATUS ZVSetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t value)
{
    // Done before the frame, so it takes effect even if a check fails later. After a success
    // without a hint, ZVGetLastError then gives "no error" and not an older failure. The getters
    // do not do this and leave the record alone when they succeed.
    CZVIError::ResetThreadError();
    return TypedFeature("ZVSetInt", hDevice, featureID, ZV_FEATURE_TYPE_INT,
                        [&](const FEATURE_ACCESS& f) { f.control.DoSetInt(f.name, value); });
}

ZV_STATUS ZVGetFloatRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_FLOAT_RANGE* pRange)
{
    return TypedFeature("ZVGetFloatRange", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT, pRange,
                        [&](const FEATURE_ACCESS& f) {
                            const FLOAT_RANGE range = f.control.DoGetFloatRange(f.name);
                            pRange->min = range.Min;
                            pRange->max = range.Max;
                            pRange->inc = range.Inc;
                            // A unit longer than the field is cut, not refused.
                            CopyField(pRange->szUnit, range.Unit);
                            // inc is filled in whatever this flag says, so a caller has to look at
                            // incValid before using inc.
                            pRange->incValid = range.IncValid;
                        });
}

ZV_STATUS ZVSetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double value)
{
    CZVIError::ResetThreadError();
    return TypedFeature("ZVSetFloat", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT,
                        [&](const FEATURE_ACCESS& f) { f.control.DoSetFloat(f.name, value); });
}

ZV_STATUS ZVGetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double* pValue)
{
    return TypedFeature("ZVGetFloat", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT, pValue,
                        [&](const FEATURE_ACCESS& f) { *pValue = f.control.DoGetFloat(f.name); });
}

ZV_STATUS ZVGetEnumEntryNums(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint32_t* pEntryNums)
{
    // Gives a number of entries, whereas ZVGetEnumDescription measures its buffer in bytes.
    return TypedFeature("ZVGetEnumEntryNums", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, pEntryNums,
                        [&](const FEATURE_ACCESS& f) { *pEntryNums = f.control.DoGetEnumEntryNums(f.name); });
}

// The reserved bytes of each entry are left as the caller had them.
ZV_STATUS ZVGetEnumDescription(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_ENUM_DESCRIPTION* pEntries,
                               size_t* pSize)
{
    // pSize, not pEntries, goes through the common null check; pEntries is left to
    // CheckBufferSize.
    return TypedFeature("ZVGetEnumDescription", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, pSize,
                        [&](const FEATURE_ACCESS& f) {
                            // The list is read anew on each call, so the size needed follows the
                            // present entries and not an earlier query.
                            std::vector<ENUM_DESCRIPTION> entries;
                            f.control.DoGetEnumDescription(f.name, entries);
                            // A size in bytes: 3 entries need 3 * sizeof(ZV_ENUM_DESCRIPTION).
                            const size_t needed = entries.size() * sizeof(ZV_ENUM_DESCRIPTION);
                            // A false result ends the work without an exception, so the call
                            // returns success although no entry was written.
                            if (!CDeviceManager::CheckBufferSize(pEntries, pSize, needed,
                                                                 "Need more buffer to get enum description", f.where))
                                return;
                            // The size check above covers each index used here. Afterwards *pSize
                            // holds the bytes filled, which can be less than the buffer offered.
                            for (size_t i = 0; i < entries.size(); ++i) {
                                pEntries[i].value = entries[i].Value;
                                CopyField(pEntries[i].szSymbolic, entries[i].Symbolic);
                            }
                            *pSize = needed;
                        });
}

ZV_STATUS ZVGetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue)
{
    return TypedFeature("ZVGetEnum", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, pValue,
                        [&](const FEATURE_ACCESS& f) { *pValue = f.control.DoGetEnum(f.name); });
}

ZV_STATUS ZVSetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t value)
{
    // Like the other setters, starts from a clean record so that a hint found afterwards comes
    // from this write.
    CZVIError::ResetThreadError();
    return TypedFeature("ZVSetEnum", hDevice, featureID, ZV_FEATURE_TYPE_ENUM,
                        [&](const FEATURE_ACCESS& f) { f.control.DoSetEnum(f.name, value); });
}

ZV_STATUS ZVSetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool value)
{
    CZVIError::ResetThreadError();
    return TypedFeature("ZVSetBool", hDevice, featureID, ZV_FEATURE_TYPE_BOOL,
                        [&](const FEATURE_ACCESS& f) { f.control.DoSetBool(f.name, value); });
}

ZV_STATUS ZVGetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pValue)
{
    return TypedFeature("ZVGetBool", hDevice, featureID, ZV_FEATURE_TYPE_BOOL, pValue,
                        [&](const FEATURE_ACCESS& f) { *pValue = f.control.DoGetBool(f.name); });
}

ZV_STATUS ZVGetStringLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    // Counts the terminator: "cam" gives 4 and an empty text gives 1. The text itself is read to
    // find this out.
    return TypedFeature("ZVGetStringLength", hDevice, featureID, ZV_FEATURE_TYPE_STRING, pLength,
                        [&](const FEATURE_ACCESS& f) { *pLength = f.control.DoGetString(f.name).size() + 1; });
}

ZV_STATUS ZVGetStringMaxLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    // The extra 1 is room for the terminator: a feature that allows 16 characters gives 17, a
    // buffer size that holds its longest text.
    return TypedFeature("ZVGetStringMaxLength", hDevice, featureID, ZV_FEATURE_TYPE_STRING, pLength,
                        [&](const FEATURE_ACCESS& f) {
                            *pLength = static_cast<size_t>(f.control.DoGetMaxStringLength(f.name)) + 1;
                        });
}

ZV_STATUS ZVGetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, char* pText, size_t* pSize)
{
    return TypedFeature("ZVGetString", hDevice, featureID, ZV_FEATURE_TYPE_STRING, pSize,
                        [&](const FEATURE_ACCESS& f) {
                            // Size and content come from this one read, so a value that changes on
                            // the device in between cannot make the copy longer than the size
                            // checked.
                            const std::string text = f.control.DoGetString(f.name);
                            const size_t needed = text.size() + 1;
                            if (!CDeviceManager::CheckBufferSize(pText, pSize, needed,
                                                                 "Need more buffer to get string", f.where))
                                return;
                            // Clears exactly the bytes needed, which puts the terminator in place:
                            // for "cam" 4 bytes are cleared and 3 copied over them. Bytes of a
                            // larger buffer beyond that are not touched.
                            std::memset(pText, 0, needed);
                            std::memcpy(pText, text.data(), text.size());
                            *pSize = needed;
                        });
}

ZV_STATUS ZVSetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const char* pText)
{
    CZVIError::ResetThreadError();
    // Passing pText here gets it checked for null before the work uses it twice.
    return TypedFeature("ZVSetString", hDevice, featureID, ZV_FEATURE_TYPE_STRING, pText,
                        [&](const FEATURE_ACCESS& f) {
                            // The device is written first. If that throws, the stored user ID is
                            // not updated and does not show a name the device refused.
                            f.control.DoSetString(f.name, pText);
                            if (featureID == ZV_FEATURE_DeviceUserID)
                                CDeviceManager::GetInstance().UpdateDeviceUserID(f.handle, pText);
                        });
}

ZV_STATUS ZVGetBufferLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    // No extra 1 as in the string functions, since raw bytes carry no terminator.
    return TypedFeature("ZVGetBufferLength", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, pLength,
                        [&](const FEATURE_ACCESS& f) {
                            *pLength = static_cast<size_t>(f.control.DoGetBufferLength(f.name));
                        });
}

ZV_STATUS ZVGetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint8_t* pData, size_t* pSize)
{
    return TypedFeature("ZVGetBuffer", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, pSize,
                        [&](const FEATURE_ACCESS& f) {
                            const size_t needed = static_cast<size_t>(f.control.DoGetBufferLength(f.name));
                            if (!CDeviceManager::CheckBufferSize(pData, pSize, needed,
                                                                 "Need more buffer to get buffer", f.where))
                                return;
                            // The length argument is read from *pSize, so setting that to needed
                            // has to wait until after this call.
                            f.control.DoGetBuffer(f.name, static_cast<int64_t>(*pSize), pData);
                            *pSize = needed;
                        });
}

ZV_STATUS ZVSetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const uint8_t* pData, size_t size)
{
    CZVIError::ResetThreadError();
    // The null check looks at pData whatever the size is, so a null pointer is not accepted as a
    // way to write 0 bytes.
    return TypedFeature("ZVSetBuffer", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, pData,
                        [&](const FEATURE_ACCESS& f) {
                            f.control.DoSetBuffer(f.name, static_cast<int64_t>(size), pData);
                        });
}

// Acquisition start and stop also set up and end the device's stream.
ZV_STATUS ZVSendCommand(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID)
{
    CZVIError::ResetThreadError();
    return TypedFeature("ZVSendCommand", hDevice, featureID, ZV_FEATURE_TYPE_COMMAND, [&](const FEATURE_ACCESS& f) {
        // FEATURE_ACCESS does not carry the manager, so it is fetched again; the library entry
        // taken by Initialised is still held.
        CDeviceManager& manager = CDeviceManager::GetInstance();
        // For these two the manager acts in place of DoSendCommand, as they need the whole handle
        // and not just the feature name. FeatureCall skips the online check for the stop, so
        // StopAcquisition can be reached with the camera offline.
        if (featureID == ZV_FEATURE_AcquisitionStart)
            manager.StartAcquisition(f.handle);
        else if (featureID == ZV_FEATURE_AcquisitionStop)
            manager.StopAcquisition(f.handle);
        else
            f.control.DoSendCommand(f.name);
    });
}

ZV_STATUS ZVGetFeatureName(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, char* pName, size_t* pSize)
{
    // Not a TypedFeature call: it asks for the name and not the value, so there is no single type
    // to require.
    return Initialised([&](CDeviceManager& manager) { manager.GetFeatureName(hDevice, featureID, pName, pSize); });
}

// ------------------------------------------------------------ device extras

ZV_STATUS ZVGetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice, char* pIp, size_t* pIpSize, char* pSubnetMask,
                                         size_t* pSubnetMaskSize, char* pGateway, size_t* pGatewaySize)
{
    return Initialised([&](CDeviceManager& manager) {
        manager.GetDevicePersistentIpAddress(hDevice, pIp, pIpSize, pSubnetMask, pSubnetMaskSize, pGateway,
                                             pGatewaySize);
    });
}

ZV_STATUS ZVSetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice, const char* pIp, const char* pSubnetMask,
                                         const char* pGateway)
{
    // Storing the address writes to the device, so the record is cleared as in the setters;
    // reading it back above does not clear it.
    CZVIError::ResetThreadError();
    return Initialised([&](CDeviceManager& manager) {
        manager.SetDevicePersistentIpAddress(hDevice, pIp, pSubnetMask, pGateway);
    });
}

ZV_STATUS ZVRegisterCaptureCallback(ZV_DEV_HANDLE hDevice, void* pUserData, ZV_CAPTURE_CALLBACK callback)
{
    return Initialised([&](CDeviceManager& manager) { manager.RegisterCaptureCallback(hDevice, pUserData, callback); });
}

ZV_STATUS ZVUnregisterCaptureCallback(ZV_DEV_HANDLE hDevice)
{
    return Initialised([&](CDeviceManager& manager) { manager.UnregisterCaptureCallback(hDevice); });
}

ZV_STATUS ZVGetImage(ZV_DEV_HANDLE hDevice, ZV_FRAME_DATA* pFrame, uint32_t timeoutMs)
{
    // The library entry is held during the whole wait for a frame. Closing that gate therefore has
    // to wait for this call, or end it early through the nudge.
    return Initialised([&](CDeviceManager& manager) { manager.GetImage(hDevice, pFrame, timeoutMs); });
}

ZV_STATUS ZVFlushQueue(ZV_DEV_HANDLE hDevice)
{
    return Initialised([&](CDeviceManager& manager) { manager.FlushQueue(hDevice); });
}

ZV_STATUS ZVGetEventNumInQueue(ZV_DEV_HANDLE hDevice, uint32_t* pCount)
{
    return Initialised([&](CDeviceManager& manager) { manager.GetEventNumInQueue(hDevice, pCount); });
}

ZV_STATUS ZVRegisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, void* pUserData, ZV_OFFLINE_CALLBACK callback,
                                          ZV_EVENT_CALLBACK_HANDLE* phCallback)
{
    // The value stored through phCallback is the one to give back to
    // ZVUnregisterDeviceOfflineCallback, so the caller has to keep it.
    return Initialised([&](CDeviceManager& manager) {
        manager.RegisterDeviceOfflineCallback(hDevice, pUserData, callback, phCallback);
    });
}

ZV_STATUS ZVUnregisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, ZV_EVENT_CALLBACK_HANDLE hCallback)
{
    // hCallback is passed on as a bare value; the memory it names is not touched here.
    return Initialised([&](CDeviceManager& manager) { manager.UnregisterDeviceOfflineCallback(hDevice, hCallback); });
}

ZV_STATUS ZVFlushEvent(ZV_DEV_HANDLE hDevice)
{
    return Initialised([&](CDeviceManager& manager) { manager.FlushEvent(hDevice); });
}

ZV_STATUS ZVRegisterFeatureCallback(ZV_DEV_HANDLE hDevice, void* pUserData, ZV_FEATURE_CALLBACK callback,
                                    ZV_FEATURE_ID featureID, ZV_FEATURE_CALLBACK_HANDLE* phCallback)
{
    return Initialised([&](CDeviceManager& manager) {
        manager.RegisterFeatureCallback(hDevice, pUserData, callback, featureID, phCallback);
    });
}

ZV_STATUS ZVUnregisterFeatureCallback(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID,
                                      ZV_FEATURE_CALLBACK_HANDLE hCallback)
{
    // Takes the identifier besides the handle, unlike the offline counterpart, because a feature
    // callback belongs to one feature.
    return Initialised(
        [&](CDeviceManager& manager) { manager.UnregisterFeatureCallback(hDevice, featureID, hCallback); });
}

ZV_STATUS ZVExportConfigFile(ZV_DEV_HANDLE hDevice, const char* pFilePath)
{
    // A successful export leaves an older last error in place, while the import below clears it
    // because it writes to the device.
    return Initialised([&](CDeviceManager& manager) { manager.ExportConfigFile(hDevice, pFilePath); });
}

ZV_STATUS ZVImportConfigFile(ZV_DEV_HANDLE hDevice, const char* pFilePath, bool verify)
{
    CZVIError::ResetThreadError();
    return Initialised([&](CDeviceManager& manager) { manager.ImportConfigFile(hDevice, pFilePath, verify); });
}

ZV_STATUS ZVReadRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t address, void* pData, size_t* pSize)
{
    // Works on a raw address, so the type, name and pointer checks of the feature functions do not
    // run here.
    return Initialised([&](CDeviceManager& manager) { manager.ReadRemoteDevicePort(hDevice, address, pData, pSize); });
}

ZV_STATUS ZVWriteRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t address, const void* pData, size_t* pSize)
{
    // Even a successful port write can leave a producer hint, so the record is cleared first; the
    // read above leaves it alone.
    CZVIError::ResetThreadError();
    // The size goes by pointer, unlike the plain value ZVSetBuffer takes, so the caller needs a
    // variable for it.
    return Initialised([&](CDeviceManager& manager) { manager.WriteRemoteDevicePort(hDevice, address, pData, pSize); });
}
