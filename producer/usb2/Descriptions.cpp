/*
 * Holds the register tables of the system, interface, device and data-stream modules and installs
 * them in the framework. UseUSB2Descriptions must run before a module looks up its description,
 * because the module constructors build their register maps from what is installed then. ShowText
 * fills the text registers those tables declare.
 */
#include "Descriptions.h"

#include <iterator>
#include <vector>

#include "Description/LocalDescription.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

// Reading either update command (0x800 here, 0x300 of the interface) runs the update as writing it does.
const REGISTER_LAYOUT kSystemRegisters[] = {
    {0x000, 64, RO, false}, {0x100, 256, RO, false}, {0x500, 128, RO, false}, {0x600, 64, RO, false},
    {0x640, 32, RO, false}, {0x660, 64, RO, false},  {0x6A0, 32, RO, false},  {0x6E0, 4, RO, false},
    {0x6E4, 4, RO, false},  {0x6E8, 4, RO, false},   {0x6EC, 4, RO, false},   {0x6F0, 4, RO, false},
    {0x800, 4, RW, true, true}, {0x804, 4, RO, false},   {0x808, 4, RW, true},    {0x81C, 64, RO, false},
};

const REGISTER_LAYOUT kInterfaceRegisters[] = {
    {0x000, 64, RO, false}, {0x100, 128, RO, false}, {0x300, 4, RW, true, true}, {0x308, 4, RO, false},
    {0x30C, 4, RW, true},   {0x400, 64, RO, false},  {0x500, 32, RO, false}, {0x520, 32, RO, false},
    {0x540, 4, RO, false},  {0x544, 16, RO, false},  {0x578, 128, RO, false},
};

// Device.cpp uses these addresses directly: a write to the selector at 0x328 changes the 64-byte
// stream ID at 0x330.
const REGISTER_LAYOUT kDeviceRegisters[] = {
    {0x000, 64, RO, false}, {0x100, 16, RO, false}, {0x120, 32, RO, false}, {0x140, 32, RO, false},
    {0x180, 4, RO, false},  {0x184, 128, RO, false}, {0x328, 4, RW, true},  {0x32C, 4, RO, false},
    {0x330, 64, RO, false},
};

// The three 8-byte counters lie end to end: 0x20C + 8 = 0x214 and 0x214 + 8 = 0x21C.
// DataStream.cpp repeats these addresses as constants, so change both together.
const REGISTER_LAYOUT kDataStreamRegisters[] = {
    {0x044, 4, RW, false}, {0x000, 64, RO, false}, {0x200, 4, RO, false}, {0x204, 4, RO, false},
    {0x208, 4, RO, false}, {0x20C, 8, RO, false},  {0x214, 8, RO, false}, {0x21C, 8, RO, false},
    {0x254, 4, RO, false}, {0x258, 4, RO, false},
};

// The lengths come from std::size, so a register added to a table above is picked up without a
// change here.
const LOCAL_DESCRIPTION kDescriptions[] = {
    {XML_SYSTEM, 115, "TLREGS", 0x900, "ZvUSBTL_System", "CTL", 1, 0, 2, kSystemRegisters,
     std::size(kSystemRegisters)},
    {XML_INTERFACE, 116, "INTERFACEREGS", 0x700, "ZvUSBTL_Interface", "CInterface", 1, 0, 9, kInterfaceRegisters,
     std::size(kInterfaceRegisters)},
    {XML_DEVICE, 118, "DEVTLREGS", 0x500, "ZvUSBTL_Device", "CDevice", 1, 0, 9, kDeviceRegisters,
     std::size(kDeviceRegisters)},
    {XML_DATASTREAM, 121, "DSREGS", 0x400, "ZvUSBTL_DataStream", "CDataStream", 1, 0, 0, kDataStreamRegisters,
     std::size(kDataStreamRegisters)},
};

}  // namespace

void UseUSB2Descriptions() { UseLocalDescriptions(kDescriptions, std::size(kDescriptions)); }

void ShowText(CRegisterMap& map, uint64_t address, size_t size, const std::string& text) {
    // The size must be a multiple of 4; 64 bytes make 16 words. The whole block is written each
    // time, so a shorter text leaves nothing of a longer one behind.
    std::vector<uint32_t> words(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(words.data()), size, text, size);
    map.SetRegValues(address, words.data(), size);
}

}  // namespace Client
}  // namespace GenICam
