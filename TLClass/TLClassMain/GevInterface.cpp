/*
 * Adds the GigE side of an interface: its own record, the records of its cameras, and devices
 * found or made by IP address. ReadGevDeviceInfoList has to fill the camera records before
 * GetSpecialDeviceInfos lends them out as pointers. GetDeviceByIP returns a known device if one
 * has the address and otherwise adds a new one to the interface.
 */
#include "TLClassMain/GevInterface.h"

#include "TLClassInfo/GevInfoBuilder.h"
#include "TLClassMain/GevDevice.h"
#include "TLClassMain/StringHelper.h"

void CGevInterface::UpdateInterfaceInfo(const INTERFACE_MODULE_INFO& info) {
    CInterface::UpdateInterfaceInfo(info);
    if (const GEV_IF_INFO* gev = dynamic_cast<const GEV_IF_INFO*>(info.Special)) {
        CCriticalSectionGuard guard(m_InfoLock);
        m_GevIfInfo = *gev;
    }
}

void CGevInterface::ReadGevInterfaceInfo(IFeatureControl& control) {
    // Read into a local first: the lock is not held during the feature access, and a read that
    // throws leaves the old record in place.
    GEV_IF_INFO info;
    ::ReadGevInterfaceInfo(control, info);
    CCriticalSectionGuard guard(m_InfoLock);
    m_GevIfInfo = info;
}

void CGevInterface::ClearGevInterfaceInfo() {
    CCriticalSectionGuard guard(m_InfoLock);
    m_GevIfInfo = GEV_IF_INFO();
}

GEV_IF_INFO CGevInterface::GetGevIfInfo() const {
    CCriticalSectionGuard guard(m_InfoLock);
    return m_GevIfInfo;
}

void CGevInterface::ReadGevDeviceInfoList(IFeatureControl& control) { m_GevDevInfos = GetAllGevDeviceInfo(control); }

// One pointer per record the selector walk read, whatever the count asked: the caller compares.
std::vector<SPECIAL_INFO*> CGevInterface::GetSpecialDeviceInfos(size_t /*count*/) {
    std::vector<SPECIAL_INFO*> pointers;
    // The pointers lead into m_GevDevInfos and are void once ReadGevDeviceInfoList replaces it.
    for (GEV_DEV_INFO& info : m_GevDevInfos) {
        pointers.push_back(&info);
    }
    return pointers;
}

std::shared_ptr<IDevice> CGevInterface::GetDeviceByIP(uint64_t address) {
    // Held across the search and the append, so that two callers asking for the same new address
    // get one object.
    CCriticalSectionGuard guard(m_GetDeviceByIPLock);
    if (std::shared_ptr<IDevice> known = __FindDeviceByIP(address)) {
        return known;
    }
    DEVICE_MODULE_INFO info;
    info.ID = "IP::" + IpToString(static_cast<uint32_t>(address));
    info.TLType = "GEV";
    // The address the device was made for, so the next call with it finds this object.
    GEV_DEV_INFO gevInfo;
    gevInfo.IP = address;
    const std::shared_ptr<IInterface> self = std::static_pointer_cast<IInterface>(shared_from_this());
    std::shared_ptr<IDevice> device =
        std::make_shared<CGevDevice>(m_Lib, self, GetInterfaceHandle(), info, COMMON_DEVICE_INFO(), gevInfo);
    _AppendDevice(device);
    return device;
}

std::shared_ptr<IDevice> CGevInterface::__FindDeviceByIP(uint64_t address) const {
    std::vector<std::shared_ptr<CGevDevice>> devices = _GetGcObjectList<CGevDevice>();
    // These are searched after the listed devices, so a listed one wins when both have the
    // address.
    for (const std::shared_ptr<IDevice>& device : GetVanishedOpenDevices()) {
        if (std::shared_ptr<CGevDevice> gev = std::dynamic_pointer_cast<CGevDevice>(device)) {
            devices.push_back(gev);
        }
    }
    for (const std::shared_ptr<CGevDevice>& device : devices) {
        if (device->GetGevDevInfo().IP == address) {
            return device;
        }
    }
    return nullptr;
}
