// A module without resources of its own answers every lookup as missing; the
// table that zv_add_resources generates replaces this one.
#include "os/ResourceTable.h"

namespace ZvOS {

namespace {

const RESOURCE_STRING EMPTY_STRINGS[] = {{0u, nullptr}};
const RESOURCE_BINARY EMPTY_BINARIES[] = {{0u, nullptr, nullptr, 0u}};
const RESOURCE_TABLE EMPTY_TABLE = {EMPTY_STRINGS, EMPTY_BINARIES, ""};

}  // namespace

__attribute__((weak)) const RESOURCE_TABLE& ModuleResources() {
    return EMPTY_TABLE;
}

}  // namespace ZvOS
