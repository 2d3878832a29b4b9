/*
 * Keeps the list of cameras one base library enumerates, opens device modules on them and mirrors
 * the selected camera into registers. An update builds a fresh list through the adapter and swaps
 * it in only if it differs, then resets the count and the selector. Opening looks a camera up by
 * ID, updating once if it is unknown, and records the new module so that the destructor can delete
 * it. List, selection and open modules are shared between calls and guarded by the locks described
 * in the header.
 */
#include "Interface.h"

#include <algorithm>

#include "Descriptions.h"
#include "Description/LocalDescription.h"
#include "Device.h"
#include "Errors/TLException.h"
#include "Interface/DeviceListReplies.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "System/TL.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

namespace {

// The text fields lie close together: the vendor's 32 bytes from 0x500 end where the model starts
// at 0x520, and the model's end at the access register, 0x540. The lengths given to ShowText must
// keep to this spacing.
enum : uint64_t {
    REG_UPDATE_LIST = 0x300,
    REG_DEVICE_COUNT = 0x308,
    REG_DEVICE_SELECTOR = 0x30C,
    REG_DEVICE_ID = 0x400,
    REG_DEVICE_VENDOR = 0x500,
    REG_DEVICE_MODEL = 0x520,
    REG_DEVICE_ACCESS = 0x540,
    REG_DEVICE_SERIAL = 0x544,
    REG_DEVICE_DISPLAY_NAME = 0x578,
};

constexpr size_t kNameBufferSize = 2048;
constexpr uint64_t kInfoUpdateTimeoutMs = 200;

// Order does not matter: {A, B} against {B, A} counts as the same list. Entries are compared by ID
// and access status, so a changed display name alone is not a change.
bool SameList(const DEVICE_INFO_LIST& fresh, const DEVICE_INFO_LIST& current) {
    if (fresh.size() != current.size()) return false;
    return std::all_of(fresh.begin(), fresh.end(), [&](const std::shared_ptr<CDeviceInfo>& entry) {
        return std::any_of(current.begin(), current.end(),
                           [&](const std::shared_ptr<CDeviceInfo>& old) { return *old == *entry; });
    });
}

}  // namespace

CInterface::CInterface(const std::shared_ptr<CInterfaceInfo>& record, CTL* parent, VirtualFG::IInterface* adapter)
    : m_record(record), m_parent(parent), m_adapter(adapter) {
    CRegisterMap& map = _RegisterMap();
    // The registers are declared before the texts are put into them, and this object is handed
    // over as the context the static hook casts back. No enumeration happens here; the camera list
    // stays empty until the first update.
    AddDeclaredRegisters(map, *FindLocalDescription(XML_INTERFACE), __RegisterHook, this);
    ShowText(map, 0x000, 64, m_record->GetID());
    ShowText(map, 0x100, 128, m_record->GetDisplayName());
    _FinishRegisters();
}

CInterface::~CInterface() {
    {
        // The mutex has to be recursive: RemoveDevice locks it again on this same thread while a
        // device is being deleted.
        std::lock_guard<std::recursive_mutex> openLock(m_openLock);
        // Each device unlinks itself through RemoveDevice while it is deleted.
        while (!m_openDevices.empty()) {
            CDevice* device = m_openDevices.back();
            delete device;
            // Only the pointer value is compared, never the deleted object. If the device has
            // already unlinked itself this does nothing; otherwise it keeps the loop from deleting
            // the same device twice.
            m_openDevices.erase(std::remove(m_openDevices.begin(), m_openDevices.end(), device), m_openDevices.end());
        }
    }
    // The adapter reference goes last, after the devices opened through it are gone and the parent
    // no longer lists this interface.
    m_parent->RemoveInterface(this);
    m_adapter->Release();
}

void CInterface::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CInterface* self = static_cast<CInterface*>(context);
    if (address == REG_UPDATE_LIST) {
        // The register acts as a command: it is put back to 0, and the update runs with no wait
        // and no report of a change.
        self->_RegisterMap().SetRegValue(address, 0);
        self->UpdateDeviceList(nullptr, 0);
    } else if (address == REG_DEVICE_SELECTOR) {
        self->__SetDevInfoToRegMap(*pValue);
    }
}

