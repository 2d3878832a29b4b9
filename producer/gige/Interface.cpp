/*
 * Finds the cameras behind one network adapter, lists and opens them, and mirrors the adapter and
 * the selected camera into registers. An update runs a discovery pass, probes the answers for
 * their access status, sorts them by MAC and swaps the list in only if it differs; register writes
 * reach the same code through the hook. Locks are taken in the order register map write lock,
 * device list lock, open-device lock. The adapter's record has its own lock, held just while the
 * record is copied or exchanged.
 */
#include "Interface.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "Descriptions.h"
#include "Device.h"
#include "Errors/FormatString.h"
#include "Errors/TLException.h"
#include "Firewall.h"
#include "GVCPCtrlPort.h"
#include "GVCPDiscoveryPort.h"
#include "GVTLInfo.h"
#include "GvcpProtocol.h"
#include "IPCalc.h"
#include "InstanceFactory.h"
#include "Interface/DeviceListReplies.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "System/TL.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// The text sizes passed to SetTextRegister must fit the gaps between these offsets: the serial
// number at 0x544 takes 16 bytes and ends at 0x554, exactly where the user ID starts.
enum : uint64_t {
    REG_INTERFACE_ID = 0x000,
    REG_INTERFACE_DISPLAY_NAME = 0x100,
    REG_INTERFACE_DESCRIPTION = 0x200,
    REG_GATEWAY_SELECTOR = 0x280,
    REG_GATEWAY = 0x284,
    REG_INTERFACE_MAC = 0x288,
    REG_SUBNET_SELECTOR = 0x290,
    REG_SUBNET_IP = 0x294,
    REG_SUBNET_MASK = 0x298,
    REG_GATEWAY_SELECTOR_MAX = 0x29C,
    REG_SUBNET_SELECTOR_MAX = 0x2A0,
    REG_UPDATE_DEVICE_LIST = 0x300,
    REG_STOP_UPDATE_DEVICE_LIST = 0x304,
    REG_DEVICE_COUNT = 0x308,
    REG_DEVICE_SELECTOR = 0x30C,
    REG_UPDATE_DEVICE_LIST_MODE = 0x310,
    REG_DEVICE_ID = 0x400,
    REG_DEVICE_VENDOR = 0x500,
    REG_DEVICE_MODEL = 0x520,
    REG_DEVICE_ACCESS_STATUS = 0x540,
    REG_DEVICE_SERIAL = 0x544,
    REG_DEVICE_USER_ID = 0x554,
    REG_DEVICE_IP = 0x564,
    REG_DEVICE_MASK = 0x568,
    REG_DEVICE_GATEWAY = 0x56C,
    REG_DEVICE_MAC = 0x570,
    REG_DEVICE_DISPLAY_NAME = 0x578,
    REG_DEVICE_VERSION = 0x678,
};

// The part of an update that is always waited for; the rest only when it may find more.
constexpr uint64_t kFirstSliceMs = 200;
constexpr uint32_t kProbeRetries = 3;
constexpr uint32_t kProbeTimeoutMs = 200;
// An update's probes get as long again as its time-out, at most one whole probe, however many
// records it found: a short update stays short, and lists a camera that does not answer in time
// as unknown.
constexpr ULONGLONG kProbeBoundMs = kProbeRetries * kProbeTimeoutMs;
constexpr size_t kProbesAtOnce = 32;
constexpr uint32_t kOpenByAddressTimeoutMs = 1000;
constexpr char kAddressPrefix[] = "IP::";

// Compares the records' contents, not the pointers: each update builds new record objects, so a
// pointer comparison would report a change every time.
bool Listed(const DEVICE_INFO_LIST& list, const CDeviceInfo& record) {
    return std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<CDeviceInfo>& e) { return *e == record; });
}

