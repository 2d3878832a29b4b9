// The module's own resources (string table, binary resources, product version),
// compiled in by zv_add_resources. Each module answers from its own table.
#pragma once

#include <cstdint>
#include <string>

#include "os/ResourceTable.h"

namespace ZvOS {

class CResource {
public:
    // The text of string id, or false when the table has no such entry.
    static bool LoadString(uint32_t id, std::string& text);
    // LoadStringA semantics: copies at most size-1 characters, returns the length copied, 0 when missing.
    static size_t LoadString(uint32_t id, char* buffer, size_t size);
    // The binary resource of id and type, or null (size 0) when missing.
    static const RESOURCE_BINARY* FindBinary(uint32_t id, const std::string& type);
    static std::string ProductVersion();
};

}  // namespace ZvOS
