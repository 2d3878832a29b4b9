// A GenTL interface of a transport layer, as callers hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/GcObject.h"
#include "TLClassMain/ITL.h"

class IDevice;

class IInterface : public CGcObject {
public:
    using CGcObject::CGcObject;
    // Never throws; changed is true when the device list was rebuilt.
    virtual void DoUpdateDeviceList(uint64_t timeoutMs, bool* changed) = 0;
    virtual INTERFACE_MODULE_INFO GetInterfaceInfo() const = 0;
    virtual COMMON_INTERFACE_INFO GetCommonInterfaceInfo() const = 0;
    virtual std::vector<std::shared_ptr<IDevice>> GetDevices() const = 0;
    // Devices the producer no longer lists but which were open at the last update.
    virtual std::vector<std::shared_ptr<IDevice>> GetVanishedOpenDevices() const = 0;
    // Asks the producer for its list afresh: false only when that list lacks the ID. Never throws.
    virtual bool ListsDevice(const std::string& id, uint64_t timeoutMs) = 0;
    virtual CTLPointer GetTL() const = 0;
    virtual void DoOpenInterface() = 0;
    virtual void DoCloseInterface() = 0;
    virtual bool IsOpen() const = 0;
    virtual void UpdateInterfaceInfo(const INTERFACE_MODULE_INFO& info) = 0;
    virtual void ReadGevInterfaceInfo(IFeatureControl& control) = 0;
    virtual void ClearGevInterfaceInfo() = 0;
    virtual void ReadGevDeviceInfoList(IFeatureControl& control) = 0;
    virtual void ClearGevDeviceInfoList() = 0;
    virtual std::vector<SPECIAL_INFO*> GetSpecialDeviceInfos(size_t count) = 0;

    // Taken shared by a device of this interface for its whole open, exclusively while the list changes.
    boost::shared_mutex& GetDeviceListLock() { return m_DeviceListLock; }

private:
    boost::shared_mutex m_DeviceListLock;
};
