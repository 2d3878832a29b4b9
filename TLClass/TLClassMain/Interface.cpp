/*
 * Opens a GenTL interface with its node map and pairs the producer's device records with device
 * objects by ID, so a camera that stays listed keeps its object. An update fetches the records,
 * compares their IDs with the current list and rebuilds only when needed; a rebuild reads the
 * extra records, merges, then swaps the list. Devices that drop out while open are kept aside
 * until they close, return or the interface closes. Updates, list queries and closing take turns
 * on the update lock, while records and vanished devices each have their own lock.
 */
#include "TLClassMain/Interface.h"

#include <algorithm>
#include <exception>

#include <boost/thread/locks.hpp>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassInfo/CommonInfoReader.h"
#include "TLClassInfo/ModuleID.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/DeviceFactory.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/ZvException.h"

// A failed open throws, so a constructed agency holds a handle that the producer opened.
CInterface::CTLOpenInterfaceAgency::CTLOpenInterfaceAgency(const CGenTLLib& lib, TL_HANDLE tl, const std::string& id)
    : m_Lib(lib) {
    ZV_THROW_IF_FAILED(m_Lib.TLOpenInterface(tl, id.c_str(), &m_Handle), m_Lib,
                       "CInterface::CTLOpenInterfaceAgency::CTLOpenInterfaceAgency");
}

// Closes only what was not released. A failure is logged, not thrown, because the destructor may
// run while another exception unwinds.
CInterface::CTLOpenInterfaceAgency::~CTLOpenInterfaceAgency() {
    if (m_Handle) {
        ZV_LOG_IF_FAILED(m_Lib.IFClose(m_Handle), m_Lib, "CInterface::CTLOpenInterfaceAgency::~CTLOpenInterfaceAgency");
    }
}

IF_HANDLE CInterface::CTLOpenInterfaceAgency::Release() {
    IF_HANDLE handle = m_Handle;
    m_Handle = nullptr;
    return handle;
}

CInterface::CInterface(const CGenTLLib* lib, const CTLPointer& tl, TL_HANDLE tlHandle,
                       const INTERFACE_MODULE_INFO& info)
    : IInterface(lib), m_TL(tl), m_TLHandle(tlHandle), m_InterfaceInfo(info) {
    // The pointer leads into records owned elsewhere, such as the list in CGevTL that is cleared
    // and read again, so the stored copy must not keep it.
    m_InterfaceInfo.Special = nullptr;
}

INTERFACE_MODULE_INFO CInterface::GetInterfaceInfo() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_InterfaceInfo;
}

COMMON_INTERFACE_INFO CInterface::GetCommonInterfaceInfo() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_CommonInfo;
}

void CInterface::UpdateInterfaceInfo(const INTERFACE_MODULE_INFO& info) {
    CCriticalSectionGuard guard(m_InfoLock);
    m_InterfaceInfo = info;
    m_InterfaceInfo.Special = nullptr;
}

std::vector<std::shared_ptr<IDevice>> CInterface::GetDevices() const { return _GetGcObjectList<IDevice>(); }

std::vector<std::shared_ptr<IDevice>> CInterface::GetVanishedOpenDevices() const {
    CCriticalSectionGuard guard(m_VanishedLock);
    return m_VanishedOpen;
}

// Without special records the answer is still one entry per device: 3 records give 3 null
// pointers, which lets the size check in __RebuildDeviceList pass.
std::vector<SPECIAL_INFO*> CInterface::GetSpecialDeviceInfos(size_t count) {
    return std::vector<SPECIAL_INFO*>(count, nullptr);
}

void CInterface::_AppendDevice(const std::shared_ptr<IDevice>& device) { _AppendGcObject(device); }

// Everything that is read while opening hangs on two guards, so a throw leaves the interface
// closed. Opening an open interface does nothing.
void CInterface::DoOpenInterface() {
    if (m_Open) {
        return;
    }
    CTLOpenInterfaceAgency agency(*m_Lib, m_TLHandle, GetInterfaceInfo().ID);
    // Declared after the agency and therefore undone before it: the node map is reset while the
    // port handle it was loaded from is still open.
    CUndoGuard moduleGuard([this] { m_ModuleXML.Reset(); });
    m_ModuleXML.LoadXMLFromPortHandle(agency.GetHandle());
    std::unique_ptr<IFeatureControl> control(new CFeatureControl(m_ModuleXML.GetNodeMap()));
    const COMMON_INTERFACE_INFO commonInfo = ReadCommonInterfaceInfo(*control);
    ReadGevInterfaceInfo(*control);
    _InstallFeatureControl(std::move(control));
    moduleGuard.Release();
    m_Handle = agency.Release();
    {
        CCriticalSectionGuard guard(m_InfoLock);
        m_CommonInfo = commonInfo;
    }
    // Set last, since updates and ListsDevice use the handle and the feature control as soon as
    // they see it.
    m_Open = true;
}

