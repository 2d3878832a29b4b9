/*
 * Tells who this producer is by asking an operating-system layer for string resources, the module
 * path and the version. Each query gets its layer from the replaceable maker and gives it back
 * when the shared pointer goes.
 */
#include "GVTLInfo.h"

#include <memory>
#include <vector>

#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint32_t { IDS_VENDOR_NAME = 124, IDS_MODEL_NAME = 125, IDS_DISPLAY_NAME = 126 };

OSAPI_MAKER g_make = CreateOSAPI;
OSAPI_DESTROYER g_destroy = ReleaseOSAPI;

// The destroyer is looked up when the layer is released, not when it is made, so UseOSAPI must not
// swap the pair while a layer is still alive.
std::shared_ptr<IOSAPI> OSLayer() { return std::shared_ptr<IOSAPI>(CreateGigEOSAPI(), DestroyGigEOSAPI); }

// A zeroed buffer of the given size: the text is cut to size - 1 characters.
std::string ResourceString(uint32_t id, size_t bufferSize) {
    std::vector<char> text(bufferSize, '\0');
    OSLayer()->LoadString(id, text.data(), text.size());
    text.back() = '\0';
    return text.data();
}

}  // namespace

void UseOSAPI(OSAPI_MAKER make, OSAPI_DESTROYER destroy) {
    g_make = make != nullptr ? make : CreateOSAPI;
    g_destroy = destroy != nullptr ? destroy : ReleaseOSAPI;
}

IOSAPI* CreateGigEOSAPI() { return g_make(); }

void DestroyGigEOSAPI(IOSAPI* os) {
    // A shared pointer with a custom deleter calls it even for a null pointer, hence the test.
    if (os != nullptr) g_destroy(os);
}

std::string GetTLPathName() {
    std::vector<char> path(256, '\0');
    OSLayer()->GetModuleFileName(path.data(), path.size());
    path.back() = '\0';
    return path.data();
}

std::string GetTLID() {
    const std::string path = GetTLPathName();
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? "Unknown TL ID" : path.substr(separator + 1);
}

std::string GetTLVendorName() { return ResourceString(IDS_VENDOR_NAME, 32); }

std::string GetTLModelName() { return ResourceString(IDS_MODEL_NAME, 64); }

std::string GetTLDisplayName() { return ResourceString(IDS_DISPLAY_NAME, 128); }

std::string GetTLType() { return "GEV"; }

std::string GetTLVersion() { return OSLayer()->GetModuleVersion(); }

}  // namespace Client
}  // namespace GenICam
