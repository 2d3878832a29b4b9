// The exported functions: each runs its checks and work inside the one frame that turns
// errors into statuses and the calling thread's last error.
#include "ZvIAPI.h"

#include "DeviceManager.h"
#include "ZVIError.h"
#include "ZvApiFrame.h"

#include "TLClassMain/ZvException.h"

namespace
{
// The frame of every function that needs the library initialised; the library stays open
// until the work returns.
template <typename TWork>
ZV_STATUS Initialised(TWork&& work) noexcept
{
    return ZvApiFrame([&work] {
        CDeviceManager& manager = CDeviceManager::GetInstance();
        const CUseGateEntry call = manager.CheckInit();
        work(manager);
    });
}

// Functions whose checks are in place and whose work comes with the feature, acquisition,
// callback, IP and settings-file functions.
[[noreturn]] void NotImplemented(const SOURCE_POINT& where)
{
    throw CNotImplementedError("Not implemented", where.file, where.line, where.method);
}

// Checks H, T, N and then P for the function's one pointer argument, when it has one.
ZV_STATUS TypedFeature(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, uint32_t type,
                       bool hasPointer = false, const void* pointer = nullptr)
{
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT(method);
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(handle, where);
        manager.CheckFeatureType(featureID, type, where);
        manager.LookUpFeatureName(featureID, where);
        if (hasPointer)
            CDeviceManager::CheckNullPointer(pointer, where);
        NotImplemented(where);
    });
}

// Checks H, N and P of the access queries, which serve every type.
ZV_STATUS AccessQuery(const char* method, ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, const bool* result)
{
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT(method);
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(handle, where);
        manager.LookUpFeatureName(featureID, where);
        CDeviceManager::CheckNullPointer(result, where);
        NotImplemented(where);
    });
}

// Functions whose own checks begin with the device handle.
ZV_STATUS DeviceCall(const char* method, ZV_DEV_HANDLE handle)
{
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT(method);
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(handle, where);
        NotImplemented(where);
    });
}
}

// ------------------------------------------------------------ library and lists

ZV_STATUS ZVInitLib(void)
{
    return ZvApiFrame([] { CDeviceManager::GetInstance().InitLib(); });
}

ZV_STATUS ZVCloseLib(void)
{
    return ZvApiFrame([] { CDeviceManager::GetInstance().CloseLib(); });
}

ZV_STATUS ZVUpdateDeviceList(uint32_t* pDeviceNum, uint32_t timeoutMs)
{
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
    return Initialised([&](CDeviceManager& manager) { manager.CloseDevice(hDevice); });
}

// ------------------------------------------------------------ features

ZV_STATUS ZVIsImplemented(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pImplemented)
{
    // The result pointer is tested before the identifier here, unlike the other queries.
    return Initialised([&](CDeviceManager& manager) {
        const SOURCE_POINT where = ZV_SOURCE_POINT("ZVIsImplemented");
        const DEVICE_LEASE device = manager.VerifyDeviceHandle(hDevice, where);
        CDeviceManager::CheckNullPointer(pImplemented, where);
        manager.LookUpFeatureName(featureID, where);
        NotImplemented(where);
    });
}

ZV_STATUS ZVIsReadable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pReadable)
{
    return AccessQuery("ZVIsReadable", hDevice, featureID, pReadable);
}

ZV_STATUS ZVIsWritable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pWritable)
{
    return AccessQuery("ZVIsWritable", hDevice, featureID, pWritable);
}

ZV_STATUS ZVGetIntRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_INT_RANGE* pRange)
{
    return TypedFeature("ZVGetIntRange", hDevice, featureID, ZV_FEATURE_TYPE_INT, true, pRange);
}

ZV_STATUS ZVGetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue)
{
    return TypedFeature("ZVGetInt", hDevice, featureID, ZV_FEATURE_TYPE_INT, true, pValue);
}

ZV_STATUS ZVSetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t)
{
    return TypedFeature("ZVSetInt", hDevice, featureID, ZV_FEATURE_TYPE_INT);
}

ZV_STATUS ZVGetFloatRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_FLOAT_RANGE* pRange)
{
    return TypedFeature("ZVGetFloatRange", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT, true, pRange);
}

ZV_STATUS ZVSetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double)
{
    return TypedFeature("ZVSetFloat", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT);
}

ZV_STATUS ZVGetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double* pValue)
{
    return TypedFeature("ZVGetFloat", hDevice, featureID, ZV_FEATURE_TYPE_FLOAT, true, pValue);
}

ZV_STATUS ZVGetEnumEntryNums(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint32_t* pEntryNums)
{
    return TypedFeature("ZVGetEnumEntryNums", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, true, pEntryNums);
}

ZV_STATUS ZVGetEnumDescription(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_ENUM_DESCRIPTION*, size_t* pSize)
{
    return TypedFeature("ZVGetEnumDescription", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, true, pSize);
}

ZV_STATUS ZVGetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue)
{
    return TypedFeature("ZVGetEnum", hDevice, featureID, ZV_FEATURE_TYPE_ENUM, true, pValue);
}

ZV_STATUS ZVSetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t)
{
    return TypedFeature("ZVSetEnum", hDevice, featureID, ZV_FEATURE_TYPE_ENUM);
}

ZV_STATUS ZVSetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool)
{
    return TypedFeature("ZVSetBool", hDevice, featureID, ZV_FEATURE_TYPE_BOOL);
}

