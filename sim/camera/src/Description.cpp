/*
 * Hashes the embedded description and makes an altered copy of it that has the same length.
 */
#include "Description.h"

#include <mbedtls/sha1.h>

#include <array>
#include <string>

namespace ZvSim {

const uint8_t* EmbeddedDescriptionSha1() {
    // Computed on the first call and kept for the life of the program, so the returned pointer
    // stays valid and later calls do no hashing.
    static const std::array<uint8_t, 20> digest = [] {
        std::array<uint8_t, 20> d{};
        const std::string_view xml = EmbeddedDescription();
        mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(xml.data()), xml.size(), d.data());
        return d;
    }();
    return digest.data();
}

std::string CorruptedDescription() {
    std::string xml(EmbeddedDescription());
    const std::string tag = "<ToolTip>";
    const size_t at = xml.find(tag);
    if (at != std::string::npos)
        xml[at + tag.size()] ^= 0x20;  // flips the case of a letter
    return xml;
}

}  // namespace ZvSim