// Vanished devices that are still open belong to this interface too and close with it.
void CInterface::DoCloseInterface() {
    // A list update that a parallel update stopped waiting for may still run in the producer.
    CCriticalSectionGuard updating(m_UpdateLock);
    if (!m_Open) {
        return;
    }
    std::vector<std::shared_ptr<IDevice>> devices = GetDevices();
    {
        // Held only to take the list over; the devices are closed after the lock is let go.
        CCriticalSectionGuard guard(m_VanishedLock);
        devices.insert(devices.end(), m_VanishedOpen.begin(), m_VanishedOpen.end());
        m_VanishedOpen.clear();
    }
    // Devices were created from this interface's handle, so they are closed before IFClose ends
    // it.
    for (const std::shared_ptr<IDevice>& device : devices) {
        device->DoCloseDevice();
    }
    _ClearGcObjectList();
    ClearGevInterfaceInfo();
    ClearGevDeviceInfoList();
    _ResetModule();
    {
        CCriticalSectionGuard guard(m_InfoLock);
        m_CommonInfo = COMMON_INTERFACE_INFO();
    }
    ZV_LOG_IF_FAILED(m_Lib->IFClose(m_Handle), *m_Lib, "CInterface::DoCloseInterface");
    m_Handle = nullptr;
    m_Open = false;
}

// Errors end up in the log and leave changed false. The update lock is held throughout, so the
// producer call, the comparison and the rebuild form one step.
void CInterface::DoUpdateDeviceList(uint64_t timeoutMs, bool* changed) {
    CCriticalSectionGuard guard(m_UpdateLock);
    *changed = false;
    if (!m_Open) {
        return;
    }
    bool8_t producerChanged = false;
    const GC_ERROR result = m_Lib->IFUpdateDeviceList(m_Handle, &producerChanged, timeoutMs);
    if (result != GC_ERR_SUCCESS) {
        ZV_LOG_IF_FAILED(result, *m_Lib, "CInterface::DoUpdateDeviceList");
        return;
    }
    _InvalidateModuleNodes();
    try {
        std::vector<DEVICE_MODULE_INFO> records = GetAllDeviceModuleInfo(*m_Lib, m_Handle);
        // The IDs decide: a producer that refreshed on its own reports no change for a new camera.
        // A rebuild that failed is tried again, though the producer has nothing new to report.
        if (!producerChanged && !m_RebuildPending && __ListsSameDevices(records)) {
            // The list is unchanged, but vanished devices may have been closed since the last
            // update; this lets go of them.
            std::vector<std::shared_ptr<IDevice>> vanished = GetVanishedOpenDevices();
            __KeepOnlyOpenVanished(vanished);
            return;
        }
        __RebuildDeviceList(records);
        *changed = true;
        m_RebuildPending = false;
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
        m_RebuildPending = true;
    }
}

// A list that cannot be had is no proof of a loss.
bool CInterface::ListsDevice(const std::string& id, uint64_t timeoutMs) {
    // The query refreshes the producer's list too, so the next update may be told that nothing
    // changed; the ID comparison there still finds the difference.
    CCriticalSectionGuard guard(m_UpdateLock);
    bool8_t changed = false;
    uint32_t count = 0;
    if (!m_Open || m_Lib->IFUpdateDeviceList(m_Handle, &changed, timeoutMs) != GC_ERR_SUCCESS ||
        m_Lib->IFGetNumDevices(m_Handle, &count) != GC_ERR_SUCCESS) {
        return true;
    }
    for (uint32_t index = 0; index < count; ++index) {
        if (CDeviceID(m_Handle, index, *m_Lib).GetID() == id) {
            return true;
        }
    }
    return false;
}

// Compares by position and length: listed A, B against records A, B is the same, while B, A or A,
// B, C is not and leads to a rebuild.
bool CInterface::__ListsSameDevices(const std::vector<DEVICE_MODULE_INFO>& records) const {
    const std::vector<std::shared_ptr<IDevice>> devices = GetDevices();
    return std::equal(records.begin(), records.end(), devices.begin(), devices.end(),
                      [](const DEVICE_MODULE_INFO& record, const std::shared_ptr<IDevice>& device) {
                          return record.ID == device->GetDeviceInfo().ID;
                      });
}

