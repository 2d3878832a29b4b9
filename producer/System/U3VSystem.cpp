/*
 * Supplies the USB3 Vision parts of the system module: its single interface, the layout of its
 * register map and its identity texts. The identity registers are filled from CTLInfo, and the
 * list registers are rewritten through ShowCount and ShowSelected from the values passed in. The
 * class holds no state of its own, so the registers live in the map it is given.
 */
#include "U3VSystem.h"

#include <vector>

#include "Interface/Interface.h"
#include "Module/Helper.h"
#include "TL.h"
#include "TLInfo.h"

namespace GenICam {
namespace Client {

namespace {

// Text fields must not run into the next register. The vendor name, for instance, starts at 0x6A0
// and takes 64 bytes, ending exactly where the GenTL major version begins at 0x6E0.
enum : uint64_t {
    REG_TL_ID = 0x0,
    REG_TL_PATH = 0x100,
    REG_TL_DISPLAY_NAME = 0x500,
    REG_TL_MODEL_NAME = 0x600,
    REG_TL_VERSION = 0x640,
    REG_TL_VENDOR_NAME = 0x6A0,
    REG_GENTL_VERSION_MAJOR = 0x6E0,
    REG_GENTL_VERSION_MINOR = 0x6E4,
    REG_SFNC_VERSION_MAJOR = 0x6E8,
    REG_SFNC_VERSION_MINOR = 0x6EC,
    REG_SFNC_VERSION_SUBMINOR = 0x6F0,
    REG_INTERFACE_UPDATE_LIST = 0x800,
    REG_INTERFACE_SELECTOR = 0x804,
    REG_INTERFACE_SELECTOR_MAX = 0x808,
    REG_INTERFACE_ID = 0x810,
};

constexpr size_t kInterfaceIDSize = 256;

void SetTextRegister(CRegisterMap& map, uint64_t address, size_t size, const std::string& text) {
    // The field is built from zeroed 32-bit words and written at full size, so a shorter text
    // leaves no remains of a longer one. The size must be a multiple of 4, or the division would
    // make the field smaller than the size passed on.
    std::vector<uint32_t> field(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), size, text, size);
    map.SetRegValues(address, field.data(), size);
}

}  // namespace

// Builds a new record on each call without looking for hardware. The ID is constant, so successive
// lists describe the same interface.
INTERFACE_RECORDS CU3VSystem::BuildInterfaceList() {
    IF_INFO_RECORD record;
    record.id = "VirtualKey";
    record.displayName = "USB3 Vision interface";
    record.path = "...";
    return {std::make_shared<CInterfaceInfo>(record)};
}

IInterfaceModule* CU3VSystem::CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) {
    // The cast gives a null pointer if the record is not a CInterfaceInfo, so only records of the
    // kind BuildInterfaceList makes belong here. The new object is not kept by this class.
    return new CInterface(std::dynamic_pointer_cast<CInterfaceInfo>(record), &system);
}

void CU3VSystem::AddInformationRegisters(CRegisterMap& map) {
    // A CTLInfo getter that finds no text throws, which leaves this and the later registers
    // unwritten.
    SetTextRegister(map, REG_TL_ID, 64, CTLInfo::GetTLID());
    SetTextRegister(map, REG_TL_PATH, 256, CTLInfo::GetTLPathName());
    SetTextRegister(map, REG_TL_VENDOR_NAME, 64, CTLInfo::GetVendorName());
    SetTextRegister(map, REG_TL_MODEL_NAME, 64, CTLInfo::GetModelName());
    SetTextRegister(map, REG_TL_VERSION, 32, CTLInfo::GetTLFileVersion());
    SetTextRegister(map, REG_TL_DISPLAY_NAME, 128, CTLInfo::GetDisplayName());
    map.SetRegValue(REG_GENTL_VERSION_MAJOR, 1);
    map.SetRegValue(REG_GENTL_VERSION_MINOR, 4);
    map.SetRegValue(REG_SFNC_VERSION_MAJOR, 1);
    map.SetRegValue(REG_SFNC_VERSION_MINOR, 0);
    map.SetRegValue(REG_SFNC_VERSION_SUBMINOR, 0);
}

// SystemLockOrderTest writes to this register and the selector by number, 0x800 and 0x804, so
// moving either one means changing the test too.
uint64_t CU3VSystem::UpdateListRegister() const { return REG_INTERFACE_UPDATE_LIST; }

uint64_t CU3VSystem::SelectorRegister() const { return REG_INTERFACE_SELECTOR; }

// The selector's maximum: all bits set while nothing is listed.
void CU3VSystem::ShowCount(CRegisterMap& map, size_t count) {
    // Two interfaces give 1, the highest index. With none, the subtraction wraps around and the
    // cast keeps the low 32 bits.
    map.SetRegValue(REG_INTERFACE_SELECTOR_MAX, static_cast<uint32_t>(count - 1));
}

void CU3VSystem::ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) {
    // A null record means no selection and blanks the whole ID field.
    SetTextRegister(map, REG_INTERFACE_ID, kInterfaceIDSize, record != nullptr ? record->GetID() : std::string());
}

void CU3VSystem::GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    CTL::GetTLInfo(iInfoCmd, piType, pBuffer, piSize);
}

std::string CU3VSystem::PortText(PORT_INFO_CMD iInfoCmd) {
    switch (iInfoCmd) {
        case PORT_INFO_ID: return CTLInfo::GetTLID();
        case PORT_INFO_VENDOR: return CTLInfo::GetVendorName();
        case PORT_INFO_MODEL: return CTLInfo::GetModelName();
        case PORT_INFO_TLTYPE: return CTLInfo::GetTLType();
        default: return CTLInfo::GetTLFileVersion();
    }
}

}  // namespace Client
}  // namespace GenICam
