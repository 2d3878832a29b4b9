/*
 * Keeps the list of cameras found by the last enumeration, shows one selected entry of it in the
 * register map, and opens and closes devices from it. An update enumerates, compares and, on a
 * change, replaces the list, passes new records to open devices and writes 0 to the selector; the
 * register hook then fills the device registers. A host writing the update or selector register
 * reaches the same code through that hook. Where several locks are needed they are taken in the
 * order register map, device list, open devices. Open devices are raw pointers that this class
 * deletes, in CloseDevice or in its destructor.
 */
#include "Interface.h"

#include <algorithm>

#include "Device/Device.h"
#include "Module/PortInfo.h"
#include "Errors/TLException.h"
#include "Interface/DeviceListReplies.h"
#include "Module/Helper.h"
#include "System/TL.h"
#include "U3V/U3VEnumerator.h"
#include "USB/ControlEndpoint.h"
#include "USB/USBAPI.h"

namespace GenICam {
namespace Client {

namespace {

// Each text written below must end before the next address. The vendor name, for example, has
// 0x450 - 0x410 = 0x40, that is 64 bytes, which is exactly the size passed for it.
enum : uint64_t {
    REG_INTERFACE_ID = 0x0,
    REG_INTERFACE_DISPLAY_NAME = 0x100,
    REG_UPDATE_DEVICE_LIST = 0x300,
    REG_DEVICE_SELECTOR = 0x304,
    REG_DEVICE_SELECTOR_MAX = 0x308,
    REG_DEVICE_ID = 0x310,
    REG_DEVICE_VENDOR_NAME = 0x410,
    REG_DEVICE_MODEL_NAME = 0x450,
    REG_DEVICE_ACCESS_STATUS = 0x490,
    REG_DEVICE_SERIAL_NUMBER = 0x494,
    REG_DEVICE_USER_ID = 0x4D4,
    REG_DEVICE_VERSION = 0x514,
    REG_DEVICE_DISPLAY_NAME = 0x554,
};

constexpr size_t kInterfaceTextSize = 256;
constexpr uint64_t kHookUpdateTimeout = 200;

// Runs one step of the destructor and drops whatever it throws; an exception leaving a destructor
// would end the program.
template <typename Step>
void Swallow(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
        // Destruction goes on with the next step.
    }
}

}  // namespace

CInterface::CInterface(const std::shared_ptr<CInterfaceInfo>& info, CTL* parent) : m_info(info), m_parent(parent) {
    // Comes first, because the registers set below must already be declared. The hook gets this
    // object as its context.
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_INTERFACE), __RegisterHook, this);
    __SetTextRegister(REG_INTERFACE_ID, kInterfaceTextSize, m_info->GetRecord().id);
    __SetTextRegister(REG_INTERFACE_DISPLAY_NAME, kInterfaceTextSize, m_info->GetRecord().displayName);
    // No list exists yet. This is also what UpdateDeviceList writes for an empty list, where
    // size() - 1 wraps round.
    _RegisterMap().SetRegValue(REG_DEVICE_SELECTOR_MAX, 0xFFFFFFFFu);
    _FinishRegisters();
}

// Devices go first, while the list and the parent are still there for them, then the list, and
// last the entry in the parent.
CInterface::~CInterface() {
    Swallow([&] {
        std::lock_guard<std::recursive_mutex> openLock(m_openDeviceLock);
        while (!m_openDevices.empty()) {
            CDevice* pDevice = m_openDevices.back();
            delete pDevice;  // unlinks itself through RemoveDevice
            // Finds nothing if the destructor has already unlinked the device; otherwise it
            // removes the entry, so the loop always gets shorter.
            RemoveDevice(pDevice);
        }
    });
    Swallow([&] {
        std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
        m_deviceList.clear();
    });
    Swallow([&] { m_parent->RemoveInterface(this); });
}

// Writes the whole field, padded with zeros, so a short text leaves no rest of a longer one before
// it. The size is in bytes and must be a multiple of 4: 64 bytes become 16 words.
void CInterface::__SetTextRegister(uint64_t address, size_t size, const std::string& text) {
    std::vector<uint32_t> field(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), size, text, size);
    _RegisterMap().SetRegValues(address, field.data(), size);
}

bool CInterface::IsSameID(const std::string& id) const { return m_info->IsSameID(id); }

void CInterface::SetInterfaceInfo(const IInterfaceRecord& record) {
    const CInterfaceInfo* info = dynamic_cast<const CInterfaceInfo*>(&record);
    // Ignores a record of another class, one for a different interface, and one that brings
    // nothing new.
    if (info == nullptr || !m_info->IsSameID(info->GetID()) || *m_info == *info) return;
    *m_info = *info;
    __SetTextRegister(REG_INTERFACE_ID, kInterfaceTextSize, m_info->GetRecord().id);
    __SetTextRegister(REG_INTERFACE_DISPLAY_NAME, kInterfaceTextSize, m_info->GetRecord().displayName);
}