// A control channel's probe of one device, with the given wait per try; never raises.
int32_t ProbeAccessStatus(uint32_t host, uint32_t device, uint32_t tryMs) {
    try {
        // The port goes back through the factory's destroy function on every way out, also when a
        // call below raises.
        std::unique_ptr<CGVCPCtrlPort, void (*)(CGVCPCtrlPort*)> port(CInstanceFactory::CreateCtrlPort(host, device),
                                                                      CInstanceFactory::DestroyCtrlPort);
        port->SetRetryCount(kProbeRetries);
        port->SetTimeout(tryMs);
        return port->GetAccessStatus();
    } catch (...) {
        return DEVICE_ACCESS_STATUS_UNKNOWN;  // no socket left for it, for one
    }
}

// At most kProbesAtOnce records at a time, the calling thread among the probing ones; each probe
// is cut to the time left before the deadline, and none starts after it.
void ProbeSideBySide(const DEVICE_INFO_LIST& records, uint32_t host, uint64_t deadline) {
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        // The shared counter hands each index to one thread only, so no record is written by two
        // workers and no lock is needed around SetAccessStatus.
        for (size_t index = next++; index < records.size(); index = next++) {
            const ULONGLONG now = ZvOS::GetTickCount64();
            // With fewer than kProbeRetries milliseconds left the division below would give a wait
            // of 0. With 300 ms left each of the 3 tries gets 100 ms; with 2 ms left the worker
            // stops and the remaining records keep their status.
            if (now + kProbeRetries > deadline) return;
            const auto tryMs = static_cast<uint32_t>(std::min<ULONGLONG>(kProbeTimeoutMs, (deadline - now) / kProbeRetries));
            records[index]->SetAccessStatus(ProbeAccessStatus(host, records[index]->GetIP(), tryMs));
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread counts as one of the wanted: 5 records start 4 helpers, 40 records start
    // 31, and a single record or none starts no thread.
    const size_t wanted = std::min<size_t>(kProbesAtOnce, records.size());
    try {
        while (helpers.size() + 1 < wanted) helpers.emplace_back(worker);
    } catch (...) {
        // No thread (or no room for one) more: fewer at once.
    }
    worker();
    // The helpers use this function's locals by reference, so all must have ended before it
    // returns.
    for (std::thread& helper : helpers) helper.join();
}

// A discovery pass listed where a stop reaches it, for as long as it runs.
class CRunningPass {
public:
    CRunningPass(std::vector<CDeviceDiscovery*>& running, std::mutex& lock, CDeviceDiscovery* pass)
        : m_running(running), m_lock(lock), m_pass(pass) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running.push_back(m_pass);
    }
    ~CRunningPass() {
        // Taking the lock here makes the end of a pass wait for a stop that is just walking the
        // list, so Stop is not called on a pass already destroyed.
        std::lock_guard<std::mutex> guard(m_lock);
        m_running.erase(std::find(m_running.begin(), m_running.end(), m_pass));
    }
    CRunningPass(const CRunningPass&) = delete;
    CRunningPass& operator=(const CRunningPass&) = delete;

private:
    std::vector<CDeviceDiscovery*>& m_running;
    std::mutex& m_lock;
    CDeviceDiscovery* const m_pass;
};

}  // namespace

// The declared registers must exist before they are filled, and _FinishRegisters comes last. The
// parent is kept as a plain pointer that the destructor still calls, so the system module has to
// outlive this object.
CInterface::CInterface(const std::shared_ptr<CInterfaceInfo>& record, CTL* parent)
    : m_record(record), m_parent(parent) {
    AuthorizeHostProgramOnce();
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_INTERFACE), __RegisterHook, this);
    __AddIFInfoToRegMap();
    _FinishRegisters();
}

CInterface::~CInterface() {
    // Off the system's list first, so that an interface-list update never reaches a half-destroyed one.
    m_parent->RemoveInterface(this);
    // The lock is recursive because a device's destructor comes back through RemoveDevice on this
    // thread. The loop ends only because that call shortens the list.
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    // Each device takes itself off the list first thing in its destructor.
    while (!m_openDevices.empty()) delete m_openDevices.back();
}

