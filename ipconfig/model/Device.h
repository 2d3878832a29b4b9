// One camera found on one adapter, and the commands that change its IP configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "DeviceInfo.h"
#include "IPCalc.h"
#include "IPConfigPackets.h"
#include "ZvObjectBase.h"

namespace GenICam {
namespace Client {

// Pointers are enough here; the source file includes the interface's full definition.
class CTL;
class CInterface;

// Joins a shared camera record to the adapter it was found on. The system and adapter pointers are
// not owned, and the adapter must outlive the device because the commands and subnet tests use it.
// SetIPConfig does not write to the record, so the getters go on returning the discovered values
// after a successful change.
class CDevice : public CZvObjectBase {
public:
    // Nothing is checked here: a null record would fail at the first getter, a null adapter at the
    // first command.
    CDevice(CTL* system, CInterface* adapter, std::shared_ptr<CDeviceInfo> record);
    ~CDevice() override = default;

    // Duplicate removal and the search by ID both rest on this comparison.
    virtual bool IsSameID(const std::string& id) const { return m_record->IsSameID(id); }

    // FORCEIP_EX_CMD, and after an acknowledge with status 0 FORCEIP_CMD; false with the reason.
    bool SetIPConfig(const char* ip, const char* mask, const char* gateway, const char* userName,
                     IP_CONFIG_MODE mode, std::string& error);
    // Compares with the address in the record, not with one just set.
    bool IsCurrentIP(const char* ip) const;
    bool IsInNicSubnet(const char* ip, const char* mask, const char* gateway) const;
    bool IsCurrentIPInNicSubnet() const;
    bool IsIPAnsweringARP(const char* ip) const;
    void RemoveFromInterface();

    // The reference points into the shared record, so it must not be kept beyond the record's
    // life.
    const CDeviceInfo& Info() const { return *m_record; }
    CInterface* GetInterface() const { return m_interface; }
    std::string GetCurrentIPText() const { return m_record->GetIPText(); }
    std::string GetSubnetMaskText() const { return m_record->GetSubnetMaskText(); }
    std::string GetGatewayText() const { return m_record->GetGatewayText(); }
    std::string GetUserDefinedName() const { return m_record->GetUserDefinedName(); }
    std::string GetManufacturerName() const { return m_record->GetVendorName(); }
    std::string GetModelName() const { return m_record->GetModelName(); }
    std::string GetSerialNumber() const { return m_record->GetSerialNumber(); }
    std::string GetMacText() const { return m_record->GetMACText(); }
    std::string GetDisplayName() const { return m_record->GetDisplayName(); }
    std::string GetID() const { return m_record->GetID(); }
    uint32_t GetIPConfigCurrent() const { return m_record->GetIPConfigCurrent(); }
    uint32_t GetAccessStatus() const { return m_record->GetAccessStatus(); }

private:
    // Both senders report failure by throwing; SetIPConfig catches it.
    void __SendForceIPExCmd(const char* ip, const char* mask, const char* gateway, const char* userName,
                            IP_CONFIG_MODE mode);
    void __SendForceIPCmd();
    bool __IsInAdapterSubnet(uint32_t address, uint32_t mask) const;

    CTL* m_system;
    CInterface* m_interface;
    std::shared_ptr<CDeviceInfo> m_record;
    Cipcalc m_calc;
};

}  // namespace Client
}  // namespace GenICam
