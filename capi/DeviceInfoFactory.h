#pragma once

#include "ZvDeviceInfo.h"
#include "ZvIAPI.h"

#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/TLManager.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CGenTLLib;
class IDataStream;
class IInterface;

// The C API's register of devices: the known-device list of the last enumeration, and the
// open handles. A handle is a copy of its known entry, so a new enumeration never invalidates it.
class CDeviceInfoFactory
{
public:
    typedef std::shared_ptr<CZvDeviceInfo> CDeviceInfoPointer;

    // 0: GigE discovery reaches all subnets; 1: the adapters' own subnets only.
    void SetScope(int32_t scope);
    void UpdateDeviceList(uint32_t* count, uint32_t timeoutMs);
    void GetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* infos, size_t* size) const;
    void GetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* info) const;
    void ClearDeviceList();

    ZV_DEV_HANDLE OpenDevice(const std::string& key, int32_t accessMode, int32_t openMode);
    ZV_DEV_HANDLE OpenDeviceByIndex(uint32_t index, int32_t accessMode);
    // The open handle with this value, found without touching the memory it names; null if none.
    CDeviceInfoPointer FindOpenDevice(const void* handle) const;
    void CloseDevice(const CDeviceInfoPointer& handle);
    // Refuses a closing of the library on a callback thread of any open device.
    void CheckCloseAllDevice() const;
    // True on a callback thread of an open or closing device.
    bool IsOnCallbackThread() const;
    // A handle that another thread is closing: returns once its device is closed, so that none of
    // its callbacks runs after; refused on the device's own callback threads.
    void WaitWhileClosing(const void* handle);
    // Closes every handle, the most recently opened first; refused as above before anything is closed.
    void CloseAllDevice();
    // Ends the frame waits in progress on every open handle, so that a closing of the library
    // does not wait for their time-outs (an infinite one for a triggered camera).
    void AbortImageWaits() const;
    // True when an open handle holds this callback registration.
    bool HasRegistration(CZvDeviceInfo::ERegistrationKind kind, const void* registration) const;
    // The first known entry with this device ID takes the new user ID; none matching, nothing changes.
    void SetDeviceUserID(const std::string& deviceID, const std::string& userID);

