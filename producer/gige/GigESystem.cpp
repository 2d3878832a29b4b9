/*
 * Turns network adapters into interface records, creates interfaces from those records, and writes
 * the producer's identity and the selected adapter into a register map passed in by the caller.
 * The object itself keeps only its adapter list source; the records, the map and the current
 * selection stay with the caller, which learns from UpdateListRegister and SelectorRegister which
 * addresses stand for a refresh and a selection.
 */
#include "GigESystem.h"

#include <iterator>

#include "Descriptions.h"
#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "InstanceFactory.h"
#include "Interface.h"
#include "InterfaceInfo.h"
#include "Module/Helper.h"
#include "System/TL.h"

namespace GenICam {
namespace Client {

namespace {

// Byte addresses, with some neighbours touching: the model name's 64 bytes from 0x0600 end where
// the version starts at 0x0640, and the 64-bit MAC at 0x101C ends at the IP register. A longer
// field would overwrite the next one.
enum : uint64_t {
    REG_TL_ID = 0x0000,
    REG_TL_PATH = 0x0100,
    REG_TL_DISPLAY_NAME = 0x0500,
    REG_TL_MODEL_NAME = 0x0600,
    REG_TL_VERSION = 0x0640,
    REG_TL_TYPE = 0x0660,
    REG_TL_VENDOR_NAME = 0x06A0,
    REG_GENTL_VERSION_MAJOR = 0x06E0,
    REG_INTERFACE_UPDATE_LIST = 0x0800,
    REG_INTERFACE_COUNT = 0x0804,
    REG_INTERFACE_SELECTOR = 0x0808,
    REG_INTERFACE_ID = 0x081C,
    REG_INTERFACE_MAC = 0x101C,
    REG_INTERFACE_IP = 0x1024,
    REG_INTERFACE_MASK = 0x1028,
    REG_INTERFACE_GATEWAY = 0x102C,
    REG_INTERFACE_DESCRIPTION = 0x1030,
};

// GenTL 1.3, SFNC 1.0.0, GigE Vision 1.2.
const uint32_t kVersions[] = {1, 3, 1, 0, 0, 1, 2};

std::shared_ptr<INICAdapter> FactoryAdapters() {
    return std::shared_ptr<INICAdapter>(CInstanceFactory::CreateNICAdapter(), CInstanceFactory::DestroyNICAdapter);
}

}  // namespace

// An empty source falls back to the factory. The source is called once, here; later refreshes ask
// the same adapter object again.
CGigESystem::CGigESystem(const NIC_ADAPTER_SOURCE& adapters) : m_adapters((adapters ? adapters : FactoryAdapters)()) {}

INTERFACE_RECORDS CGigESystem::BuildInterfaceList() {
    std::vector<NICAdapterRecord> adapters;
    m_adapters->GetInterfaceList(adapters);
    INTERFACE_RECORDS records;
    for (const NICAdapterRecord& adapter : adapters) records.push_back(std::make_shared<CInterfaceInfo>(adapter));
    return records;
}

IInterfaceModule* CGigESystem::CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) {
    // The record has to be one from BuildInterfaceList, as the cast turns any other kind into
    // null.
    return new CInterface(std::dynamic_pointer_cast<CInterfaceInfo>(record), &system);
}

void CGigESystem::AddInformationRegisters(CRegisterMap& map) {
    SetTextRegister(map, REG_TL_ID, 64, GetTLID());
    SetTextRegister(map, REG_TL_PATH, 256, GetTLPathName());
    SetTextRegister(map, REG_TL_VENDOR_NAME, 32, GetTLVendorName());
    SetTextRegister(map, REG_TL_MODEL_NAME, 64, GetTLModelName());
    SetTextRegister(map, REG_TL_VERSION, 32, GetTLVersion());
    // The type text has no node of its own in the description.
    map.AddRegBlock(REG_TL_TYPE, RO, nullptr, 64, false, nullptr, nullptr, nullptr);
    SetTextRegister(map, REG_TL_TYPE, 64, GetTLType());
    SetTextRegister(map, REG_TL_DISPLAY_NAME, 128, GetTLDisplayName());
    // Seven 32-bit registers, 4 bytes apart: index 2, the first SFNC number, lands at 0x06E8.
    for (size_t i = 0; i < std::size(kVersions); ++i) map.SetRegValue(REG_GENTL_VERSION_MAJOR + 4 * i, kVersions[i]);
}

uint64_t CGigESystem::UpdateListRegister() const { return REG_INTERFACE_UPDATE_LIST; }

uint64_t CGigESystem::SelectorRegister() const { return REG_INTERFACE_SELECTOR; }

void CGigESystem::ShowCount(CRegisterMap& map, size_t count) {
    map.SetRegValue(REG_INTERFACE_COUNT, static_cast<uint32_t>(count));
}

void CGigESystem::ShowSelected(CRegisterMap& map, const IInterfaceRecord* selected) {
    // Null for no selection and for a foreign record alike. Every register below is then written
    // blank or zero, so nothing of the adapter shown before remains.
    const CInterfaceInfo* record = dynamic_cast<const CInterfaceInfo*>(selected);
    SetTextRegister(map, REG_INTERFACE_ID, 64, record != nullptr ? record->GetID() : std::string());
    SetTextRegister(map, REG_INTERFACE_DESCRIPTION, 128, record != nullptr ? record->GetDescription() : std::string());
    map.SetRegValue64(REG_INTERFACE_MAC, record != nullptr ? record->GetMACValue() : 0, true);
    map.SetRegValue(REG_INTERFACE_IP, record != nullptr ? record->GetIntIP(0) : 0);
    map.SetRegValue(REG_INTERFACE_MASK, record != nullptr ? record->GetIntSubnetMask(0) : 0);
    map.SetRegValue(REG_INTERFACE_GATEWAY, record != nullptr ? record->GetIntGateway(0) : 0);
}

}  // namespace Client
}  // namespace GenICam
