/*
 * Holds the register layouts of the system, interface, device and data stream modules as constant
 * tables and installs them as the local descriptions. A module picks up its table when it is
 * built: CDevice looks up the XML_DEVICE row in its constructor, so UseGigEDescriptions has to run
 * before that for these rows to apply. The module then fills the declared registers itself, text
 * fields going through SetTextRegister.
 */
#include "Descriptions.h"

#include <iterator>
#include <vector>

#include "Description/LocalDescription.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

// A row gives address, size in bytes, access and a flag. Addresses rise and fields do not overlap:
// the 64 bytes at 0x0600 end at 0x0640, where the next field starts.
const REGISTER_LAYOUT kSystemRegisters[] = {
    {0x0000, 64, RO, false},  {0x0100, 256, RO, false}, {0x0500, 128, RO, false}, {0x0600, 64, RO, false},
    {0x0640, 32, RO, false},  {0x06A0, 32, RO, false},  {0x06E0, 4, RO, false},
    {0x06E4, 4, RO, false},   {0x06E8, 4, RO, false},   {0x06EC, 4, RO, false},   {0x06F0, 4, RO, false},
    {0x06F4, 4, RO, false},   {0x06F8, 4, RO, false},   {0x0800, 4, RW, true},    {0x0804, 4, RO, false},
    {0x0808, 4, RW, true},    {0x081C, 64, RO, false},  {0x101C, 8, RO, false},   {0x1024, 4, RO, false},
    {0x1028, 4, RO, false},   {0x102C, 4, RO, false},   {0x1030, 128, RO, false},
};

// 0x310 is the one writable row here whose flag is false.
const REGISTER_LAYOUT kInterfaceRegisters[] = {
    {0x000, 64, RO, false},  {0x100, 128, RO, false}, {0x200, 128, RO, false}, {0x280, 4, RW, true},
    {0x284, 4, RO, false},   {0x288, 8, RO, false},   {0x290, 4, RW, true},    {0x294, 4, RO, false},
    {0x298, 4, RO, false},   {0x29C, 4, RO, false},   {0x2A0, 4, RO, false},   {0x300, 4, RW, true},
    {0x304, 4, RW, true},    {0x308, 4, RO, false},   {0x30C, 4, RW, true},    {0x310, 4, RW, false},
    {0x400, 64, RO, false},  {0x500, 32, RO, false},  {0x520, 32, RO, false},  {0x540, 4, RO, false},
    {0x544, 16, RO, false},  {0x554, 16, RO, false},  {0x564, 4, RO, false},   {0x568, 4, RO, false},
    {0x56C, 4, RO, false},   {0x570, 8, RO, false},   {0x578, 128, RO, false}, {0x678, 32, RO, false},
};

// Offsets and text sizes must agree with the REG_ constants and SetTextRegister calls in
// Device.cpp. The three rows flagged true are the ones CDevice::__RegCB_WriteAccessParam has a
// case for.
const REGISTER_LAYOUT kDeviceRegisters[] = {
    {0x000, 64, RO, false}, {0x100, 16, RO, false}, {0x110, 16, RO, false}, {0x120, 32, RO, false},
    {0x140, 32, RO, false}, {0x160, 32, RO, false}, {0x180, 4, RO, false},  {0x184, 128, RO, false},
    {0x284, 4, RO, false},  {0x288, 4, RO, false},  {0x28C, 4, RO, false},  {0x290, 4, RO, false},
    {0x294, 4, RO, false},  {0x298, 8, RO, false},  {0x2A0, 4, RO, false},  {0x2E0, 4, RO, false},
    {0x2E4, 4, RW, true},   {0x2E8, 4, RW, true},   {0x328, 4, RW, true},   {0x32C, 4, RO, false},
    {0x330, 64, RO, false},
};

// 0x204 is in the data stream's map but not described: the module adds it itself.
const REGISTER_LAYOUT kStreamRegisters[] = {
    {0x000, 64, RO, false}, {0x044, 4, RW, false}, {0x200, 4, RO, false}, {0x208, 4, RO, false},
    {0x20C, 8, RO, false},  {0x214, 8, RO, false}, {0x21C, 8, RO, false}, {0x224, 8, RO, false},
    {0x22C, 8, RO, false},  {0x234, 8, RO, false}, {0x23C, 8, RO, false}, {0x244, 8, RO, false},
    {0x24C, 8, RO, false},  {0x254, 4, RO, false}, {0x258, 4, RO, false}, {0x300, 8, RO, false},
    {0x308, 8, RO, false},  {0x310, 8, RO, false}, {0x318, 8, RO, false}, {0x320, 8, RO, false},
    {0x328, 8, RO, false},  {0x330, 8, RO, false}, {0x400, 4, RW, true},  {0x404, 4, RW, true},
    {0x408, 4, RW, true},   {0x41C, 4, RW, true},  {0x420, 4, RW, true},  {0x424, 4, RW, true},
    {0x428, 4, RW, true},   {0x42C, 4, RW, true},
};

// std::size ties each count to its table, so a register added above needs no edit here.
const LOCAL_DESCRIPTION kDescriptions[] = {
    {XML_SYSTEM, 115, "TLREGS", 0x1100, "ZvGVTL_System", "CTL", 1, 0, 2, kSystemRegisters,
     std::size(kSystemRegisters)},
    {XML_INTERFACE, 116, "INTERFACEREGS", 0x700, "ZvGVTL_Interface", "CInterface", 1, 0, 9, kInterfaceRegisters,
     std::size(kInterfaceRegisters)},
    {XML_DEVICE, 118, "DEVTLREGS", 0x500, "ZvGVTL_Device", "CDevice", 1, 0, 9, kDeviceRegisters,
     std::size(kDeviceRegisters)},
    {XML_DATASTREAM, 121, "DSREGS", 0x1000, "ZvGVTL_DataStream", "CDataStream", 1, 0, 0, kStreamRegisters,
     std::size(kStreamRegisters)},
};

}  // namespace

void UseGigEDescriptions() { UseLocalDescriptions(kDescriptions, std::size(kDescriptions)); }

// The size must be a multiple of 4, because the buffer has size / 4 words while the copy is given
// the full size: 16 bytes make 4 words. Starting from zeros and writing the whole field means that
// a short text leaves nothing of a longer earlier one behind.
void SetTextRegister(CRegisterMap& map, uint64_t address, size_t size, const std::string& text) {
    std::vector<uint32_t> field(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), size, text, size);
    map.SetRegValues(address, field.data(), size);
}

}  // namespace Client
}  // namespace GenICam
