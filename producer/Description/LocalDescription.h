// The four register descriptions of the producer's own modules: where each is embedded, where
// its module stores it, the URL it is served under, and the registers it declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RegisterMap/RegisterMap.h"

namespace GenICam {
namespace Client {

enum XML_KIND : uint32_t { XML_SYSTEM = 0, XML_INTERFACE = 1, XML_DEVICE = 2, XML_DATASTREAM = 3 };

struct REGISTER_LAYOUT {
    uint64_t address;
    size_t size;  // bytes, a multiple of four
    ACCESS access;
    bool writeHook;  // the module's hook runs after port writes
    bool readHook = false;  // the module's hook runs before port reads return, too
};

struct LOCAL_DESCRIPTION {
    uint32_t kind;
    uint16_t resourceId;
    const char* resourceType;
    uint64_t mapAddress;  // where the module stores the description
    const char* urlName;  // file name of the URL, before "_Version_"
    const char* moduleClass;  // the module that serves it, named by the refusals of its shared port face
    int32_t versionMajor;
    int32_t versionMinor;
    int32_t versionSubMinor;
    const REGISTER_LAYOUT* registers;  // every register the description declares
    size_t registerCount;
};

// The description of a kind, or null for an unknown kind.
const LOCAL_DESCRIPTION* FindLocalDescription(uint32_t kind);

// Replaces the table (the USB3 Vision producer's by default); a producer with descriptions of its
// own sets it once when it is loaded. The table must outlive every module.
void UseLocalDescriptions(const LOCAL_DESCRIPTION* table, size_t count);

// "Local:<name>_Version_<a>_<b>_<c>.xml;<address>;<size>", hexadecimal in upper case.
std::string LocalURL(const LOCAL_DESCRIPTION& description, size_t descriptionSize);

// Creates the description's declared registers with value 0, hooked where the layout says so.
void AddDeclaredRegisters(CRegisterMap& map, const LOCAL_DESCRIPTION& description, REG_CALLBACK hook,
                          void* context);

}  // namespace Client
}  // namespace GenICam
