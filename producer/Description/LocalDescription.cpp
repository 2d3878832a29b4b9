/*
 * Keeps the table of the producer's register descriptions and turns a row of it into what a module
 * needs. A module looks its row up by kind, builds the URL from it and has the declared registers
 * created in its register map. The table in use is held as a pointer and a count, which another
 * producer can replace as a whole.
 */
#include "LocalDescription.h"

#include <iterator>

#include "Errors/FormatString.h"

namespace GenICam {
namespace Client {

namespace {

// Rows give address, size in bytes, access and write hook. The read hook is not named and so stays
// false. In these tables the writable registers are the ones with a write hook.
const REGISTER_LAYOUT kSystemRegisters[] = {
    {0x0, 64, RO, false},    {0x100, 256, RO, false}, {0x500, 128, RO, false}, {0x600, 64, RO, false},
    {0x640, 32, RO, false},  {0x6A0, 64, RO, false},  {0x6E0, 4, RO, false},   {0x6E4, 4, RO, false},
    {0x6E8, 4, RO, false},   {0x6EC, 4, RO, false},   {0x6F0, 4, RO, false},   {0x800, 4, RW, true},
    {0x804, 4, RW, true},    {0x808, 4, RO, false},   {0x810, 256, RO, false},
};

const REGISTER_LAYOUT kInterfaceRegisters[] = {
    {0x0, 256, RO, false},  {0x100, 256, RO, false}, {0x300, 4, RW, true},    {0x304, 4, RW, true},
    {0x308, 4, RO, false},  {0x310, 128, RO, false}, {0x410, 64, RO, false},  {0x450, 64, RO, false},
    {0x490, 4, RO, false},  {0x494, 64, RO, false},  {0x4D4, 64, RO, false},  {0x514, 64, RO, false},
    {0x554, 128, RO, false},
};

const REGISTER_LAYOUT kDeviceRegisters[] = {
    {0x0, 128, RO, false},  {0x80, 64, RO, false},  {0xC0, 64, RO, false}, {0x100, 64, RO, false},
    {0x140, 64, RO, false}, {0x180, 64, RO, false}, {0x1C4, 128, RO, false}, {0x400, 4, RW, true},
    {0x404, 4, RO, false},  {0x408, 64, RO, false},
};

// The two writable registers, 0x250 and 0x260, are the transfer settings whose limits the stream
// tests check.
const REGISTER_LAYOUT kDataStreamRegisters[] = {
    {0x0, 64, RO, false},  {0x200, 4, RO, false}, {0x204, 4, RO, false}, {0x208, 4, RO, false},
    {0x20C, 4, RO, false}, {0x210, 8, RO, false}, {0x218, 8, RO, false}, {0x220, 8, RO, false},
    {0x228, 8, RO, false}, {0x230, 8, RO, false}, {0x250, 4, RW, true},  {0x258, 4, RO, false},
    {0x260, 4, RW, true},  {0x268, 4, RO, false},
};

// URL names carry this producer's name and the descriptions' own versions.
const LOCAL_DESCRIPTION kDescriptions[] = {
    {XML_SYSTEM, 115, "TLREGS", 0x1100, "ZvU3VTL_System", "CTL", 1, 0, 2, kSystemRegisters,
     std::size(kSystemRegisters)},
    {XML_INTERFACE, 116, "INTERFACEREGS", 0x700, "ZvU3VTL_TLInterface", "CInterface", 1, 0, 9, kInterfaceRegisters,
     std::size(kInterfaceRegisters)},
    {XML_DEVICE, 118, "DEVTLREGS", 0x500, "ZvU3VTL_TLDevice", "CDevice", 1, 0, 3, kDeviceRegisters,
     std::size(kDeviceRegisters)},
    {XML_DATASTREAM, 121, "DSREGS", 0x400, "ZvU3VTL_TLDataStream", "CDataStream", 1, 0, 1, kDataStreamRegisters,
     std::size(kDataStreamRegisters)},
};

// Pointer and count belong together and are changed without a lock, so a replacement must come
// before any module looks up its row.
const LOCAL_DESCRIPTION* g_descriptions = kDescriptions;
size_t g_descriptionCount = std::size(kDescriptions);

}  // namespace

// Searches by the kind field, so rows may stand in any order and the first match wins. The result
// points into the table itself.
const LOCAL_DESCRIPTION* FindLocalDescription(uint32_t kind) {
    for (size_t i = 0; i < g_descriptionCount; ++i)
        if (g_descriptions[i].kind == kind) return &g_descriptions[i];
    return nullptr;
}

void UseLocalDescriptions(const LOCAL_DESCRIPTION* table, size_t count) {
    // The rows are not copied, only referred to.
    g_descriptions = table;
    g_descriptionCount = count;
}

std::string LocalURL(const LOCAL_DESCRIPTION& description, size_t descriptionSize) {
    // A data stream description of 0x1234 bytes gives
    // "Local:ZvU3VTL_TLDataStream_Version_1_0_1.xml;400;1234". Neither number has a 0x prefix.
    return FormatString("Local:%s_Version_%d_%d_%d.xml;%I64X;%I64X", description.urlName, description.versionMajor,
                        description.versionMinor, description.versionSubMinor, description.mapAddress,
                        descriptionSize);
}

void AddDeclaredRegisters(CRegisterMap& map, const LOCAL_DESCRIPTION& description, REG_CALLBACK hook,
                          void* context) {
    for (size_t i = 0; i < description.registerCount; ++i) {
        const REGISTER_LAYOUT& reg = description.registers[i];
        // One hook serves both directions: register 0x250 gets it for writes and null for reads.
        map.AddRegBlock(reg.address, reg.access, nullptr, reg.size, false, reg.writeHook ? hook : nullptr, context,
                        reg.readHook ? hook : nullptr);
    }
}

}  // namespace Client
}  // namespace GenICam