// Returns a copy, so a caller reads one consistent state of the adapter even if SetInterfaceInfo
// replaces the record meanwhile.
CInterfaceInfo CInterface::GetInterfaceInfo() const {
    std::lock_guard<std::mutex> recordLock(m_recordLock);
    return *m_record;
}

uint32_t CInterface::GetDefaultIP() const { return GetInterfaceInfo().GetIntIP(0); }

uint32_t CInterface::GetDefaultSubnetMask() const { return GetInterfaceInfo().GetIntSubnetMask(0); }

bool CInterface::IsSameID(const std::string& id) const { return GetInterfaceInfo().IsSameID(id); }

// Takes over new data for the same adapter. A record of another type, one with another MAC or one
// equal to the present one changes nothing, and then the selectors keep their positions too.
void CInterface::SetInterfaceInfo(const IInterfaceRecord& listed) {
    const CInterfaceInfo* record = dynamic_cast<const CInterfaceInfo*>(&listed);
    // The write lock comes before the record lock because the hook, already under the write lock,
    // takes the record lock as well; the opposite order here could deadlock. The inner block ends
    // before the refresh, which locks the non-recursive m_recordLock again through
    // GetInterfaceInfo.
    const auto writeLock = _RegisterMap().LockWrites();
    {
        std::lock_guard<std::mutex> recordLock(m_recordLock);
        if (record == nullptr || !m_record->IsSameMAC(*record) || *m_record == *record) return;
        *m_record = *record;
    }
    __RefreshIFInfoInRegMap();
}

// The MAC is written once, at construction: SetInterfaceInfo accepts only records with the same
// one. What may change with a new address setup is left to the refresh.
void CInterface::__AddIFInfoToRegMap() {
    const CInterfaceInfo record = GetInterfaceInfo();
    SetTextRegister(_RegisterMap(), REG_INTERFACE_DESCRIPTION, 128, record.GetDescription());
    _RegisterMap().SetRegValue64(REG_INTERFACE_MAC, record.GetMACValue(), true);
    __RefreshIFInfoInRegMap();
}

void CInterface::__RefreshIFInfoInRegMap() {
    const CInterfaceInfo record = GetInterfaceInfo();
    CRegisterMap& map = _RegisterMap();
    SetTextRegister(map, REG_INTERFACE_ID, 64, record.GetID());
    SetTextRegister(map, REG_INTERFACE_DISPLAY_NAME, 128, record.GetDisplayName());
    map.SetRegValue(REG_GATEWAY_SELECTOR_MAX, record.GetGatewayCount() - 1);
    // Both selectors return to 0 together with the values of entry 0, since an earlier position
    // may not exist in the new record and the value registers must match their selector.
    map.SetRegValue(REG_GATEWAY_SELECTOR, 0);
    map.SetRegValue(REG_GATEWAY, record.GetIntGateway(0));
    map.SetRegValue(REG_SUBNET_SELECTOR_MAX, record.GetIPCount() - 1);
    map.SetRegValue(REG_SUBNET_SELECTOR, 0);
    map.SetRegValue(REG_SUBNET_IP, record.GetIntIP(0));
    map.SetRegValue(REG_SUBNET_MASK, record.GetIntSubnetMask(0));
}