// A static function, since the register map calls it with a bare context pointer, which is the
// object given in the constructor.
void CInterface::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CInterface* self = static_cast<CInterface*>(context);
    if (address == REG_UPDATE_DEVICE_LIST) {
        // Reset before the update, so the register reads 0 again even if the enumeration throws.
        // SetRegValue stores the value without coming back into this hook.
        self->_RegisterMap().SetRegValue(REG_UPDATE_DEVICE_LIST, 0);
        self->UpdateDeviceList(nullptr, kHookUpdateTimeout);
    } else if (address == REG_DEVICE_SELECTOR) {
        self->__SetDevInfoToRegMap(*pValue);
    }
}

// Copies the list entry at the index into the device registers. With three cameras, 0 to 2 are
// accepted and 3 throws before any register changes; with an empty list every index is accepted.
void CInterface::__SetDevInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    if (!m_deviceList.empty() && index > m_deviceList.size() - 1)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Devcie Index is Invalid");
    // An empty list yields a blank record, which wipes the texts of a camera that is no longer
    // there.
    const std::shared_ptr<CDeviceInfo> record =
        m_deviceList.empty() ? std::make_shared<CDeviceInfo>(U3V_DEVICE_INFO()) : m_deviceList[index];
    __SetTextRegister(REG_DEVICE_ID, 128, record->GetID());
    __SetTextRegister(REG_DEVICE_VENDOR_NAME, 64, record->GetVendorName());
    __SetTextRegister(REG_DEVICE_MODEL_NAME, 64, record->GetModelName());
    _RegisterMap().SetRegValue(REG_DEVICE_ACCESS_STATUS, static_cast<uint32_t>(record->GetAccessStatus()));
    __SetTextRegister(REG_DEVICE_SERIAL_NUMBER, 64, record->GetSerialNumber());
    __SetTextRegister(REG_DEVICE_USER_ID, 64, record->GetUserDefinedName());
    __SetTextRegister(REG_DEVICE_DISPLAY_NAME, 128, record->GetDisplayName());
    __SetTextRegister(REG_DEVICE_VERSION, 64, record->GetVersion());
}

U3V::DEVICE_INFO_LIST CInterface::_DoEnumerateDevices() { return U3V::CU3VEnumerator().UpdateDeviceList(); }

// The caller must hold the device-list lock. Entries are compared by position, so the same cameras
// in another order count as a change, as they must where callers address cameras by index.
bool CInterface::__ListChanged(const U3V::DEVICE_INFO_LIST& fresh) const {
    if (fresh.size() != m_deviceList.size()) return true;
    for (size_t i = 0; i < fresh.size(); ++i)
        if (!fresh[i]->IsSameInfo(*m_deviceList[i])) return true;
    return false;
}

void CInterface::UpdateDeviceList(bool8_t* pbChanged, uint64_t /*iTimeout: the enumeration runs to its end*/) {
    // Runs before this method takes its locks, so a slow scan does not by itself keep others from
    // reading the list.
    const U3V::DEVICE_INFO_LIST fresh = _DoEnumerateDevices();

    // Needed this early because of WriteReg below. If the list lock came first, this thread could
    // hold the list and wait for the map while a selector write holds the map and waits for the
    // list.
    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    const bool changed = __ListChanged(fresh);
    if (changed) {
        m_deviceList = fresh;
        {
            std::lock_guard<std::recursive_mutex> openLock(m_openDeviceLock);
            // Devices opened earlier get the fresh record of their camera. One whose camera has
            // vanished from the list stays open with its old record.
            for (CDevice* pDevice : m_openDevices)
                for (const auto& record : m_deviceList)
                    if (pDevice->IsSameID(record->GetID())) pDevice->SetDeviceInfo(record);
        }
        // The highest valid index: three cameras give 2. An empty list wraps round to 0xFFFFFFFF.
        _RegisterMap().SetRegValue(REG_DEVICE_SELECTOR_MAX, static_cast<uint32_t>(m_deviceList.size() - 1));
        // WriteReg, unlike SetRegValue, runs the hook, which loads the first camera's data into
        // the registers. The hook locks the device list again on this thread, so that mutex has to
        // be recursive.
        _RegisterMap().WriteReg(REG_DEVICE_SELECTOR, 0);
    }
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

void CInterface::GetNumDevices(uint32_t* piNumDevices) {
    ReplyDeviceCount(ZV_FUNCTION_NAME, m_deviceList, m_deviceListLock, piNumDevices);
}

std::string CInterface::GetDeviceID(uint32_t iIndex) {
    return ListedDeviceID(ZV_FUNCTION_NAME, m_deviceList, m_deviceListLock, iIndex, GC_ERR_INVALID_INDEX);
}

// Looks a camera up by ID only; a device path, which OpenDevice also accepts, is an invalid ID
// here.
void CInterface::GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize) {
    if (sDeviceID == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    for (const auto& record : m_deviceList)
        if (record->IsSameID(sDeviceID)) return CDeviceInfo(*record).GetInfo(iInfoCmd, piType, pBuffer, piSize);
    THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", sDeviceID);
}

void CInterface::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    m_info->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

// The handle is left untouched when opening fails, but it is set before the error for a device
// that is not inited. A caller seeing that error therefore still has a handle to close.
void CInterface::OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice) {
    const bool knownFlag = iOpenFlag == DEVICE_ACCESS_READONLY || iOpenFlag == DEVICE_ACCESS_CONTROL ||
                           iOpenFlag == DEVICE_ACCESS_EXCLUSIVE;
    if (sDeviceID == nullptr || phDevice == nullptr || !knownFlag)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (sDeviceID[0] == '\0') THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "The length of DeviceID is 0!");
    CDevice* pDevice = __OpenDeviceByID(sDeviceID, iOpenFlag);
    *phDevice = pDevice->ToHandle();
    // The module stays open and listed: the caller closes the handle it got (the client library does).
    if (!pDevice->IsInited())
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_NOT_INITED, "The device is not inited! Device init register = 0x%8X",
                           pDevice->GetInitRegister());
}

