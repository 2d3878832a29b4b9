/*
 * Keeps the list of cameras found by enumeration and the handles of the opened ones. Enumeration
 * builds a fresh list from the transport layers and swaps it in; an open clones an entry, or makes
 * a handle for a bare address, reserves the camera, opens the device and its first stream and
 * files the handle in m_openDevices. A close moves the handle to m_closingDevices, waits for the
 * calls still using it, closes the device and forgets it. m_listLock guards the known cameras,
 * m_openListLock the open, opening and closing ones and the close waits, m_ipLock the addresses
 * being opened.
 */
#include "DeviceInfoFactory.h"

#include "ipcalc.h"

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GevDevice.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/UpdateAgency.h"
#include "TLClassMain/ZvException.h"
#include "os/Thread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

namespace
{
// Any other scope makes the discovery use directed subnet broadcasts instead of the limited
// broadcast.
const int32_t kScopeAllSubnets = 0;
// Used for the refresh that an open makes by itself when the camera is not in the list; a caller
// of UpdateDeviceList gives its own time-out.
const uint32_t kRefreshTimeoutMs = 200;
// Handle values: far from small integers and from the addresses of this process's memory.
const uintptr_t kFirstHandleValue = 0x5A56000000000000ull;
const uintptr_t kHandleValueStep = 0x10;
const int kClosedCheckMs = 5;

// Cuts the text to the field's limit, so the field stays terminated.
void CopyText(char* field, size_t maxChars, const std::string& text)
{
    // maxChars leaves out the terminator, so the field needs maxChars + 1 bytes. With a limit of
    // 31, a name of 40 bytes is cut to 31 and the zero goes to index 31; a name of 5 bytes has its
    // zero at index 5.
    const size_t length = std::min(maxChars, text.size());
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// A range check on the enumeration: it relies on UNKNOWN being its lowest value and NOACCESS its
// highest. A status from outside that range is passed on as UNKNOWN, so callers of the C interface
// see only values they know.
ZV_DEVICE_ACCESS_STATUS KnownAccessStatus(int32_t status)
{
    return status >= ZV_DEVICE_ACCESS_STATUS_UNKNOWN && status <= ZV_DEVICE_ACCESS_STATUS_NOACCESS
               ? status
               : ZV_DEVICE_ACCESS_STATUS_UNKNOWN;
}

enum ECallbackThread { NO_CALLBACK_THREAD, CAPTURE_CALLBACK_THREAD, EVENT_CALLBACK_THREAD, OFFLINE_CALLBACK_THREAD };

// Which of the device's callback threads the calling thread is.
ECallbackThread CallbackThreadOf(const IDevice& device)
{
    // The answer is about the calling thread only: its ID is compared with the IDs the device
    // reports for the threads of its streams, its events and its offline notice. It has to be
    // asked on the thread that is about to wait.
    const uint32_t self = GenICam::Client::GetCurrentThreadId();
    for (const std::shared_ptr<IDataStream>& stream : device.GetDataStreams()) {
        if (self == stream->GetNewBufferThreadId())
            return CAPTURE_CALLBACK_THREAD;
    }
    if (self == device.GetRemoteDeviceEventThreadId())
        return EVENT_CALLBACK_THREAD;
    if (self == device.GetDeviceOfflineEventThreadId())
        return OFFLINE_CALLBACK_THREAD;
    return NO_CALLBACK_THREAD;
}

// The refusals that keep a close from waiting for the very thread it runs on.
void CheckNotOnCallbackThread(const IDevice& device, const char* captureText, const char* eventText,
                              const char* offlineText, const char* method)
{
    switch (CallbackThreadOf(device)) {
    case CAPTURE_CALLBACK_THREAD:
        throw CInvalidCallError(captureText, __FILE__, __LINE__, method);
    case EVENT_CALLBACK_THREAD:
        throw CInvalidCallError(eventText, __FILE__, __LINE__, method);
    case OFFLINE_CALLBACK_THREAD:
        throw CInvalidCallError(offlineText, __FILE__, __LINE__, method);
    case NO_CALLBACK_THREAD:
        break;
    }
}

// A device close refused on the device's own callback threads and inside a call on it (a feature
// callback run by the call's write), which the closing waits for.
void CheckNotHeldByThisThread(const CZvDeviceInfo& handle)
{
    const char* method = "CDeviceInfoFactory::CloseDevice";
    CheckNotOnCallbackThread(*handle.device, "Can't close device in capture callback",
                             "Can't close device in event callback", "Can't close device in offline callback", method);
    // The close waits until every call has left the handle. A thread that is itself inside such a
    // call would wait for its own return, so it is refused here, before anything is changed.
    if (handle.calls.IsEnteredByThisThread())
        throw CInvalidCallError("Can't close device in event callback", __FILE__, __LINE__, method);
}

void LogFailure(const std::function<void()>& action)
{
    // Only std::exception is caught and logged; anything else passes through to the caller.
    try {
        action();
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

// A camera still acquiring when its handle closes is told to stop and its transport-layer
// parameters are unlocked, so that the next session can change them; refusals do not keep it open.
void StopCameraAcquisition(const IDevice& device)
{
    const std::vector<std::shared_ptr<IDataStream>> streams = device.GetDataStreams();
    // Looking at the first stream is enough, since COpenDataStreamAgency opens no other.
    if (streams.empty() || !streams.front()->IsAcquiring())
        return;
    IFeatureControl& control = *device.GetRemoteFeatureControl();
    // Stop comes before unlock, and each has its own LogFailure, so a camera that refuses the stop
    // command still gets its parameters unlocked.
    LogFailure([&control] { control.DoSendCommand("AcquisitionStop"); });
    LogFailure([&control] {
        if (control.IsImplemented("TLParamsLocked"))
            control.DoSetInt("TLParamsLocked", 0);
    });
}
}

// ---------------------------------------------------------------- enumeration

void CDeviceInfoFactory::SetScope(int32_t scope)
{
    // Takes effect with the next enumeration; the present list stays as it is.
    m_scope = scope;
}

void CDeviceInfoFactory::UpdateDeviceList(uint32_t* count, uint32_t timeoutMs)
{
    // The slow enumeration runs before m_listLock is taken, so lookups in the old list go on
    // meanwhile, and an exception leaves that list untouched. After the swap, fresh holds the old
    // entries; it is declared before the guard and so is destroyed after the lock is released.
    std::vector<CDeviceInfoPointer> fresh = __CreateKnownDeviceList(CTLManager::GetInstance(), timeoutMs);
    CCriticalSectionGuard guard(m_listLock);
    m_knownDevices.swap(fresh);
    if (count)
        *count = static_cast<uint32_t>(m_knownDevices.size());
}

// Errors of the fillers keep their class and code; the old list stays in force.
std::vector<CDeviceInfoFactory::CDeviceInfoPointer> CDeviceInfoFactory::__CreateKnownDeviceList(
    CTLManager& manager, uint32_t timeoutMs)
{
    // Lets one enumeration run at a time. __TryUpdateDeviceList already holds this lock when it
    // gets here, so the lock has to allow a second entry by the same thread.
    CCriticalSectionGuard guard(m_enumerationLock);
    RefreshDeviceLists(manager.GetTLs(), timeoutMs,
                       m_scope == kScopeAllSubnets ? EGevDiscoveryMode::LimitedBroadcast
                                                   : EGevDiscoveryMode::DirectedSubnetBroadcast);
    std::vector<CDeviceInfoPointer> list;
    for (const CTLPointer& tl : manager.GetTLs()) {
        if (tl->GetTLInfo().TLType == "GEV")
            __AppendGevDevices(tl, list);
        else
            __AppendOtherDevices(tl, list);
    }
    return list;
}

void CDeviceInfoFactory::__AppendOtherDevices(const CTLPointer& tl, std::vector<CDeviceInfoPointer>& list) const
{
    for (const std::shared_ptr<IInterface>& owner : tl->GetInterfaces()) {
        for (const std::shared_ptr<IDevice>& device : owner->GetDevices())
            list.push_back(__MakeEntry(device));
    }
}

// One entry per camera MAC, in MAC order; a camera whose MAC was not read is never merged.
void CDeviceInfoFactory::__AppendGevDevices(const CTLPointer& tl, std::vector<CDeviceInfoPointer>& list) const
{
    // Collected apart from list, so that merging and sorting touch the cameras of this transport
    // layer only and the entries of earlier layers keep their places.
    std::vector<CDeviceInfoPointer> own;
    for (const std::shared_ptr<IInterface>& owner : tl->GetInterfaces()) {
        for (const std::shared_ptr<IDevice>& device : owner->GetDevices()) {
            CDeviceInfoPointer entry = __MakeEntry(device);
            __AddGevAddresses(*entry, owner);
            // A camera reached through two adapters turns up once under each. The entry found
            // first stays, and with it the addresses of the first adapter; the later one is
            // dropped.
            const bool seen = entry->macValid &&
                              std::any_of(own.begin(), own.end(), [&entry](const CDeviceInfoPointer& other) {
                                  return other->macValid && other->mac == entry->mac;
                              });
            if (!seen)
                own.push_back(entry);
        }
    }
    // The stable sort keeps entries with equal mac values, such as cameras whose MAC was not read,
    // in the order in which they were found.
    std::stable_sort(own.begin(), own.end(),
                     [](const CDeviceInfoPointer& a, const CDeviceInfoPointer& b) { return a->mac < b->mac; });
    list.insert(list.end(), own.begin(), own.end());
}

CDeviceInfoFactory::CDeviceInfoPointer CDeviceInfoFactory::__MakeEntry(const std::shared_ptr<IDevice>& device) const
{
    // The entry is a snapshot of the texts and the status at the time of enumeration, while the
    // device object itself is shared with the transport layer. KnownAccessStatus filters the
    // status, as it comes from the producer unchecked.
    const DEVICE_MODULE_INFO info = device->GetDeviceInfo();
    const COMMON_DEVICE_INFO common = device->GetCommonDeviceInfo();
    CDeviceInfoPointer entry = std::make_shared<CZvDeviceInfo>();
    entry->device = device;
    entry->vendorName = info.Vendor;
    entry->modelName = info.Model;
    entry->serialNumber = common.DeviceSerialNumber;
    entry->displayName = info.DisplayName;
    entry->deviceID = info.ID;
    entry->SetUserID(common.DeviceUserID);
    entry->SetDeviceClass(info.TLType);
    entry->accessStatus = KnownAccessStatus(info.AccessStatus);
    return entry;
}

// Texts only for the values the camera and the adapter reported.
void CDeviceInfoFactory::__AddGevAddresses(CZvDeviceInfo& entry, const std::shared_ptr<IInterface>& owner) const
{
    // The casts decide what is filled: a device or interface of another class leaves its group of
    // fields as constructed. The numbers are copied even when their valid flag is false, so an
    // empty text is what tells that an address is unknown.
    if (const auto camera = std::dynamic_pointer_cast<CGevDevice>(entry.device)) {
        const GEV_DEV_INFO info = camera->GetGevDevInfo();
        entry.macValid = info.MACValid;
        entry.mac = info.MAC;
        entry.ip = info.IP;
        entry.subnetMask = info.SubnetMask;
        entry.gateway = info.Gateway;
        entry.macText = info.MACValid ? MacToString(info.MAC) : "";
        entry.ipText = info.IPValid ? IpToString(static_cast<uint32_t>(info.IP)) : "";
        entry.subnetMaskText = info.SubnetMaskValid ? IpToString(static_cast<uint32_t>(info.SubnetMask)) : "";
        entry.gatewayText = info.GatewayValid ? IpToString(static_cast<uint32_t>(info.Gateway)) : "";
    }
    if (const auto adapter = std::dynamic_pointer_cast<CGevInterface>(owner)) {
        const GEV_IF_INFO info = adapter->GetGevIfInfo();
        entry.nicMac = info.MAC;
        entry.nicIp = info.IP;
        entry.nicSubnetMask = info.SubnetMask;
        entry.nicGateway = info.Gateway;
        entry.nicMacText = info.MACValid ? MacToString(info.MAC) : "";
        entry.nicIpText = info.IPValid ? IpToString(static_cast<uint32_t>(info.IP)) : "";
        entry.nicSubnetMaskText = info.SubnetMaskValid ? IpToString(static_cast<uint32_t>(info.SubnetMask)) : "";
        entry.nicGatewayText = info.GatewayValid ? IpToString(static_cast<uint32_t>(info.Gateway)) : "";
    }
    entry.interfaceDescription = owner->GetCommonInterfaceInfo().InterfaceDescription;
}

// Skipped while another thread enumerates; its errors reach the opening caller unchanged.
void CDeviceInfoFactory::__TryUpdateDeviceList()
{
    // The lock is held across the whole update, which takes it again further down. If another
    // thread has it, nothing is refreshed and the caller's second lookup works on the list as it
    // then stands.
    std::unique_lock<CCriticalSection> enumerating(m_enumerationLock, std::try_to_lock);
    if (enumerating.owns_lock())
        UpdateDeviceList(nullptr, kRefreshTimeoutMs);
}

void CDeviceInfoFactory::GetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* infos, size_t* size) const
{
    if (!size)
        return;
    CCriticalSectionGuard guard(m_listLock);
    const size_t needed = sizeof(ZV_DEVICE_BASE_INFO) * m_knownDevices.size();
    // A caller first passes null to learn the size in bytes, then calls again with a buffer. The
    // lock is not held between the two calls, so the list may have grown and the second call can
    // still fail for lack of room.
    if (!infos) {
        *size = needed;
        return;
    }
    // Nothing is written to a buffer that is too small. With three cameras listed and room for two
    // records, size becomes 0 and the call throws; a larger buffer is accepted, and size is then
    // set to the bytes used.
    if (*size < needed) {
        *size = 0;
        throw CNeedMoreBufferError("Need more buffer for all device info", __FILE__, __LINE__,
                                   "CDeviceInfoFactory::GetAllDeviceBaseInfo");
    }
    for (size_t i = 0; i < m_knownDevices.size(); ++i) {
        const CZvDeviceInfo& entry = *m_knownDevices[i];
        ZV_DEVICE_BASE_INFO& record = infos[i];
        // Clearing the whole record first leaves no old bytes of the caller's buffer behind the
        // terminators or in the padding.
        std::memset(&record, 0, sizeof record);
        CopyText(record.szVendorName, 31, entry.vendorName);
        CopyText(record.szModelName, 31, entry.modelName);
        CopyText(record.szSN, 31, entry.serialNumber);
        CopyText(record.szDisplayName, 128, entry.displayName);
        CopyText(record.szDeviceID, 64, entry.deviceID);
        CopyText(record.szUserID, 64, entry.GetUserID());
        record.accessStatus = entry.accessStatus;
        record.deviceClass = entry.deviceClass;
    }
    *size = needed;
}

void CDeviceInfoFactory::GetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* info) const
{
    if (!info)
        return;
    CCriticalSectionGuard guard(m_listLock);
    // The index counts from 1: with three cameras, 1 to 3 are valid, and index 1 is the record
    // that GetAllDeviceBaseInfo puts at infos[0]. Checking 0 first also keeps index - 1 from
    // wrapping around.
    if (index == 0 || index > m_knownDevices.size())
        throw COutOfRangeError("Index out of range", __FILE__, __LINE__, "CDeviceInfoFactory::GetDeviceIPInfo");
    const CZvDeviceInfo& entry = *m_knownDevices[index - 1];
    // Only GigE entries have the address texts filled in, so other classes are refused before the
    // caller's record is touched.
    if (entry.deviceClass != ZV_DEVICE_CLASS_GEV)
        throw CInvalidParameterError("The device is not GEV", __FILE__, __LINE__,
                                     "CDeviceInfoFactory::GetDeviceIPInfo");
    std::memset(info, 0, sizeof *info);
    CopyText(info->szDeviceID, 64, entry.deviceID);
    CopyText(info->szMAC, 31, entry.macText);
    CopyText(info->szIP, 31, entry.ipText);
    CopyText(info->szSubnetMask, 31, entry.subnetMaskText);
    CopyText(info->szGateway, 31, entry.gatewayText);
    CopyText(info->szNICMAC, 31, entry.nicMacText);
    CopyText(info->szNICIP, 31, entry.nicIpText);
    CopyText(info->szNICSubnetMask, 31, entry.nicSubnetMaskText);
    CopyText(info->szNICGateway, 31, entry.nicGatewayText);
    CopyText(info->szNICDescription, 128, entry.interfaceDescription);
}

void CDeviceInfoFactory::ClearDeviceList()
{
    // Handles already open are not affected: they are kept in m_openDevices, apart from this list.
    CCriticalSectionGuard guard(m_listLock);
    m_knownDevices.clear();
}

// ---------------------------------------------------------------- opening

ZV_DEV_HANDLE CDeviceInfoFactory::OpenDevice(const std::string& key, int32_t accessMode, int32_t openMode)
{
    // A key that is not a number becomes 0 through atoi, which OpenDeviceByIndex refuses; "3"
    // opens the third camera of the list.
    if (openMode == ZV_OPEN_INDEX)
        return OpenDeviceByIndex(static_cast<uint32_t>(std::atoi(key.c_str())), accessMode);
    // A malformed address is turned down here, before it could cost an enumeration or reach the
    // adapters.
    if (openMode == ZV_OPEN_IP && !Cipcalc().IsValidIp(key.c_str()))
        throw CInvalidParameterError("IP string is wrong format", __FILE__, __LINE__, "CDeviceInfoFactory::OpenDevice");
    // The list is searched as it stands first, and only a miss costs a refresh and a second
    // search. The entry is a shared pointer, so it stays valid when another thread replaces the
    // list before the open below.
    CDeviceInfoPointer entry = __FindKnownDevice(key, openMode);
    if (!entry) {
        __TryUpdateDeviceList();
        entry = __FindKnownDevice(key, openMode);
    }
    if (entry)
        return __OpenKnownDevice(*entry, accessMode);
    // A camera that the discovery did not list may still be reachable at its address, so only this
    // mode goes on to ask each GigE adapter directly.
    if (openMode == ZV_OPEN_IP)
        return __OpenDeviceByIP(CTLManager::GetInstance(), key, accessMode);
    throw CNotFoundDeviceError("Not found device", __FILE__, __LINE__, "CDeviceInfoFactory::OpenDevice");
}

ZV_DEV_HANDLE CDeviceInfoFactory::OpenDeviceByIndex(uint32_t index, int32_t accessMode)
{
    // Has to come before the lookup, because __KnownDeviceAt subtracts 1 from the index.
    if (index == 0)
        throw COutOfRangeError("Index should not be 0", __FILE__, __LINE__, "CDeviceInfoFactory::__OpenDeviceByIndex");
    CDeviceInfoPointer entry = __KnownDeviceAt(index);
    if (!entry) {
        __TryUpdateDeviceList();
        entry = __KnownDeviceAt(index);
    }
    if (!entry)
        throw COutOfRangeError("Index out of range", __FILE__, __LINE__, "CDeviceInfoFactory::__OpenDeviceByIndex");
    return __OpenKnownDevice(*entry, accessMode);
}

CDeviceInfoFactory::CDeviceInfoPointer CDeviceInfoFactory::__KnownDeviceAt(uint32_t index) const
{
    CCriticalSectionGuard guard(m_listLock);
    // The index counts from 1 and must not be 0, which would pass the size test and then wrap
    // around. An index past the end gives null, which makes the caller refresh the list once.
    return index <= m_knownDevices.size() ? m_knownDevices[index - 1] : nullptr;
}

CDeviceInfoFactory::CDeviceInfoPointer CDeviceInfoFactory::__FindKnownDevice(const std::string& key,
                                                                             int32_t openMode) const
{
    CCriticalSectionGuard guard(m_listLock);
    for (const CDeviceInfoPointer& entry : m_knownDevices) {
        // A mode other than these four matches nothing and ends in null. When several cameras
        // share a user ID, the first in list order is taken.
        const bool match = (openMode == ZV_OPEN_SN && entry->serialNumber == key) ||
                           (openMode == ZV_OPEN_IP && entry->ipText == key) ||
                           (openMode == ZV_OPEN_MAC && entry->macText == key) ||
                           (openMode == ZV_OPEN_USERID && entry->GetUserID() == key);
        if (match)
            return entry;
    }
    return nullptr;
}

ZV_DEV_HANDLE CDeviceInfoFactory::__OpenKnownDevice(const CZvDeviceInfo& entry, int32_t accessMode)
{
    // The clone becomes the handle; the list's own entry is never handed out, so a later
    // enumeration can drop it while the camera is open.
    return __OpenAndRegister(std::unique_ptr<CZvDeviceInfo>(entry.Clone()), accessMode);
}

// The first GigE interface that opens the address wins. A failure on one adapter only means the
// camera is not behind it, so each is logged and the caller learns that no adapter reached it.
ZV_DEV_HANDLE CDeviceInfoFactory::__OpenDeviceByIP(CTLManager& manager, const std::string& ip, int32_t accessMode)
{
    // Held until this function ends, so a second open of the same address waits for the outcome of
    // this one, while opens of other addresses carry on.
    CLockIPAgency busy(*this, ip);
    if (__FindOpenDeviceByIP(ip))
        throw CInvalidAccessError("The device has already been opened", __FILE__, __LINE__,
                                  "CDeviceInfoFactory::__OpenDeviceByIP");
    const uint32_t address = Cipcalc().IpToUInt(ip.c_str());
    for (const CTLPointer& tl : manager.GetTLs()) {
        if (tl->GetTLInfo().TLType != "GEV")
            continue;
        for (const std::shared_ptr<IInterface>& owner : tl->GetInterfaces()) {
            const auto adapter = std::dynamic_pointer_cast<CGevInterface>(owner);
            if (!adapter)
                continue;
            std::unique_ptr<CZvDeviceInfo> handle(new CZvDeviceInfo);
            handle->device = adapter->GetDeviceByIP(address);
            try {
                return __OpenAndRegister(std::move(handle), accessMode);
            } catch (const std::exception& error) {
                CLogger::GetInstance().Write(error.what());
            }
        }
    }
    throw CNotFoundDeviceError(FormatString("Can't open device by IP: %s", ip.c_str()), __FILE__, __LINE__,
                               "CDeviceInfoFactory::__OpenDeviceByIP");
}

ZV_DEV_HANDLE CDeviceInfoFactory::__OpenAndRegister(std::unique_ptr<CZvDeviceInfo> handle, int32_t accessMode)
{
    // The three agencies undo in reverse order when a step throws: the stream is closed, then the
    // device, and the reservation goes last. On success too the reservation ends only after the
    // handle is in m_openDevices, so at no moment does the camera look free to another open.
    CReserveDeviceAgency reserved(*this, handle->device);
    COpenDeviceAgency opened(handle->device, accessMode);
    COpenDataStreamAgency streamOpened(*handle->device);
    handle->handleValue = __NextHandleValue();
    const CDeviceInfoPointer shared(handle.release());
    CCriticalSectionGuard guard(m_openListLock);
    m_openDevices.push_back(shared);
    // Disarmed only after push_back, which can throw itself; until then a failure must still close
    // the stream and the device.
    streamOpened.Disarm();
    opened.Disarm();
    return shared->handleValue;
}

bool CDeviceInfoFactory::__FindOpenDeviceByIP(const std::string& ip) const
{
    CCriticalSectionGuard guard(m_openListLock);
    return std::any_of(m_openDevices.begin(), m_openDevices.end(), [&ip](const CDeviceInfoPointer& handle) {
        // A handle whose device is no longer open does not count as holding the address.
        return handle->ipText == ip && handle->device->IsOpen();
    });
}

void CDeviceInfoFactory::__LockIP(const std::string& ip)
{
    std::unique_lock<std::mutex> guard(m_ipLock);
    // Waits on this one address only. The test and the push_back below happen under the same lock,
    // so two threads cannot both claim it.
    m_ipReleased.wait(guard, [this, &ip] { return std::find(m_busyIPs.begin(), m_busyIPs.end(), ip) == m_busyIPs.end(); });
    m_busyIPs.push_back(ip);
}

void CDeviceInfoFactory::__UnlockIP(const std::string& ip)
{
    std::lock_guard<std::mutex> guard(m_ipLock);
    // The address must be in the list, as erase must not be given the end iterator; CLockIPAgency
    // sees to that by pairing each unlock with its own lock.
    m_busyIPs.erase(std::find(m_busyIPs.begin(), m_busyIPs.end(), ip));
    // All waiters are woken because they may wait for different addresses; a single wake-up could
    // reach one whose address is still busy.
    m_ipReleased.notify_all();
}

CDeviceInfoFactory::CLockIPAgency::CLockIPAgency(CDeviceInfoFactory& factory, const std::string& ip)
    : m_factory(factory), m_ip(ip)
{
    m_factory.__LockIP(m_ip);
}

CDeviceInfoFactory::CLockIPAgency::~CLockIPAgency()
{
    m_factory.__UnlockIP(m_ip);
}

// A GigE camera by its address, as an open by address names the device object it makes for it.
CDeviceInfoFactory::CAMERA_KEY CDeviceInfoFactory::CReserveDeviceAgency::__CameraOf(const IDevice& device)
{
    // The same camera can have two device objects, one from enumeration and one made for an
    // address. Keying both by address lets the reservation see that they are one camera. With no
    // address known, the device ID serves; the library in the key keeps equal IDs of different
    // producers apart.
    if (const auto* camera = dynamic_cast<const CGevDevice*>(&device)) {
        const uint64_t address = camera->GetGevDevInfo().IP;
        if (address != 0)
            return CAMERA_KEY(device.GetTLLib(), "IP::" + IpToString(static_cast<uint32_t>(address)));
    }
    return CAMERA_KEY(device.GetTLLib(), device.GetDeviceInfo().ID);
}

// A handle still closing holds its camera too: the producer has not yet let it go.
CDeviceInfoFactory::CReserveDeviceAgency::CReserveDeviceAgency(CDeviceInfoFactory& factory,
                                                               const std::shared_ptr<IDevice>& device)
    : m_factory(factory), m_camera(__CameraOf(*device))
{
    std::shared_ptr<IDevice> holder;
    {
        CCriticalSectionGuard guard(m_factory.m_openListLock);
        const auto holds = [this](const CDeviceInfoPointer& handle) { return __CameraOf(*handle->device) == m_camera; };
        const auto held = std::find_if(m_factory.m_openDevices.begin(), m_factory.m_openDevices.end(), holds);
        if (held != m_factory.m_openDevices.end())
            holder = (*held)->device;
        const bool closing = std::any_of(m_factory.m_closingDevices.begin(), m_factory.m_closingDevices.end(), holds);
        // The tests and the insert share one lock, so of two threads opening the same camera just
        // one sees insert succeed. The other goes on to throw from the constructor, its destructor
        // therefore never runs, and the winner's reservation is not erased.
        if (!holder && !closing && !device->IsOpen() && m_factory.m_openingDevices.insert(m_camera).second)
            return;
    }
    // Asked outside the lock: the camera may take its time to answer.
    if (holder && holder->HasCameraLeft())
        throw CInvalidAccessError("The device has already been opened: the open handle belongs to a camera that "
                                  "went away (unplugged or switched off); close that handle, then open the camera "
                                  "again",
                                  __FILE__, __LINE__, "CDeviceInfoFactory::COpenDeviceAgency::COpenDeviceAgency");
    throw CInvalidAccessError("The device has already been opened", __FILE__, __LINE__,
                              "CDeviceInfoFactory::COpenDeviceAgency::COpenDeviceAgency");
}

CDeviceInfoFactory::CReserveDeviceAgency::~CReserveDeviceAgency()
{
    CCriticalSectionGuard guard(m_factory.m_openListLock);
    m_factory.m_openingDevices.erase(m_camera);
}

CDeviceInfoFactory::COpenDeviceAgency::COpenDeviceAgency(const std::shared_ptr<IDevice>& device, int32_t accessMode)
    : m_device(device)
{
    // If this throws, the agency was never constructed and no close is tried for a device that did
    // not open.
    m_device->DoOpenDevice(accessMode);
}

CDeviceInfoFactory::COpenDeviceAgency::~COpenDeviceAgency()
{
    if (!m_armed || !m_device->IsOpen())
        return;
    // A failed close is logged and not passed on: this runs while another exception is on its way,
    // and a second one leaving the destructor would end the process.
    try {
        m_device->DoCloseDevice();
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

CDeviceInfoFactory::COpenDataStreamAgency::COpenDataStreamAgency(const IDevice& device)
{
    const std::vector<std::shared_ptr<IDataStream>> streams = device.GetDataStreams();
    // An opened device without a stream is an error; the throw makes the COpenDeviceAgency of the
    // same open close the device again.
    if (streams.empty())
        throw CUnexpectedError("DataStream's number is 0", __FILE__, __LINE__,
                               "CDeviceInfoFactory::COpenDataStreamAgency::COpenDataStreamAgency");
    m_stream = streams.front();
    m_stream->DoOpenDataStream();
}

CDeviceInfoFactory::COpenDataStreamAgency::~COpenDataStreamAgency()
{
    if (m_armed && m_stream && m_stream->IsOpen())
        m_stream->DoCloseDataStream();
}

// A value that no handle of this process had before: a stale handle or a second close is refused,
// never taken for a camera opened since. Not an address, so that it cannot name freed memory.
ZV_DEV_HANDLE CDeviceInfoFactory::__NextHandleValue()
{
    // fetch_add returns the value before the addition, so the step is added once more to get this
    // call's own: the first handle is 0x5A56000000000010, the next 0x5A56000000000020. The atomic
    // keeps them distinct for concurrent opens without a lock.
    static std::atomic<uintptr_t> s_lastHandle{kFirstHandleValue};
    return reinterpret_cast<ZV_DEV_HANDLE>(s_lastHandle.fetch_add(kHandleValueStep) + kHandleValueStep);
}

// ---------------------------------------------------------------- closing

CDeviceInfoFactory::CDeviceInfoPointer CDeviceInfoFactory::__FindHandle(const std::vector<CDeviceInfoPointer>& list,
                                                                       const void* handle) const
{
    CCriticalSectionGuard guard(m_openListLock);
    for (const CDeviceInfoPointer& entry : list) {
        // The handle is only compared, never dereferenced, so a stale or made-up value simply
        // gives null. The returned pointer keeps the entry alive after the lock is released.
        if (entry->handleValue == handle)
            return entry;
    }
    return nullptr;
}

CDeviceInfoFactory::CDeviceInfoPointer CDeviceInfoFactory::FindOpenDevice(const void* handle) const
{
    return __FindHandle(m_openDevices, handle);
}

bool CDeviceInfoFactory::HasRegistration(CZvDeviceInfo::ERegistrationKind kind, const void* registration) const
{
    // Searches the open handles only; one that is already closing no longer counts.
    CCriticalSectionGuard guard(m_openListLock);
    return std::any_of(m_openDevices.begin(), m_openDevices.end(), [=](const CDeviceInfoPointer& handle) {
        return handle->HasRegistration(kind, registration);
    });
}

void CDeviceInfoFactory::SetDeviceUserID(const std::string& deviceID, const std::string& userID)
{
    // Updates the listed entry in place, so that an open by user ID finds the new name without
    // another enumeration. An unknown device ID changes nothing.
    CCriticalSectionGuard guard(m_listLock);
    const auto entry = std::find_if(m_knownDevices.begin(), m_knownDevices.end(),
                                    [&](const CDeviceInfoPointer& known) { return known->deviceID == deviceID; });
    if (entry != m_knownDevices.end())
        (*entry)->SetUserID(userID);
}

// The device is closed outside the open-list lock: a callback of another device that closes
// this one meanwhile must not wait for that lock.
void CDeviceInfoFactory::CloseDevice(const CDeviceInfoPointer& handle)
{
    CheckNotHeldByThisThread(*handle);
    const CCloseWaitAgency waiting(*this, *handle);
    {
        CCriticalSectionGuard guard(m_openListLock);
        const auto last = std::remove(m_openDevices.begin(), m_openDevices.end(), handle);
        // Another thread got here first and has taken the handle out of the open list; there is
        // nothing left to close, and this is not an error.
        if (last == m_openDevices.end())
            return;
        m_openDevices.erase(last, m_openDevices.end());
        // Moved within the same locked section, so the handle is at no time missing from both
        // lists and CReserveDeviceAgency goes on seeing its camera as held.
        m_closingDevices.push_back(handle);
    }
    __CloseDeviceHandle(handle);
}

void CDeviceInfoFactory::WaitWhileClosing(const void* handle)
{
    const CDeviceInfoPointer closing = __FindHandle(m_closingDevices, handle);
    // A handle that is not closing, or has finished, returns at once.
    if (!closing)
        return;
    CheckNotHeldByThisThread(*closing);
    const CCloseWaitAgency waiting(*this, *closing);
    // Polls every 5 ms. The lock is held for each look only and not while sleeping, as the closing
    // thread needs it to take the handle off the list.
    while (__FindHandle(m_closingDevices, handle))
        std::this_thread::sleep_for(std::chrono::milliseconds(kClosedCheckMs));
}

bool CDeviceInfoFactory::IsOnCallbackThread() const
{
    try {
        // Reuses the refusal of the check as the answer: an exception means that the caller runs
        // on a callback thread of some open or closing device.
        CheckCloseAllDevice();
        return false;
    } catch (const CInvalidCallError&) {
        return true;
    }
}

void CDeviceInfoFactory::CheckCloseAllDevice() const
{
    CCriticalSectionGuard guard(m_openListLock);
    // Closing handles are checked as well, since their callback threads may still be running.
    for (const auto* list : {&m_openDevices, &m_closingDevices}) {
        for (const CDeviceInfoPointer& handle : *list)
            CheckNotOnCallbackThread(*handle->device, "Can't close lib in capture callback",
                                     "Can't close lib in event callback",
                                     "Can't close lib in offline callback", "CDeviceInfoFactory::CloseAllDevice");
    }
}

void CDeviceInfoFactory::CloseAllDevice()
{
    std::vector<CDeviceInfoPointer> closing;
    {
        CCriticalSectionGuard guard(m_openListLock);
        // The check comes before the swap, so a refusal leaves every handle open. It takes
        // m_openListLock a second time on this thread, which the lock has to allow.
        CheckCloseAllDevice();
        closing.swap(m_openDevices);
        m_closingDevices.insert(m_closingDevices.end(), closing.begin(), closing.end());
    }
    // Handles are closed outside the lock, the last one opened first.
    for (auto handle = closing.rbegin(); handle != closing.rend(); ++handle)
        __CloseDeviceHandle(*handle);
}

// Waits for the calls that still hold the handle, then closes the device with its streams.
void CDeviceInfoFactory::__CloseDeviceHandle(const CDeviceInfoPointer& handle)
{
    // A frame wait would hold the closing up until its time-out.
    handle->calls.CloseAndWait([&handle] { __AbortImageWaits(*handle); });
    try {
        // No queued camera event is delivered while the camera is told to stop.
        handle->device->StopRemoteDeviceEvent();
        StopCameraAcquisition(*handle->device);
        handle->device->DoCloseDevice();
    } catch (...) {
        // The handle is forgotten after a failed close too; otherwise its camera would stay
        // reserved and WaitWhileClosing would never return.
        __ForgetClosing(handle);
        throw;
    }
    __ForgetClosing(handle);
}

std::vector<ZV_DEV_HANDLE> CDeviceInfoFactory::__DevicesHeldByThisThread() const
{
    std::vector<ZV_DEV_HANDLE> held;
    CCriticalSectionGuard guard(m_openListLock);
    for (const auto* list : {&m_openDevices, &m_closingDevices}) {
        for (const CDeviceInfoPointer& handle : *list) {
            // These are the devices whose own closing cannot finish before this thread returns: it
            // is one of their callback threads or is inside a call on them. An ordinary thread
            // gets an empty list.
            if (CallbackThreadOf(*handle->device) != NO_CALLBACK_THREAD || handle->calls.IsEnteredByThisThread())
                held.push_back(handle->handleValue);
        }
    }
    return held;
}

bool CDeviceInfoFactory::__ClosingWaitsFor(ZV_DEV_HANDLE closing, const std::vector<ZV_DEV_HANDLE>& devices) const
{
    const auto contains = [](const std::vector<ZV_DEV_HANDLE>& list, ZV_DEV_HANDLE value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // Follows the recorded waits outwards from the device to be closed. Say a callback of B is
    // already closing A, and a callback of A now wants to close B: reached starts as B, the record
    // waited by B adds A, and A is among this thread's devices, so the two would wait for each
    // other. Adding each device once makes the search end.
    std::vector<ZV_DEV_HANDLE> reached{closing};
    for (size_t next = 0; next < reached.size(); ++next) {
        if (contains(devices, reached[next]))
            return true;
        for (const CLOSE_WAIT& wait : m_closeWaits) {
            if (contains(wait.waitedBy, reached[next]) && !contains(reached, wait.closing))
                reached.push_back(wait.closing);
        }
    }
    return false;
}

CDeviceInfoFactory::CCloseWaitAgency::CCloseWaitAgency(CDeviceInfoFactory& factory, const CZvDeviceInfo& closing)
    : m_factory(factory)
{
    CCriticalSectionGuard guard(m_factory.m_openListLock);
    CLOSE_WAIT wait{m_factory.__DevicesHeldByThisThread(), closing.handleValue};
    // The search and the insert are done under one lock, so when two callbacks try to close each
    // other's device at the same moment, the second sees the first one's record and is refused.
    if (m_factory.__ClosingWaitsFor(wait.closing, wait.waitedBy))
        throw CInvalidCallError("Can't close device in callback: that device's callback is closing this one's",
                                __FILE__, __LINE__, "CDeviceInfoFactory::CloseDevice");
    m_wait = m_factory.m_closeWaits.insert(m_factory.m_closeWaits.end(), std::move(wait));
}

CDeviceInfoFactory::CCloseWaitAgency::~CCloseWaitAgency()
{
    // Runs on each way out of the close, by return or by exception, so that no old record makes a
    // later close look like a circle.
    CCriticalSectionGuard guard(m_factory.m_openListLock);
    m_factory.m_closeWaits.erase(m_wait);
}

void CDeviceInfoFactory::AbortImageWaits() const
{
    CCriticalSectionGuard guard(m_openListLock);
    for (const CDeviceInfoPointer& handle : m_openDevices)
        __AbortImageWaits(*handle);
}

void CDeviceInfoFactory::__AbortImageWaits(const CZvDeviceInfo& handle)
{
    for (const std::shared_ptr<IDataStream>& stream : handle.device->GetDataStreams())
        stream->AbortImageWaits();
}

void CDeviceInfoFactory::__ForgetClosing(const CDeviceInfoPointer& handle)
{
    // Taking the handle off this list is what ends WaitWhileClosing and lets the camera be opened
    // again.
    CCriticalSectionGuard guard(m_openListLock);
    m_closingDevices.erase(std::remove(m_closingDevices.begin(), m_closingDevices.end(), handle),
                           m_closingDevices.end());
}