ZV_STATUS ZVGetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pValue)
{
    return TypedFeature("ZVGetBool", hDevice, featureID, ZV_FEATURE_TYPE_BOOL, true, pValue);
}

ZV_STATUS ZVGetStringLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    return TypedFeature("ZVGetStringLength", hDevice, featureID, ZV_FEATURE_TYPE_STRING, true, pLength);
}

ZV_STATUS ZVGetStringMaxLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    return TypedFeature("ZVGetStringMaxLength", hDevice, featureID, ZV_FEATURE_TYPE_STRING, true, pLength);
}

ZV_STATUS ZVGetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, char*, size_t* pSize)
{
    return TypedFeature("ZVGetString", hDevice, featureID, ZV_FEATURE_TYPE_STRING, true, pSize);
}

ZV_STATUS ZVSetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const char* pText)
{
    return TypedFeature("ZVSetString", hDevice, featureID, ZV_FEATURE_TYPE_STRING, true, pText);
}

ZV_STATUS ZVGetBufferLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength)
{
    return TypedFeature("ZVGetBufferLength", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, true, pLength);
}

ZV_STATUS ZVGetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint8_t*, size_t* pSize)
{
    return TypedFeature("ZVGetBuffer", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, true, pSize);
}

ZV_STATUS ZVSetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const uint8_t* pData, size_t)
{
    return TypedFeature("ZVSetBuffer", hDevice, featureID, ZV_FEATURE_TYPE_BUFFER, true, pData);
}

ZV_STATUS ZVSendCommand(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID)
{
    return TypedFeature("ZVSendCommand", hDevice, featureID, ZV_FEATURE_TYPE_COMMAND);
}

ZV_STATUS ZVGetFeatureName(ZV_DEV_HANDLE, ZV_FEATURE_ID, char*, size_t*)
{
    return Initialised([](CDeviceManager&) { NotImplemented(ZV_SOURCE_POINT("ZVGetFeatureName")); });
}

// ------------------------------------------------------------ device extras

ZV_STATUS ZVGetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice, char*, size_t*, char*, size_t*, char*, size_t*)
{
    return DeviceCall("CDeviceManager::GetDevicePersistentIpAddress", hDevice);
}

ZV_STATUS ZVSetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice, const char*, const char*, const char*)
{
    return DeviceCall("CDeviceManager::SetDevicePersistentIpAddress", hDevice);
}

ZV_STATUS ZVRegisterCaptureCallback(ZV_DEV_HANDLE hDevice, void*, ZV_CAPTURE_CALLBACK)
{
    return DeviceCall("CDeviceManager::RegisterCaptureCallback", hDevice);
}

ZV_STATUS ZVUnregisterCaptureCallback(ZV_DEV_HANDLE hDevice)
{
    return DeviceCall("CDeviceManager::UnregisterCaptureCallback", hDevice);
}

ZV_STATUS ZVGetImage(ZV_DEV_HANDLE hDevice, ZV_FRAME_DATA*, uint32_t)
{
    return DeviceCall("CDeviceManager::GetImage", hDevice);
}

ZV_STATUS ZVFlushQueue(ZV_DEV_HANDLE hDevice)
{
    return DeviceCall("CDeviceManager::FlushQueue", hDevice);
}

ZV_STATUS ZVGetEventNumInQueue(ZV_DEV_HANDLE hDevice, uint32_t*)
{
    return DeviceCall("CDeviceManager::GetEventNumInQueue", hDevice);
}

ZV_STATUS ZVRegisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, void* pUserData, ZV_OFFLINE_CALLBACK callback,
                                          ZV_EVENT_CALLBACK_HANDLE* phCallback)
{
    return Initialised([&](CDeviceManager& manager) {
        manager.RegisterDeviceOfflineCallback(hDevice, pUserData, callback, phCallback);
    });
}

ZV_STATUS ZVUnregisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, ZV_EVENT_CALLBACK_HANDLE hCallback)
{
    return Initialised([&](CDeviceManager& manager) { manager.UnregisterDeviceOfflineCallback(hDevice, hCallback); });
}

ZV_STATUS ZVFlushEvent(ZV_DEV_HANDLE hDevice)
{
    return DeviceCall("CDeviceManager::FlushEvent", hDevice);
}

ZV_STATUS ZVRegisterFeatureCallback(ZV_DEV_HANDLE hDevice, void*, ZV_FEATURE_CALLBACK, ZV_FEATURE_ID,
                                    ZV_FEATURE_CALLBACK_HANDLE*)
{
    return DeviceCall("CDeviceManager::RegisterFeatureCallback", hDevice);
}

ZV_STATUS ZVUnregisterFeatureCallback(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID, ZV_FEATURE_CALLBACK_HANDLE)
{
    return DeviceCall("CDeviceManager::UnregisterFeatureCallback", hDevice);
}

ZV_STATUS ZVExportConfigFile(ZV_DEV_HANDLE hDevice, const char*)
{
    return DeviceCall("CDeviceManager::ExportConfigFile", hDevice);
}

ZV_STATUS ZVImportConfigFile(ZV_DEV_HANDLE hDevice, const char*, bool)
{
    return DeviceCall("CDeviceManager::ImportConfigFile", hDevice);
}

ZV_STATUS ZVReadRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t, void*, size_t*)
{
    return DeviceCall("CDeviceManager::ReadRemoteDevicePort", hDevice);
}

ZV_STATUS ZVWriteRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t, const void*, size_t*)
{
    return DeviceCall("CDeviceManager::WriteRemoteDevicePort", hDevice);
}
