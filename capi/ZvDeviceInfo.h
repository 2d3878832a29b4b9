#pragma once

#include "UseGate.h"
#include "ZvIAPI.h"

#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/IDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class IZvDeviceInfo
{
public:
    virtual ~IZvDeviceInfo() = default;
    // "GEV", "Custom" and "U3V", compared exactly; anything else is unknown.
    virtual void SetDeviceClass(std::string tlType) = 0;
    virtual IZvDeviceInfo* Clone() const = 0;
};

// One device as the C API knows it: a known-device entry of the last enumeration, or an open
// handle (the program holds its handleValue). Only the user ID changes once the object is listed.
class CZvDeviceInfo : public IZvDeviceInfo
{
public:
    CZvDeviceInfo() = default;
    CZvDeviceInfo(const CZvDeviceInfo&) = delete;
    CZvDeviceInfo& operator=(const CZvDeviceInfo&) = delete;

    void SetDeviceClass(std::string tlType) override;
    CZvDeviceInfo* Clone() const override;

    void SetUserID(const std::string& userID);
    std::string GetUserID() const;

    enum ERegistrationKind { OFFLINE_REGISTRATION = 0, FEATURE_REGISTRATION = 1 };
    // Callback registrations made through this handle, so that a callback handle can be
    // recognised without touching the memory it names.
    void AddRegistration(ERegistrationKind kind, const void* registration);
    bool RemoveRegistration(ERegistrationKind kind, const void* registration);
    bool HasRegistration(ERegistrationKind kind, const void* registration) const;

    std::shared_ptr<IDevice> device;
    // What the program holds of an open handle; null for a known-device entry.
    ZV_DEV_HANDLE handleValue = nullptr;
    std::string vendorName;
    std::string modelName;
    std::string serialNumber;
    std::string displayName;
    std::string deviceID;
    uint64_t mac = 0;
    uint64_t ip = 0;
    uint64_t subnetMask = 0;
    uint64_t gateway = 0;
    uint64_t nicMac = 0;
    uint64_t nicIp = 0;
    uint64_t nicSubnetMask = 0;
    uint64_t nicGateway = 0;
    bool macValid = false;
    std::string macText;
    std::string ipText;
    std::string subnetMaskText;
    std::string gatewayText;
    std::string nicMacText;
    std::string nicIpText;
    std::string nicSubnetMaskText;
    std::string nicGatewayText;
    std::string interfaceDescription;
    ZV_DEVICE_CLASS deviceClass = ZV_DEVICE_CLASS_UNKNOWN;
    ZV_DEVICE_ACCESS_STATUS accessStatus = ZV_DEVICE_ACCESS_STATUS_UNKNOWN;
    // Calls that hold this handle; a close waits for them.
    CUseGate calls;
    // Held by the start or stop in progress.
    mutable std::mutex acquisitionTurn;

private:
    std::string m_userID;
    // Guards the user ID and the registrations.
    mutable CCriticalSection m_lock;
    std::set<const void*> m_registrations[2];
};