// The context is the object given at construction. A selector write uses the written value as an
// index and refills the registers that depend on it; for the update and stop commands the value
// itself does not matter.
void CInterface::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CInterface* self = static_cast<CInterface*>(context);
    CRegisterMap& map = self->_RegisterMap();
    switch (address) {
        case REG_GATEWAY_SELECTOR: return map.SetRegValue(REG_GATEWAY, self->GetInterfaceInfo().GetIntGateway(*pValue));
        case REG_SUBNET_SELECTOR: {
            const CInterfaceInfo record = self->GetInterfaceInfo();
            map.SetRegValue(REG_SUBNET_IP, record.GetIntIP(*pValue));
            return map.SetRegValue(REG_SUBNET_MASK, record.GetIntSubnetMask(*pValue));
        }
        case REG_UPDATE_DEVICE_LIST: return self->UpdateDeviceList(nullptr, kFirstSliceMs);
        case REG_STOP_UPDATE_DEVICE_LIST: return self->__StopDiscoveryDevcie();
        case REG_DEVICE_SELECTOR: return self->__SetDevInfoToRegMap(*pValue);
        default: return;
    }
}

// Runs under the register map's write lock.
void CInterface::__SetDevInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    CRegisterMap& map = _RegisterMap();
    // The test for an empty list comes first because size() - 1 would wrap around at 0. With 3
    // devices the indexes 0 to 2 pass and 3 raises; with none, any index is accepted and the
    // registers are cleared.
    if (!m_devices.empty() && index > m_devices.size() - 1)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Devcie Index is Invalid");
    const CDeviceInfo* record = m_devices.empty() ? nullptr : m_devices[index].get();
    const std::string none;
    SetTextRegister(map, REG_DEVICE_ID, 64, record ? record->GetID() : none);
    SetTextRegister(map, REG_DEVICE_VENDOR, 32, record ? record->GetVendorName() : none);
    SetTextRegister(map, REG_DEVICE_MODEL, 32, record ? record->GetModelName() : none);
    map.SetRegValue(REG_DEVICE_ACCESS_STATUS, record ? static_cast<uint32_t>(record->GetAccessStatus()) : 0);
    SetTextRegister(map, REG_DEVICE_SERIAL, 16, record ? record->GetSerialNumber() : none);
    SetTextRegister(map, REG_DEVICE_USER_ID, 16, record ? record->GetUserDefinedName() : none);
    map.SetRegValue(REG_DEVICE_IP, record ? record->GetIP() : 0);
    map.SetRegValue(REG_DEVICE_MASK, record ? record->GetSubnetMask() : 0);
    map.SetRegValue(REG_DEVICE_GATEWAY, record ? record->GetGateway() : 0);
    map.SetRegValue64(REG_DEVICE_MAC, record ? record->GetMACValue() : 0, true);
    SetTextRegister(map, REG_DEVICE_DISPLAY_NAME, 128, record ? record->GetDisplayName() : none);
    SetTextRegister(map, REG_DEVICE_VERSION, 32, record ? record->GetVersion() : none);
}

void CInterface::__StopDiscoveryDevcie() {
    // The lock keeps the listed passes alive during the loop, as each must take it to leave the
    // list before it is destroyed.
    std::lock_guard<std::mutex> discoveryLock(m_discoveryLock);
    for (CDeviceDiscovery* pass : m_discoveries) pass->Stop();
}

// An update that found every known device and more need not wait to its time-out.
bool CInterface::__NeedsFullWait(const DISCOVERY_RECORD_LIST& found) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    // With 3 known devices, 3 answers still mean a full wait, even if one is new; 4 answers that
    // include all 3 do not. With no known device, one answer is enough, while no answer at all
    // means waiting on.
    if (found.size() <= m_devices.size()) return true;
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const std::shared_ptr<CDeviceInfo>& known) {
        return std::none_of(found.begin(), found.end(),
                            [&](const std::shared_ptr<CDiscoveryRecord>& r) { return r->IsSameID(known->GetID()); });
    });
}