CDevice* CInterface::__OpenDeviceByID(const std::string& id, DEVICE_ACCESS_FLAGS iOpenFlag) {
    std::lock_guard<std::recursive_mutex> listLock(m_deviceListLock);
    // IDs are searched through the whole list before any path, so a matching ID wins over an
    // earlier entry whose path matches.
    auto found = std::find_if(m_deviceList.begin(), m_deviceList.end(),
                              [&](const std::shared_ptr<CDeviceInfo>& record) { return record->IsSameID(id); });
    if (found == m_deviceList.end())
        found = std::find_if(m_deviceList.begin(), m_deviceList.end(),
                             [&](const std::shared_ptr<CDeviceInfo>& record) { return record->IsSamePath(id); });
    if (found == m_deviceList.end()) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid Device ID %s", id.c_str());
    // The device starts with a copy of its own, not with the object shared with the list.
    const auto record = std::make_shared<CDeviceInfo>(**found);

    // Held from the check to the push_back, so two threads cannot both find the same camera closed
    // and open it twice. The check covers ID and path because either may have been used to open
    // it.
    std::lock_guard<std::recursive_mutex> openLock(m_openDeviceLock);
    for (CDevice* pOpen : m_openDevices)
        if (pOpen->IsSameID(id) || pOpen->IsSamePath(id))
            THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Device already open");
    // The opened device goes again with this pointer unless a device module takes it over.
    const auto usb = std::make_shared<USB::CUSBAPI>(record->GetDevicePath());
    __CheckOpenedDevice(*usb, *record);
    // If push_back throws, the unique_ptr deletes the device. After release, the pointer in
    // m_openDevices is what the interface deletes it by.
    std::unique_ptr<CDevice> pDevice(new CDevice(m_parent, this, record, iOpenFlag, usb));
    m_openDevices.push_back(pDevice.get());
    return pDevice.release();
}

void CInterface::__CheckOpenedDevice(USB::CUSBAPI& usb, const CDeviceInfo& info) {
    if (!usb.IsSpeedSupported())
        THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED,
                           "Failed to open device %s, this device can only be operated on an USB3.0 Port",
                           info.GetDisplayName().c_str());
    const uint8_t serialIndex = usb.GetDeviceInfoDescriptor()->iSerialNumber;
    // Another camera may have been plugged in at this path since the enumeration; its serial
    // number gives it away.
    if (usb.GetControlEndpoint()->GetStringDescriptor(serialIndex) != info.GetSerialNumber())
        THROW_TL_EXCEPTION(GC_ERR_INVALID_ID,
                           "The device's current serial number is not the same as the one enumerated");
}

// Does nothing for a pointer that is not listed, so a device may be removed twice.
void CInterface::RemoveDevice(CDevice* pDevice) {
    std::lock_guard<std::recursive_mutex> openLock(m_openDeviceLock);
    m_openDevices.erase(std::remove(m_openDevices.begin(), m_openDevices.end(), pDevice), m_openDevices.end());
}

// Unlinks before deleting. The device's destructor calls RemoveDevice once more under the same
// lock, which works because the mutex is recursive and the pointer is already gone from the list.
void CInterface::CloseDevice(CDevice* pDevice) {
    std::lock_guard<std::recursive_mutex> openLock(m_openDeviceLock);
    RemoveDevice(pDevice);
    delete pDevice;
}

void CInterface::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is Invalid Parameter.");
    ReplyPortInfo({m_info->GetRecord().id, "TLInterface", "InterfacePort", ZV_FUNCTION_NAME}, iInfoCmd, piType,
                  pBuffer, piSize);
}

// The interface refuses a missing size before it looks at the index.
void CInterface::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is Invalid Parameter.");
    CLocalModule::GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
}

// Interface modules offer no events: every ID is refused and the event handle is not written.
void CInterface::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
}

void CInterface::Unregister(EVENT_TYPE iEventID) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
}

}  // namespace Client
}  // namespace GenICam