// Runs under the register map's write lock. A refused index puts the last accepted one back,
// so that the next read of the selector does not fail again.
void CInterface::__SetDevInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    CRegisterMap& map = _RegisterMap();
    // The empty test comes first because size() - 1 would wrap on an empty list. With two cameras
    // 0 and 1 are accepted and 2 is refused; with none, any index is accepted and the camera
    // fields are cleared.
    if (!m_devices.empty() && index > m_devices.size() - 1) {
        map.SetRegValue(REG_DEVICE_SELECTOR, m_selected);
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Devcie Index is Invalid");
    }
    const CDeviceInfo* record = m_devices.empty() ? nullptr : m_devices[index].get();
    const auto text = [&](const std::string& (CDeviceInfo::*field)() const) {
        return record != nullptr ? (record->*field)() : std::string();
    };
    ShowText(map, REG_DEVICE_ID, 64, text(&CDeviceInfo::GetID));
    ShowText(map, REG_DEVICE_VENDOR, 32, text(&CDeviceInfo::GetVendor));
    ShowText(map, REG_DEVICE_MODEL, 32, text(&CDeviceInfo::GetModel));
    map.SetRegValue(REG_DEVICE_ACCESS, record != nullptr ? static_cast<uint32_t>(record->GetAccessStatus()) : 0);
    ShowText(map, REG_DEVICE_SERIAL, 16, text(&CDeviceInfo::GetSerialNumber));
    ShowText(map, REG_DEVICE_DISPLAY_NAME, 128, text(&CDeviceInfo::GetDisplayName));
    // An index taken while the list is empty is not remembered, so m_selected never holds a value
    // that no camera backed, apart from the initial 0.
    if (record != nullptr) m_selected = index;
}

DEVICE_INFO_LIST CInterface::__Enumerate(uint64_t timeoutMs) {
    // The timeout is capped rather than cut to 32 bits: 0x100000000 would otherwise turn into 0,
    // and becomes 4294967295 instead.
    m_adapter->UpdateDeviceList(static_cast<uint32_t>(std::min<uint64_t>(timeoutMs, UINT32_MAX)));
    int32_t count = 0;
    m_adapter->GetNumDevices(&count);
    DEVICE_INFO_LIST fresh;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<char> name(kNameBufferSize, '\0');
        size_t size = name.size();
        // The first name that cannot be read ends the enumeration; the cameras gathered so far are
        // still returned.
        if (m_adapter->GetDeviceName(static_cast<uint32_t>(i), name.data(), &size) != VirtualFG::VFG_OK) break;
        // The last byte is forced to zero so that the text ends inside the buffer, at 2047
        // characters at most.
        name.back() = '\0';
        fresh.push_back(std::make_shared<CDeviceInfo>(DEVICE_NAME_FIELDS::FromTaggedText(name.data())));
    }
    return fresh;
}

void CInterface::UpdateDeviceList(bool8_t* pbChanged, uint64_t iTimeout) {
    const DEVICE_INFO_LIST fresh = __Enumerate(iTimeout);
    // Enumeration is done by now, so these locks are not held for its wait. The write lock comes
    // before the list lock because the selector hook takes them in that order too; reversing them
    // could deadlock.
    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    const bool changed = !SameList(fresh, m_devices);
    if (changed) {
        m_devices = fresh;
        std::lock_guard<std::recursive_mutex> openLock(m_openLock);
        _RegisterMap().SetRegValue(REG_DEVICE_COUNT, static_cast<uint32_t>(m_devices.size()));
        // The remembered selection must fit the new list before the selector is written: index 3
        // of four cameras would be out of range once only two remain.
        m_selected = 0;
        _RegisterMap().WriteReg(REG_DEVICE_SELECTOR, 0);
    }
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

void CInterface::GetNumDevices(uint32_t* piNumDevices) {
    ReplyDeviceCount(ZV_FUNCTION_NAME, m_devices, m_deviceListLock, piNumDevices);
}

std::string CInterface::GetDeviceID(uint32_t iIndex) {
    return ListedDeviceID(ZV_FUNCTION_NAME, m_devices, m_deviceListLock, iIndex, GC_ERR_INVALID_PARAMETER);
}

std::shared_ptr<CDeviceInfo> CInterface::__FindListed(const std::string& deviceID) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    // The caller gets a copy of the first match, so its record stays valid and unchanged when an
    // update replaces the list.
    for (const auto& entry : m_devices)
        if (entry->IsSameID(deviceID)) return std::make_shared<CDeviceInfo>(*entry);
    return nullptr;
}