// A pass of the update's own: an open's update may run beside another thread's on this adapter.
DISCOVERY_RECORD_LIST CInterface::__Discover(uint32_t mode, uint32_t host, uint32_t mask, uint64_t timeoutMs) {
    const std::unique_ptr<CDeviceDiscovery, void (*)(CDeviceDiscovery*)> pass(
        CInstanceFactory::CreateDeviceDiscovery(mode, host), CInstanceFactory::DestroyDeviceDiscovery);
    // Declared after the pass and therefore destroyed before it, so the list never holds a pointer
    // to a destroyed pass, even if a call below raises.
    const CRunningPass running(m_discoveries, m_discoveryLock, pass.get());
    DISCOVERY_RECORD_LIST found;
    pass->SendDiscovery(mask);
    pass->ReceiveAcks(found, std::min(timeoutMs, kFirstSliceMs));
    // Within its time-out an update asks again: on a lossy link the request or one camera's
    // answer may have been lost, and a camera answers again; the answers merge. One that has
    // to wait waits the rest; one that need not ends after a slice that brought no camera more.
    for (uint64_t asked = kFirstSliceMs; asked < timeoutMs;) {
        const size_t before = found.size();
        pass->SendDiscovery(mask);
        const uint64_t left = timeoutMs - asked;
        const uint64_t slice = __NeedsFullWait(found) ? left : std::min(kFirstSliceMs, left);
        pass->ReceiveAcks(found, slice);
        asked += slice;
        if (found.size() == before) break;
    }
    // A full list may have ended the pass before the answers beyond it were read: say so either way.
    if (found.size() >= DISCOVERY_RECORDS_MAX || pass->GetDroppedCount() != 0)
        ZvOS::OutputDebugStringA(FormatString("ZvGVTL: %s: kept %u devices, the most one update keeps; further "
                                              "discovery answers are left out (%u seen)\n",
                                              GetInterfaceInfo().GetID().c_str(), static_cast<uint32_t>(found.size()),
                                              static_cast<uint32_t>(pass->GetDroppedCount()))
                                     .c_str());
    return found;
}

// Records on the adapter's subnet are probed side by side; those not reached before the deadline
// stay unknown.
void CInterface::__ProbeAccessStatus(const DEVICE_INFO_LIST& devices, uint32_t host, uint32_t mask,
                                     uint64_t deadline) {
    const Cipcalc calc;
    DEVICE_INFO_LIST probed;
    for (const std::shared_ptr<CDeviceInfo>& record : devices) {
        // Set first for every record, so that those left out below or not reached in time have a
        // defined status. A record whose mask differs from the adapter's is left out: a /16 camera
        // on a /24 adapter stays unknown.
        record->SetAccessStatus(DEVICE_ACCESS_STATUS_UNKNOWN);
        if (record->GetSubnetMask() == mask && calc.IsSameSubnet(host, record->GetIP(), mask))
            probed.push_back(record);
    }
    ProbeSideBySide(probed, host, deadline);
}

