/*
 * Looks up a module's strings and binary resources by number in the tables that ModuleResources()
 * supplies. Each lookup scans from the start to the entry whose text or type is null, so a table
 * needs that end mark, and the first match wins.
 */
#include "os/Resource.h"

#include <cstring>
#include <strings.h>

namespace ZvOS {

namespace {

const RESOURCE_STRING* FindString(uint32_t id) {
    for (const RESOURCE_STRING* entry = ModuleResources().strings; entry && entry->text; ++entry)
        if (entry->id == id)
            return entry;
    return nullptr;
}

}  // namespace

bool CResource::LoadString(uint32_t id, std::string& text) {
    const RESOURCE_STRING* entry = FindString(id);
    // On a miss the caller's text keeps its old value.
    if (!entry)
        return false;
    text = entry->text;
    return true;
}

size_t CResource::LoadString(uint32_t id, char* buffer, size_t size) {
    if (!buffer || size == 0)
        return 0;
    const RESOURCE_STRING* entry = FindString(id);
    // An unknown id gives an empty string and 0; a long text is cut to leave room for the zero.
    const size_t length = entry ? std::min(std::strlen(entry->text), size - 1) : 0;
    if (length > 0)
        std::memcpy(buffer, entry->text, length);
    buffer[length] = '\0';
    return length;
}

// Resource type names compare without regard to case, as on Windows.
const RESOURCE_BINARY* CResource::FindBinary(uint32_t id, const std::string& type) {
    for (const RESOURCE_BINARY* entry = ModuleResources().binaries; entry && entry->type; ++entry)
        if (entry->id == id && strcasecmp(entry->type, type.c_str()) == 0)
            return entry;
    return nullptr;
}

std::string CResource::ProductVersion() {
    // A std::string must not be built from a null pointer.
    const char* version = ModuleResources().productVersion;
    return version ? version : "";
}

}  // namespace ZvOS
