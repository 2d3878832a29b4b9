/*
 * Connects the system module to the adapter system: it lists the interfaces the adapter names,
 * opens one by the ID of its record, and writes identity, count and selection into the register
 * map. One adapter, created with the object, serves both listing and opening. Listing only builds
 * records; a base library is loaded when CreateInterface opens one of them.
 */
#include "USB2System.h"

#include <iterator>
#include <vector>

#include "Descriptions.h"
#include "Errors/TLException.h"
#include "Interface.h"
#include "InterfaceInfo.h"
#include "Module/Helper.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t { REG_GENTL_VERSIONS = 0x6E0, REG_INTERFACE_COUNT = 0x804, REG_INTERFACE_ID = 0x81C };

// GenTL 1.3, SFNC 1.0.0.
const uint32_t kVersions[] = {1, 3, 1, 0, 0};

constexpr size_t kNameBufferSize = 2048;

}  // namespace

CUSB2System::CUSB2System() : m_adapter(VirtualFG::CreateSystem()) {}

// Released rather than deleted, because the adapter system lives on until its last open interface
// has closed.
CUSB2System::~CUSB2System() { m_adapter->Release(); }

INTERFACE_RECORDS CUSB2System::BuildInterfaceList() {
    int32_t count = 0;
    m_adapter->GetNumInterfaces(&count);
    INTERFACE_RECORDS records;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<char> name(kNameBufferSize, '\0');
        size_t size = name.size();
        m_adapter->GetInterfaceName(static_cast<uint32_t>(i), name.data(), &size);
        // The buffer starts zeroed and its last byte is kept zero, so at most 2047 characters of a
        // name are read.
        name.back() = '\0';
        records.push_back(std::make_shared<CInterfaceInfo>(name.data()));
    }
    return records;
}

IInterfaceModule* CUSB2System::CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) {
    VirtualFG::IInterface* adapter = nullptr;
    m_adapter->OpenInterface(record->GetID().c_str(), &adapter);
    // The status of the call is not used: a refused name leaves the pointer null, and that is what
    // is tested.
    if (adapter == nullptr)
        throw CTLException("GenICam::Client::CTL::OpenInterface", __LINE__, GC_ERR_ERROR,
                           "m_pVFGSys->GetInterface Failed");
    try {
        return new CInterface(std::dynamic_pointer_cast<CInterfaceInfo>(record), &system, adapter);
    } catch (...) {
        // Without this release a failed construction would leave the adapter interface open and
        // its library loaded.
        adapter->Release();
        throw;
    }
}

void CUSB2System::AddInformationRegisters(CRegisterMap& map) {
    ShowText(map, 0x000, 64, GetTLID());
    ShowText(map, 0x100, 256, GetTLPathName());
    ShowText(map, 0x6A0, 32, GetTLVendorName());
    ShowText(map, 0x600, 64, GetTLModelName());
    ShowText(map, 0x640, 32, GetTLVersion());
    ShowText(map, 0x660, 64, GetTLType());
    ShowText(map, 0x500, 128, GetTLDisplayName());
    // The five numbers lie 4 bytes apart: 1 and 3 at 0x6E0 and 0x6E4, then 1, 0 and 0 from 0x6E8
    // to 0x6F0.
    for (size_t i = 0; i < std::size(kVersions); ++i) map.SetRegValue(REG_GENTL_VERSIONS + 4 * i, kVersions[i]);
}

void CUSB2System::ShowCount(CRegisterMap& map, size_t count) {
    map.SetRegValue(REG_INTERFACE_COUNT, static_cast<uint32_t>(count));
}

void CUSB2System::ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) {
    ShowText(map, REG_INTERFACE_ID, 64, record != nullptr ? record->GetID() : std::string());
}

}  // namespace Client
}  // namespace GenICam