// Discovery and probing work on a local list, and the locks that guard the shared one are taken
// only for the comparison and the exchange. A direct call thus does not block readers of the old
// list while it waits for the network.
void CInterface::UpdateDeviceList(bool8_t* pbChanged, uint64_t iTimeout) {
    const ULONGLONG start = ZvOS::GetTickCount64();
    const ULONGLONG probeMs = std::min<ULONGLONG>(iTimeout, kProbeBoundMs);
    // The sum is capped at the largest value instead of wrapping for an endless time-out. A
    // time-out of 200 ms puts the deadline at start + 400 ms; one of 1000 ms at start + 1600 ms,
    // as the probes' share is limited to 600 ms.
    const ULONGLONG deadline = iTimeout > ~0ull - start - probeMs ? ~0ull : start + iTimeout + probeMs;
    const uint32_t mode = _RegisterMap().GetRegValue(REG_UPDATE_DEVICE_LIST_MODE);
    const CInterfaceInfo adapter = GetInterfaceInfo();
    const uint32_t host = adapter.GetIntIP(0);
    const uint32_t mask = adapter.GetIntSubnetMask(0);
    DEVICE_INFO_LIST fresh;
    // An adapter without an address sends nothing; the fresh list stays empty and any devices
    // listed before are dropped.
    if (host != 0)
        for (const auto& found : __Discover(mode, host, mask, iTimeout))
            fresh.push_back(std::make_shared<CDeviceInfo>(*found));
    __ProbeAccessStatus(fresh, host, mask, deadline);
    // Answers arrive in any order. Sorting by MAC gives the same set of cameras the same indexes,
    // on which GetDeviceID and the device selector rely.
    std::sort(fresh.begin(), fresh.end(), [](const std::shared_ptr<CDeviceInfo>& a, const std::shared_ptr<CDeviceInfo>& b) {
        return a->GetMACText() < b->GetMACText();
    });

    // The write lock must come before the list lock, as in a selector write, where the hook
    // already holds the first when it takes the second.
    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    // Equal sizes with every fresh record already listed count as unchanged; then the old list and
    // the consumer's selector position both stay.
    bool changed = fresh.size() != m_devices.size();
    for (const auto& entry : fresh) changed = changed || !Listed(m_devices, *entry);
    if (changed) {
        m_devices = fresh;
        __UpdateOpenDevices();
        _RegisterMap().SetRegValue(REG_DEVICE_COUNT, static_cast<uint32_t>(m_devices.size()));
        // The old selector may point past the end of the new list, and the device registers still
        // describe a record of the old one, so the selection starts again at the first device.
        _RegisterMap().WriteReg(REG_DEVICE_SELECTOR, 0);
    }
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

// Called with the list lock held, which fixes the order list lock before open lock. An open device
// missing from the new list is not touched: it stays open with the record it had.
void CInterface::__UpdateOpenDevices() {
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    for (CDevice* device : m_openDevices)
        for (const auto& entry : m_devices)
            if (device->IsSameID(entry->GetID())) device->SetDeviceInfo(entry);
}

void CInterface::GetNumDevices(uint32_t* piNumDevices) {
    ReplyDeviceCount(ZV_FUNCTION_NAME, m_devices, m_deviceListLock, piNumDevices);
}

// The index counts in the MAC order of the last update, so after an update that changed the list
// it may stand for another camera.
std::string CInterface::GetDeviceID(uint32_t iIndex) {
    return ListedDeviceID(ZV_FUNCTION_NAME, m_devices, m_deviceListLock, iIndex, GC_ERR_INVALID_INDEX);
}

std::shared_ptr<CDeviceInfo> CInterface::__FindListed(const char* sDeviceID) {
    const std::string id(sDeviceID);  // once, not once per listed device
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    // The result is a copy, so the caller can go on using it without the lock while an update
    // replaces the list.
    for (const auto& entry : m_devices)
        if (entry->IsSameID(id)) return std::make_shared<CDeviceInfo>(*entry);
    return nullptr;
}

void CInterface::GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize) {
    if (sDeviceID == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    uint32_t count = 0;
    GetNumDevices(&count);
    // Only an empty list triggers a search here. An ID missing from a list with entries fails at
    // once, unlike in __OpenDeviceByID, which updates and looks again.
    if (count == 0) UpdateDeviceList(nullptr, kFirstSliceMs);
    const std::shared_ptr<CDeviceInfo> record = __FindListed(sDeviceID);
    if (!record) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", sDeviceID);
    record->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CInterface::OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
    const int32_t flags = static_cast<int32_t>(iOpenFlags);
    if (sDeviceID == nullptr || phDevice == nullptr || flags < 0 || flags > 4)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (sDeviceID[0] == '\0') THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "The length of DeviceID is 0!");
    // The array's size includes the terminating zero, so the prefix length is 5 - 1 = 4. An ID
    // that starts with the prefix is opened by the address that follows it; any other is looked up
    // in the list.
    const size_t prefix = sizeof(kAddressPrefix) - 1;
    CDevice* device = std::string(sDeviceID).compare(0, prefix, kAddressPrefix) == 0
                          ? __OpenDeviceByIP(sDeviceID + prefix, flags)
                          : __OpenDeviceByID(sDeviceID, flags);
    *phDevice = device->ToHandle();
}

