#pragma once

#include "DeviceInfoFactory.h"
#include "FeatureNameList.h"
#include "UseGate.h"
#include "ZvIAPI.h"

#include "TLClassMain/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>

// Where a check is made, for the detailed error text.
struct SOURCE_POINT {
    const char* method;
    const char* file;
    int line;
};
#define ZV_SOURCE_POINT(method) SOURCE_POINT{method, __FILE__, __LINE__}

// An open device handle held for one call: a concurrent close waits until the call ends.
struct DEVICE_LEASE {
    CDeviceInfoFactory::CDeviceInfoPointer handle;
    CUseGateEntry entry;
};

// The C API's process-wide core: library lifetime, device lists, handles and checks.
class CDeviceManager
{
public:
    static CDeviceManager& GetInstance();

    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // Passes when initialised; the returned entry keeps the library open until the call ends.
    CUseGateEntry CheckInit();
    // Does nothing when initialised already, also when another thread has just finished.
    void InitLib();
    void CloseLib();

    void UpdateDeviceList(uint32_t* count, uint32_t timeoutMs);
    void UpdateAllDeviceList(uint32_t* count, uint32_t timeoutMs);
    void GetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* infos, size_t* size);
    void GetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* info);
    void OpenDevice(const ZV_OPEN_PARAM* param, ZV_DEV_HANDLE* handle);
    void OpenDeviceByIndex(uint32_t index, ZV_DEV_HANDLE* handle);
    void CloseDevice(ZV_DEV_HANDLE handle);

    void RegisterDeviceOfflineCallback(ZV_DEV_HANDLE handle, void* userData, ZV_OFFLINE_CALLBACK function,
                                       ZV_EVENT_CALLBACK_HANDLE* registration);
    void UnregisterDeviceOfflineCallback(ZV_DEV_HANDLE handle, ZV_EVENT_CALLBACK_HANDLE registration);

    // The checks of the exported functions, in the order each function lists them.
    DEVICE_LEASE VerifyDeviceHandle(ZV_DEV_HANDLE handle, const SOURCE_POINT& where);
    void CheckFeatureType(ZV_FEATURE_ID featureID, uint32_t type, const SOURCE_POINT& where) const;
    std::string LookUpFeatureName(ZV_FEATURE_ID featureID, const SOURCE_POINT& where) const;
    static void CheckNullPointer(const void* pointer, const SOURCE_POINT& where);

private:
    CDeviceManager() = default;
    void __UpdateDeviceList(int32_t scope, uint32_t* count, uint32_t timeoutMs, const SOURCE_POINT& where);
    void __CheckNotOnOfflineThread(const IDevice& device, const char* text, const char* method) const;

    CFeatureNameList m_featureNames;
    CDeviceInfoFactory m_factory;
    // Serialises initialisation, closing and the list updates.
    CCriticalSection m_lock;
    std::atomic<bool> m_initialised{false};
    // Calls that passed the initialised check; closing the library waits for them.
    CUseGate m_calls;
};
