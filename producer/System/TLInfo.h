// The producer's identity, read anew from the library file (path, string table, version) on every call.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

class CTLInfo {
public:
    static std::string GetTLID();
    static std::string GetVendorName();
    static std::string GetModelName();
    static std::string GetDisplayName();
    static std::string GetTLPathName();
    static std::string GetTLFileVersion();
    static std::string GetTLType();
    static int32_t GetCharEncoding();
};

}  // namespace Client
}  // namespace GenICam
