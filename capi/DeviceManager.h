#pragma once

#include "DeviceInfoFactory.h"
#include "FeatureNameList.h"
#include "UseGate.h"
#include "ZvIAPI.h"

#include "TLClassFeature/FeatureControl.h"
#include "TLClassMain/BufferInitInfo.h"
#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/IDataStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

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
    // The exit step of a program that did not close the library; ends the process at once on a
    // callback thread and in a forked child.
    void CloseAtExit(int status);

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

    // Features by identifier.
    CFeatureControl& GetFeatureControl(const CZvDeviceInfo& handle, ZV_FEATURE_ID featureID) const;
    // A camera reported lost answers its features with the offline status, cached values included.
    static void CheckCameraOnline(const CZvDeviceInfo& handle, ZV_FEATURE_ID featureID, const SOURCE_POINT& where);
    // The same for what reaches every camera feature at once (settings files).
    static void CheckCameraOnline(const CZvDeviceInfo& handle, const SOURCE_POINT& where);
    void GetFeatureName(ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID, char* name, size_t* size);
    void UpdateDeviceUserID(CZvDeviceInfo& handle, const std::string& userID);

    // Acquisition on the device's first data stream.
    void StartAcquisition(const CZvDeviceInfo& handle);
    void StopAcquisition(const CZvDeviceInfo& handle);
    void RegisterCaptureCallback(ZV_DEV_HANDLE handle, void* userData, ZV_CAPTURE_CALLBACK function);
    void UnregisterCaptureCallback(ZV_DEV_HANDLE handle);
    void GetImage(ZV_DEV_HANDLE handle, ZV_FRAME_DATA* frame, uint32_t timeoutMs);
    void FlushQueue(ZV_DEV_HANDLE handle);

    // Camera events and feature callbacks.
    void RegisterFeatureCallback(ZV_DEV_HANDLE handle, void* userData, ZV_FEATURE_CALLBACK function,
                                 ZV_FEATURE_ID featureID, ZV_FEATURE_CALLBACK_HANDLE* registration);
    void UnregisterFeatureCallback(ZV_DEV_HANDLE handle, ZV_FEATURE_ID featureID,
                                   ZV_FEATURE_CALLBACK_HANDLE registration);
    void FlushEvent(ZV_DEV_HANDLE handle);
    void GetEventNumInQueue(ZV_DEV_HANDLE handle, uint32_t* count);

    // Persistent IP, raw port access and settings files.
    void GetDevicePersistentIpAddress(ZV_DEV_HANDLE handle, char* ip, size_t* ipSize, char* mask, size_t* maskSize,
                                      char* gateway, size_t* gatewaySize);
    void SetDevicePersistentIpAddress(ZV_DEV_HANDLE handle, const char* ip, const char* mask, const char* gateway);
    void ReadRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, void* data, size_t* size);
    void WriteRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, const void* data, size_t* size);
    void ExportConfigFile(ZV_DEV_HANDLE handle, const char* path);
    void ImportConfigFile(ZV_DEV_HANDLE handle, const char* path, bool verify);

    // The checks of the exported functions, in the order each function lists them.
    DEVICE_LEASE VerifyDeviceHandle(ZV_DEV_HANDLE handle, const SOURCE_POINT& where);
    void CheckFeatureType(ZV_FEATURE_ID featureID, uint32_t type, const SOURCE_POINT& where) const;
    std::string LookUpFeatureName(ZV_FEATURE_ID featureID, const SOURCE_POINT& where) const;
    static void CheckNullPointer(const void* pointer, const SOURCE_POINT& where);
    // Size query of a text or data out parameter: true when the caller's memory is to be
    // filled. A NULL data pointer stores the needed size; too small a size is refused unchanged.
    static bool CheckBufferSize(const void* data, size_t* size, size_t needed, const char* text,
                                const SOURCE_POINT& where);

private:
    // Locks the camera's transport-layer parameters for a start; unlocks them unless committed.
    class CRemoteDeviceTLParamsLockedAgency
    {
    public:
        explicit CRemoteDeviceTLParamsLockedAgency(IFeatureControl& control);
        ~CRemoteDeviceTLParamsLockedAgency();
        CRemoteDeviceTLParamsLockedAgency(const CRemoteDeviceTLParamsLockedAgency&) = delete;
        CRemoteDeviceTLParamsLockedAgency& operator=(const CRemoteDeviceTLParamsLockedAgency&) = delete;
        void Commit() { m_armed = false; }

    private:
        bool m_armed = true;
        IFeatureControl& m_control;
    };

    // Starts the stream; stops it again unless committed.
    class CStartDataStreamAgency
    {
    public:
        CStartDataStreamAgency(IDataStream& stream, const TLClass::IBufferInitInfo& initInfo);
        ~CStartDataStreamAgency();
        CStartDataStreamAgency(const CStartDataStreamAgency&) = delete;
        CStartDataStreamAgency& operator=(const CStartDataStreamAgency&) = delete;
        void Commit() { m_armed = false; }

    private:
        bool m_armed = true;
        IDataStream& m_stream;
    };

    CDeviceManager() = default;
    static std::shared_ptr<IDataStream> __FirstDataStream(const IDevice& device);
    static TLClass::CBufferInitInfo __ReadBufferInitInfo(IFeatureControl& control);
    void __TransferRemotePort(ZV_DEV_HANDLE handle, uint64_t address, void* data, size_t* size, bool write,
                              const SOURCE_POINT& where);
    // The checks a settings export and import share, in their order; refusingText is the refusal
    // while the camera acquires.
    DEVICE_LEASE __VerifyConfigFileCall(ZV_DEV_HANDLE handle, const char* path, const char* refusingText,
                                        const SOURCE_POINT& where);
    void __UpdateDeviceList(int32_t scope, uint32_t* count, uint32_t timeoutMs, const SOURCE_POINT& where);
    // Refuses a call on the callback thread that the call would change or wait for.
    static void __CheckNotOnThread(uint32_t threadId, const char* text, const char* method);
    CUseGateEntry __CheckInitForClose();
    // Where the exit step is registered again, once per initialisation each.
    enum EXIT_STEP_POINT { EXIT_STEP_AT_INIT = 1, EXIT_STEP_AT_OPEN = 2, EXIT_STEP_AT_START = 4 };
    void __ArmExitStep(EXIT_STEP_POINT point);

    CFeatureNameList m_featureNames;
    CDeviceInfoFactory m_factory;
    // Serialises initialisation, closing and the list updates.
    CCriticalSection m_lock;
    std::atomic<bool> m_initialised{false};
    // Calls that passed the initialised check; closing the library waits for them.
    CUseGate m_calls;
    // Held by the one library closing in progress.
    std::mutex m_closing;
    // The points of EXIT_STEP_POINT passed since the initialisation (the initialisation's own
    // herald goes in as it loads the producers).
    std::atomic<int> m_exitStepsArmed{0};
    // The process that armed the exit step; a child forked from it inherits the step, not the threads.
    std::atomic<pid_t> m_exitStepProcess{0};
};
