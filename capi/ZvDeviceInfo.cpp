/*
 * Keeps the C API's record of a device, together with its user ID and its callback registrations.
 * These two sit behind m_lock because they can change while other threads use the object; the
 * descriptive fields are read without a lock.
 */
#include "ZvDeviceInfo.h"

#include <memory>

void CZvDeviceInfo::SetDeviceClass(std::string tlType)
{
    if (tlType == "GEV")
        deviceClass = ZV_DEVICE_CLASS_GEV;
    else if (tlType == "Custom")
        deviceClass = ZV_DEVICE_CLASS_USB2;
    else if (tlType == "U3V")
        deviceClass = ZV_DEVICE_CLASS_U3V;
    else
        deviceClass = ZV_DEVICE_CLASS_UNKNOWN;
}

CZvDeviceInfo* CZvDeviceInfo::Clone() const
{
    // If a string copy throws, unique_ptr frees the half-filled object.
    std::unique_ptr<CZvDeviceInfo> copy(new CZvDeviceInfo);
    // The copy shares the same IDevice; the device itself is not duplicated.
    copy->device = device;
    copy->vendorName = vendorName;
    copy->modelName = modelName;
    copy->serialNumber = serialNumber;
    copy->displayName = displayName;
    copy->deviceID = deviceID;
    copy->mac = mac;
    copy->ip = ip;
    copy->subnetMask = subnetMask;
    copy->gateway = gateway;
    copy->nicMac = nicMac;
    copy->nicIp = nicIp;
    copy->nicSubnetMask = nicSubnetMask;
    copy->nicGateway = nicGateway;
    copy->macValid = macValid;
    copy->macText = macText;
    copy->ipText = ipText;
    copy->subnetMaskText = subnetMaskText;
    copy->gatewayText = gatewayText;
    copy->nicMacText = nicMacText;
    copy->nicIpText = nicIpText;
    copy->nicSubnetMaskText = nicSubnetMaskText;
    copy->nicGatewayText = nicGatewayText;
    copy->interfaceDescription = interfaceDescription;
    copy->deviceClass = deviceClass;
    copy->accessStatus = accessStatus;
    // Read through GetUserID for the source's lock; no other thread knows the copy yet.
    copy->m_userID = GetUserID();
    // The caller owns the result. It starts with a null handleValue, an open gate and no
    // registrations, since those belong to one open handle.
    return copy.release();
}

void CZvDeviceInfo::SetUserID(const std::string& userID)
{
    CCriticalSectionGuard guard(m_lock);
    m_userID = userID;
}

std::string CZvDeviceInfo::GetUserID() const
{
    CCriticalSectionGuard guard(m_lock);
    return m_userID;
}

void CZvDeviceInfo::AddRegistration(ERegistrationKind kind, const void* registration)
{
    CCriticalSectionGuard guard(m_lock);
    // kind is the array index, 0 or 1; adding the same pointer twice leaves one entry.
    m_registrations[kind].insert(registration);
}

bool CZvDeviceInfo::RemoveRegistration(ERegistrationKind kind, const void* registration)
{
    CCriticalSectionGuard guard(m_lock);
    // Of two removals of the same pointer, only the first returns true.
    return m_registrations[kind].erase(registration) != 0;
}

bool CZvDeviceInfo::HasRegistration(ERegistrationKind kind, const void* registration) const
{
    CCriticalSectionGuard guard(m_lock);
    return m_registrations[kind].count(registration) != 0;
}
