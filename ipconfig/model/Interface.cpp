/*
 * Keeps one adapter's record and owns the device objects of the cameras found on it. An update
 * thread runs DiscoverDevices, which gathers answers and access statuses without holding a lock
 * and then swaps in new records and objects if something differs. m_recordLock guards the adapter
 * record and the camera records, m_deviceLock the device objects. Code that needs both takes the
 * record lock first; the opposite order could deadlock.
 */
#include "Interface.h"

#include <algorithm>
#include <cstring>

#include "AppException.h"
#include "Device.h"
#include "DeviceDiscovery.h"
#include "GVCPCtrlPort.h"

namespace GenICam {
namespace Client {

CInterface::CInterface(CTL* parent, std::shared_ptr<CInterfaceInfo> record)
    : m_parent(parent), m_record(std::move(record)) {}

CInterface::~CInterface() {
    // The thread works on this object's members, so it must have ended before they are torn down.
    JoinUpdateThread();
    for (CDevice* device : m_devices) delete device;
    m_devices.clear();
    m_deviceRecords.clear();
}

// Hands out a shared pointer, so a caller can go on reading its record after the lock is released,
// even if UpdateInterfaceInfo swaps in another one meanwhile.
std::shared_ptr<CInterfaceInfo> CInterface::__Record() const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_record;
}

bool CInterface::IsSameID(const std::string& id) const { return __Record()->ID() == id; }

void CInterface::GetNumDevices(int* count) {
    if (count == nullptr)
        ZV_THROW_IN("GenICam::Client::CInterface::GetNumDevices", GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::mutex> guard(m_recordLock);
    *count = int(m_deviceRecords.size());
}

void CInterface::GetDeviceID(unsigned index, std::string& id) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (index >= m_deviceRecords.size())
        ZV_THROW_IN("GenICam::Client::CInterface::GetDeviceID", GC_ERR_INVALID_PARAMETER, " Invalid Device Index %u", index);
    id = m_deviceRecords[index]->GetID();
}

std::string CInterface::GetInfo(int32_t query) const { return __Record()->GetInfo(query); }

uint32_t CInterface::GetIP() const { return __Record()->GetIntIP(0); }
uint32_t CInterface::GetSubnetMask() const { return __Record()->GetIntSubnetMask(0); }
std::string CInterface::GetIPText() const { return __Record()->GetStrIP(0); }
std::string CInterface::GetSubnetMaskText() const { return __Record()->GetStrSubnetMask(0); }
std::string CInterface::GetGatewayText() const { return __Record()->GetStrGateway(0); }

std::string CInterface::GetDisplayName() const {
    // Both parts come from one snapshot; two separate calls could mix an old and a new record.
    const std::shared_ptr<CInterfaceInfo> record = __Record();
    return record->Description() + "(" + record->DisplayText() + ")";
}

// Compares the six MAC bytes alone, so an adapter whose address has changed still matches.
bool CInterface::IsSameInterface(const CInterfaceInfo& record) const {
    return std::memcmp(__Record()->Mac(), record.Mac(), 6) == 0;
}

void CInterface::UpdateInterfaceInfo(const std::shared_ptr<CInterfaceInfo>& record) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (*m_record != *record) m_record = record;
}

std::vector<CDevice*> CInterface::GetDevices() {
    std::lock_guard<std::mutex> guard(m_deviceLock);
    return m_devices;
}

void CInterface::RemoveDevice(const std::string& id) {
    std::lock_guard<std::mutex> recordGuard(m_recordLock);
    std::lock_guard<std::mutex> deviceGuard(m_deviceLock);
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if ((*it)->IsSameID(id)) {
            delete *it;
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
    // The record goes with its object, so that the counts agree with the list shown.
    m_deviceRecords.erase(std::remove_if(m_deviceRecords.begin(), m_deviceRecords.end(),
                                         [&](const std::shared_ptr<CDeviceInfo>& record) { return record->IsSameID(id); }),
                          m_deviceRecords.end());
}

void CInterface::StartUpdateThread() {
    // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
    // waited for first.
    JoinUpdateThread();
    try {
        m_thread = std::thread([this] {
            // An exception that left the thread function would call std::terminate.
            try {
                DiscoverDevices(nullptr, 500);
            } catch (...) {
                // The adapter keeps its previous records; the update as a whole goes on.
            }
        });
    } catch (const std::exception&) {
        ZV_THROW_IN("GenICam::Client::CInterface::StartUpdateThread", GC_ERR_ERROR, "Unexpected error");
    }
}

void CInterface::JoinUpdateThread() {
    if (m_thread.joinable()) m_thread.join();
}

void CInterface::__RefreshAccessStatus(std::vector<std::shared_ptr<CDeviceInfo>>& found) const {
    const uint32_t address = GetIP();
    const uint32_t mask = GetSubnetMask();
    for (const std::shared_ptr<CDeviceInfo>& record : found) {
        uint32_t status = ACCESS_UNKNOWN;
        if (record->GetSubnetMask() == mask && (record->GetIP() & mask) == (address & mask)) {
            try {
                CGVCPCtrlPort port(address, record->GetIP());
                status = port.GetAccessStatus();
            } catch (...) {
                status = ACCESS_UNKNOWN;
            }
        }
        record->SetAccessStatus(status);
    }
}

void CInterface::DiscoverDevices(bool* changed, unsigned timeoutMs) {
    const uint32_t address = GetIP();
    std::vector<std::shared_ptr<CDeviceInfo>> found;
    if (address != 0) {
        // Asked again halfway: on a lossy link the request or one camera's answer may have been
        // lost, and a camera answers again; the answers merge.
        CDeviceDiscovery discovery(address);
        discovery.SendDiscovery();
        discovery.ReceiveAcks(found, timeoutMs / 2);
        discovery.SendDiscovery();
        // The second wait takes the rest of the division: 501 ms splits into 250 and 251.
        discovery.ReceiveAcks(found, timeoutMs - timeoutMs / 2);
    }
    // Must run before m_recordLock is taken: it calls GetIP, which locks the same non-recursive
    // mutex. It also keeps the getters from waiting on network traffic.
    __RefreshAccessStatus(found);

    std::lock_guard<std::mutex> recordGuard(m_recordLock);
    // Order does not count here: with equal sizes, each found record only needs an equal one
    // somewhere among the stored records.
    bool differs = found.size() != m_deviceRecords.size();
    for (size_t i = 0; !differs && i < found.size(); ++i)
        differs = std::none_of(m_deviceRecords.begin(), m_deviceRecords.end(),
                               [&](const std::shared_ptr<CDeviceInfo>& old) { return *old == *found[i]; });
    if (differs) {
        // Cameras answer in varying order; sorting by MAC text gives the list a fixed one.
        std::stable_sort(found.begin(), found.end(),
                         [](const std::shared_ptr<CDeviceInfo>& a, const std::shared_ptr<CDeviceInfo>& b) {
                             return a->GetMACText() < b->GetMACText();
                         });
        m_deviceRecords = found;
        std::lock_guard<std::mutex> deviceGuard(m_deviceLock);
        // Pointers obtained earlier from GetDevices end here, so callers must fetch them again
        // after an update.
        for (CDevice* device : m_devices) delete device;
        m_devices.clear();
        for (const std::shared_ptr<CDeviceInfo>& record : m_deviceRecords)
            m_devices.push_back(new CDevice(m_parent, this, record));
    }
    if (changed) *changed = differs;
}

}  // namespace Client
}  // namespace GenICam