// Replaces the whole vanished list with those candidates that are open. They are asked before the
// lock is taken, so no device is called under it.
void CInterface::__KeepOnlyOpenVanished(const std::vector<std::shared_ptr<IDevice>>& candidates) {
    std::vector<std::shared_ptr<IDevice>> open;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(open),
                 [](const std::shared_ptr<IDevice>& device) { return device->IsOpen(); });
    CCriticalSectionGuard guard(m_VanishedLock);
    m_VanishedOpen = open;
}

// Records that cannot be paired one to one fail the update: the devices listed stay as they were.
void CInterface::__RebuildDeviceList(std::vector<DEVICE_MODULE_INFO>& records) {
    std::vector<COMMON_DEVICE_INFO> common = ReadAllCommonDeviceInfo(*GetFeatureControl());
    // If a later step throws, the GigE records just read are cleared again.
    CUndoGuard gevGuard([this] { ClearGevDeviceInfoList(); });
    ReadGevDeviceInfoList(*GetFeatureControl());
    const std::vector<SPECIAL_INFO*> specials = GetSpecialDeviceInfos(records.size());
    if (common.size() != records.size() || specials.size() != records.size()) {
        throw CUnexpectedError("The two device information vectors have different size", __FILE__, __LINE__,
                               "CInterface::DoUpdateDeviceList");
    }
    // These pointers are borrowed: the common records live in this function, the special ones in
    // the interface. They serve the merge only and are set back to null below, before the caller's
    // records outlive them.
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].Common = &common[i];
        records[i].Special = specials[i];
    }
    std::vector<std::shared_ptr<IDevice>> candidates = GetDevices();
    const std::vector<std::shared_ptr<IDevice>> vanished = GetVanishedOpenDevices();
    candidates.insert(candidates.end(), vanished.begin(), vanished.end());
    // The merge erases each match from candidates, so the full set is copied first to work out
    // afterwards which devices vanished.
    const std::vector<std::shared_ptr<IDevice>> known = candidates;
    const std::vector<CGcObjectPointer> devices = __MergeDevices(records, candidates);
    __ReplaceDeviceList(devices, known);
    for (DEVICE_MODULE_INFO& record : records) {
        record.Common = nullptr;
        record.Special = nullptr;
    }
    gevGuard.Release();
}

// Returns the devices in record order. With candidates A, B and records B, C, the object of B is
// updated and reused, C is created, and A stays in candidates. The interface must be owned by a
// shared_ptr, because new devices receive one to it.
std::vector<CGcObjectPointer> CInterface::__MergeDevices(const std::vector<DEVICE_MODULE_INFO>& records,
                                                         std::vector<std::shared_ptr<IDevice>>& candidates) {
    const std::shared_ptr<IInterface> self = std::static_pointer_cast<IInterface>(shared_from_this());
    std::vector<CGcObjectPointer> devices;
    devices.reserve(records.size());
    for (const DEVICE_MODULE_INFO& record : records) {
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&record](const std::shared_ptr<IDevice>& device) {
            return device->GetDeviceInfo().ID == record.ID;
        });
        if (found != candidates.end()) {
            (*found)->UpdateDeviceInfo(record);
            devices.push_back(*found);
            // One object serves one record: if an ID came twice with a single candidate, the
            // second record would get a new device.
            candidates.erase(found);
        } else {
            devices.push_back(CDeviceFactory::CreateDevice(m_Lib, self, m_Handle, record));
        }
    }
    return devices;
}

void CInterface::__ReplaceDeviceList(const std::vector<CGcObjectPointer>& devices,
                                     const std::vector<std::shared_ptr<IDevice>>& known) {
    // Waits for device opens in progress, which hold this lock shared. No device is then halfway
    // through opening when the vanished ones are asked whether they are open.
    boost::unique_lock<boost::shared_mutex> listLock(GetDeviceListLock());
    _SetGcObjectList(devices);
    std::vector<std::shared_ptr<IDevice>> vanished;
    for (const std::shared_ptr<IDevice>& device : known) {
        // Known A, B and new list B, C leave A as vanished; it is kept only if open.
        if (std::find(devices.begin(), devices.end(), device) == devices.end()) {
            vanished.push_back(device);
        }
    }
    __KeepOnlyOpenVanished(vanished);
}