// The nested update runs before the list lock is taken, so that this path takes the register
// map's write lock first like every other.
CDevice* CInterface::__OpenDeviceByID(const char* sDeviceID, uint32_t flags) {
    // A listed camera is opened without any network search. An unlisted one costs a single short
    // update, and if it is still missing the open fails.
    std::shared_ptr<CDeviceInfo> record = __FindListed(sDeviceID);
    if (!record) {
        UpdateDeviceList(nullptr, kFirstSliceMs);
        record = __FindListed(sDeviceID);
    }
    if (!record) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", sDeviceID);
    return __AddOpenDevice(record, flags);
}

// Asks one address directly and builds the record from its answer. The device list is neither
// consulted nor changed, so a camera opened this way need not be listed.
CDevice* CInterface::__OpenDeviceByIP(const char* sAddress, uint32_t flags) {
    const uint32_t host = GetInterfaceInfo().GetIntIP(0);
    const uint32_t device = Cipcalc().StringToIP(sAddress);
    if (host == 0 || device == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "The DevcieID is not Exist");
    uint8_t acknowledge[DISCOVERY_ACK_SIZE] = {};
    {
        std::unique_ptr<CGVCPDiscoveryPort, void (*)(CGVCPDiscoveryPort*)> port(
            CInstanceFactory::CreateDiscoveryPort(host, false), CInstanceFactory::DestroyDiscoveryPort);
        port->SendDiscoveryPacket(device);
        try {
            port->RecvDiscoveryPacket(acknowledge, kOpenByAddressTimeoutMs);
        } catch (const CTLException& error) {
            // Silence within the second allowed means there is no such camera and is reported as
            // an invalid ID; other errors keep their own code.
            if (error.code() == GC_ERR_TIMEOUT) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "The DevcieID is not Exist");
            throw;
        }
    }
    return __AddOpenDevice(std::make_shared<CDeviceInfo>(acknowledge), flags);
}

CDevice* CInterface::__AddOpenDevice(const std::shared_ptr<CDeviceInfo>& record, uint32_t flags) {
    // The check and the insertion share one lock hold, so two threads opening the same camera
    // cannot both pass; the second gets the in-use error.
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    for (CDevice* device : m_openDevices)
        if (device->IsSameID(record->GetID())) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Device already open");
    // If the constructor raises, nothing has been listed yet; if push_back raises, the unique_ptr
    // deletes the device. After release the device belongs to whoever closes it, at the latest to
    // this interface's destructor.
    std::unique_ptr<CDevice> device(new CDevice(m_parent, this, record, flags));
    m_openDevices.push_back(device.get());
    return device.release();
}

// Only takes the device off the list and does not delete it, as the call comes from the device's
// own destructor. An ID that is not open is ignored, and at most one entry can match because
// __AddOpenDevice refuses duplicates.
void CInterface::RemoveDevice(const std::string& deviceID) {
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    const auto found = std::find_if(m_openDevices.begin(), m_openDevices.end(),
                                    [&](CDevice* device) { return device->IsSameID(deviceID); });
    if (found != m_openDevices.end()) m_openDevices.erase(found);
}

void CInterface::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetInterfaceInfo().GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CInterface::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const PORT_INFO info{GetInterfaceInfo().GetID(), GetTLVendorName(), GetInterfaceInfo().GetDisplayName(),
                         GetTLType(), "TLInterface", GetTLVersion(), "InterfacePort"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %ld is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

// No event can be registered on an interface: both calls only hand the event type to RefuseEvent,
// and phEvent is not written.
void CInterface::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

void CInterface::Unregister(EVENT_TYPE iEventID) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

}  // namespace Client
}  // namespace GenICam
