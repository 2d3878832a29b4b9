/*
 * Reads the producer's identity through the OS layer: path and file version from the module, and
 * vendor, model and display name from its string resources. The two local helpers turn fixed
 * character buffers into strings, and a lookup that yields nothing becomes an empty string, which
 * the public getters turn into a GC_ERR_ERROR exception. The transport type and character encoding
 * are constants and cannot fail this way.
 */
#include "TLInfo.h"

#include <memory>
#include <vector>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint32_t { IDS_VENDOR_NAME = 124, IDS_MODEL_NAME = 125, IDS_DISPLAY_NAME = 126 };

// Each call creates its own object, and the deleter hands it back to ReleaseOSAPI. Used as a
// temporary, it lives to the end of the full expression, long enough for a result to be copied
// into a string.
std::shared_ptr<IOSAPI> OSAPI() { return std::shared_ptr<IOSAPI>(CreateOSAPI(), ReleaseOSAPI); }

std::string ModulePath() {
    std::vector<char> path(256, '\0');
    OSAPI()->GetModuleFileName(path.data(), path.size());
    // Guarantees termination even if the call filled the whole buffer, so at most 255 characters
    // of the path are returned.
    path.back() = '\0';
    return path.data();
}

std::string ResourceString(uint32_t id, size_t bufferSize) {
    std::vector<char> text(bufferSize, '\0');
    OSAPI()->LoadString(id, text.data(), text.size());
    text.back() = '\0';
    return text.data();
}

}  // namespace

std::string CTLInfo::GetTLID() {
    const std::string path = ModulePath();
    if (path.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL ID");
    // For example, "/opt/lib/a.cti" gives "a.cti". A path without a slash gives the fixed text,
    // not an exception.
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? "Unknown TL ID" : path.substr(separator + 1);
}

std::string CTLInfo::GetVendorName() {
    const std::string text = ResourceString(IDS_VENDOR_NAME, 64);
    if (text.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL vendor name");
    return text;
}

std::string CTLInfo::GetModelName() {
    const std::string text = ResourceString(IDS_MODEL_NAME, 64);
    if (text.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL model name");
    return text;
}

std::string CTLInfo::GetDisplayName() {
    const std::string text = ResourceString(IDS_DISPLAY_NAME, 128);
    if (text.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL display name");
    return text;
}

std::string CTLInfo::GetTLPathName() {
    const std::string path = ModulePath();
    if (path.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL path name");
    return path;
}

std::string CTLInfo::GetTLFileVersion() {
    const std::string version = OSAPI()->GetModuleVersion();
    if (version.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get TL file version");
    return version;
}

std::string CTLInfo::GetTLType() { return TLTypeU3VName; }

int32_t CTLInfo::GetCharEncoding() { return TL_CHAR_ENCODING_ASCII; }

}  // namespace Client
}  // namespace GenICam