private:
    // Keeps an open by IP of the same address from running at the same time.
    class CLockIPAgency
    {
    public:
        CLockIPAgency(CDeviceInfoFactory& factory, const std::string& ip);
        ~CLockIPAgency();
        CLockIPAgency(const CLockIPAgency&) = delete;
        CLockIPAgency& operator=(const CLockIPAgency&) = delete;

    private:
        CDeviceInfoFactory& m_factory;
        std::string m_ip;
    };

    // One thread waiting for the closing of a device, and the devices whose closing waits for
    // that thread (it runs one of their callbacks, or is inside a call on them).
    struct CLOSE_WAIT {
        std::vector<ZV_DEV_HANDLE> waitedBy;
        ZV_DEV_HANDLE closing;
    };

    // A camera as its producer names it: the device objects of two list updates may stand for one.
    typedef std::pair<const CGenTLLib*, std::string> CAMERA_KEY;

    // Marks a camera as being opened, so that two opens of it cannot both pass, through one device
    // object or two.
    class CReserveDeviceAgency
    {
    public:
        CReserveDeviceAgency(CDeviceInfoFactory& factory, const std::shared_ptr<IDevice>& device);
        ~CReserveDeviceAgency();
        CReserveDeviceAgency(const CReserveDeviceAgency&) = delete;
        CReserveDeviceAgency& operator=(const CReserveDeviceAgency&) = delete;

    private:
        static CAMERA_KEY __CameraOf(const IDevice& device);

        CDeviceInfoFactory& m_factory;
        CAMERA_KEY m_camera;
    };

    // Opens the device; closes it again unless disarmed.
    class COpenDeviceAgency
    {
    public:
        COpenDeviceAgency(const std::shared_ptr<IDevice>& device, int32_t accessMode);
        ~COpenDeviceAgency();
        COpenDeviceAgency(const COpenDeviceAgency&) = delete;
        COpenDeviceAgency& operator=(const COpenDeviceAgency&) = delete;
        void Disarm() { m_armed = false; }

    private:
        std::shared_ptr<IDevice> m_device;
        bool m_armed = true;
    };

    // The calling thread waiting for a device's closing, known to every other close while it
    // waits. Refused (-7) when that closing waits, through any chain of such waits, for a device
    // whose closing waits for this thread: two callbacks closing each other's device.
    class CCloseWaitAgency
    {
    public:
        CCloseWaitAgency(CDeviceInfoFactory& factory, const CZvDeviceInfo& closing);
        ~CCloseWaitAgency();
        CCloseWaitAgency(const CCloseWaitAgency&) = delete;
        CCloseWaitAgency& operator=(const CCloseWaitAgency&) = delete;

    private:
        CDeviceInfoFactory& m_factory;
        std::list<CLOSE_WAIT>::iterator m_wait;
    };

    // Opens the device's first data stream; closes it again unless disarmed.
    class COpenDataStreamAgency
    {
    public:
        explicit COpenDataStreamAgency(const IDevice& device);
        ~COpenDataStreamAgency();
        COpenDataStreamAgency(const COpenDataStreamAgency&) = delete;
        COpenDataStreamAgency& operator=(const COpenDataStreamAgency&) = delete;
        void Disarm() { m_armed = false; }

    private:
        std::shared_ptr<IDataStream> m_stream;
        bool m_armed = true;
    };

    std::vector<CDeviceInfoPointer> __CreateKnownDeviceList(CTLManager& manager, uint32_t timeoutMs);
    void __AppendGevDevices(const CTLPointer& tl, std::vector<CDeviceInfoPointer>& list) const;
    void __AppendOtherDevices(const CTLPointer& tl, std::vector<CDeviceInfoPointer>& list) const;
    CDeviceInfoPointer __MakeEntry(const std::shared_ptr<IDevice>& device) const;
    void __AddGevAddresses(CZvDeviceInfo& entry, const std::shared_ptr<IInterface>& owner) const;
    void __TryUpdateDeviceList();
    CDeviceInfoPointer __FindKnownDevice(const std::string& key, int32_t openMode) const;
    CDeviceInfoPointer __KnownDeviceAt(uint32_t index) const;
    ZV_DEV_HANDLE __OpenKnownDevice(const CZvDeviceInfo& entry, int32_t accessMode);
    ZV_DEV_HANDLE __OpenDeviceByIP(CTLManager& manager, const std::string& ip, int32_t accessMode);
    ZV_DEV_HANDLE __OpenAndRegister(std::unique_ptr<CZvDeviceInfo> handle, int32_t accessMode);
    bool __FindOpenDeviceByIP(const std::string& ip) const;
    static ZV_DEV_HANDLE __NextHandleValue();
    void __LockIP(const std::string& ip);
    void __UnlockIP(const std::string& ip);
    // The entry of the list with this handle value; null if none.
    CDeviceInfoPointer __FindHandle(const std::vector<CDeviceInfoPointer>& list, const void* handle) const;
    void __CloseDeviceHandle(const CDeviceInfoPointer& handle);
    static void __AbortImageWaits(const CZvDeviceInfo& handle);
    void __ForgetClosing(const CDeviceInfoPointer& handle);
    // The open and closing devices whose closing would wait for the calling thread.
    std::vector<ZV_DEV_HANDLE> __DevicesHeldByThisThread() const;
    // True when the closing of the device waits, through the registered waits, for one of these.
    bool __ClosingWaitsFor(ZV_DEV_HANDLE closing, const std::vector<ZV_DEV_HANDLE>& devices) const;

    std::vector<CDeviceInfoPointer> m_knownDevices;
    std::vector<CDeviceInfoPointer> m_openDevices;
    // Handles taken off the open list whose devices are still closing: their callback threads
    // still run, and a library close on one of them must be refused.
    std::vector<CDeviceInfoPointer> m_closingDevices;
    std::set<CAMERA_KEY> m_openingDevices;
    std::list<CLOSE_WAIT> m_closeWaits;
    std::vector<std::string> m_busyIPs;
    mutable CCriticalSection m_listLock;
    mutable CCriticalSection m_openListLock;
    std::mutex m_ipLock;
    std::condition_variable m_ipReleased;
    CCriticalSection m_enumerationLock;
    std::atomic<int32_t> m_scope{0};
};