// A failing base library is reported with its own text; anything else unexpected as such.
VirtualFG::IDevice* CInterface::__OpenAdapterDevice(const CDeviceInfo& record, uint32_t flags) {
    VirtualFG::IDevice* device = nullptr;
    int32_t result = 0;
    try {
        // The base library needs the full tagged text as well as the ID, so both are passed from
        // the same record.
        result = m_adapter->OpenDevice(record.GetID().c_str(), &device, flags, record.GetBaseName().c_str());
    } catch (const VirtualFG::VFGExceptionVendorError& error) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s", error.what());
    } catch (const std::exception&) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect error!");
    }
    if (result < 0 || device == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to open device %s", record.GetID());
    return device;
}

void CInterface::OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
    if (sDeviceID == nullptr || phDevice == nullptr || iOpenFlags < DEVICE_ACCESS_READONLY ||
        iOpenFlags > DEVICE_ACCESS_EXCLUSIVE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::shared_ptr<CDeviceInfo> record = __FindListed(sDeviceID);
    if (!record) {
        // This must happen before m_openLock is taken, since the update acquires the write and
        // list locks, which come earlier in the lock order.
        UpdateDeviceList(nullptr, 0);  // a camera plugged in since the last update
        record = __FindListed(sDeviceID);
    }
    if (!record) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", sDeviceID);

    // Held from the duplicate check until the module is recorded, so two threads cannot both open
    // the same camera.
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    for (CDevice* device : m_openDevices)
        if (device->IsSameID(sDeviceID)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Device already open");
    VirtualFG::IDevice* adapterDevice = __OpenAdapterDevice(*record, static_cast<uint32_t>(iOpenFlags));
    std::unique_ptr<CDevice> device;
    try {
        device.reset(new CDevice(m_parent, this, record, adapterDevice, static_cast<uint32_t>(iOpenFlags)));
    } catch (...) {
        // A constructor that throws leaves no object whose destructor could drop the adapter
        // reference, so it is released here.
        adapterDevice->Release();
        throw;
    }
    // The unique_ptr keeps ownership during push_back, which may throw; only afterwards is the
    // module given out as a handle.
    m_openDevices.push_back(device.get());
    *phDevice = device.release()->ToHandle();
}

// Takes the module off the list without deleting it, as its own destructor is the caller. An ID
// that is not open is ignored.
void CInterface::RemoveDevice(const std::string& deviceID) {
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    const auto found = std::find_if(m_openDevices.begin(), m_openDevices.end(),
                                    [&](CDevice* device) { return device->IsSameID(deviceID); });
    if (found != m_openDevices.end()) m_openDevices.erase(found);
}

void CInterface::GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                               void* pBuffer, size_t* piSize) {
    if (sDeviceID == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // The list lock is dropped again before the update, which needs the write lock first. Unlike
    // OpenDevice, only an empty list causes an update here; an unknown ID in a filled list is
    // refused at once.
    bool empty = false;
    {
        std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
        empty = m_devices.empty();
    }
    if (empty) UpdateDeviceList(nullptr, kInfoUpdateTimeoutMs);
    const std::shared_ptr<CDeviceInfo> record = __FindListed(sDeviceID);
    if (!record) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", sDeviceID);
    record->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CInterface::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    m_record->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CInterface::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const PORT_INFO info{m_record->GetID(), GetTLVendorName(), m_record->GetDisplayName(), GetTLType(),
                         "TLInterface",     GetTLVersion(),    "InterfacePort"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %d is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

void CInterface::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

void CInterface::Unregister(EVENT_TYPE iEventID) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

}  // namespace Client
}  // namespace GenICam
