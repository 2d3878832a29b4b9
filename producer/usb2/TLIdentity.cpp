/*
 * Finds out the names and the version of the transport layer. The path and the string table texts
 * pass through one bounded buffer, the ID is cut out of the path, and the version comes straight
 * from the OS object. Each reading creates its own OS object and hands it back through the
 * matching release function, so calls share no state.
 */
#include "TLIdentity.h"

#include <memory>
#include <vector>

#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint32_t { IDS_VENDOR = 126, IDS_MODEL = 127, IDS_DISPLAY = 128, IDS_INTERFACE_DISPLAY = 129 };

// The text through a zeroed buffer of the given size, so cut to size - 1 characters.
template <typename Read>
std::string Bounded(size_t size, Read&& read) {
    const std::unique_ptr<IOSAPI, void (*)(IOSAPI*)> os(CreateOSAPI(), ReleaseOSAPI);
    std::vector<char> text(size, '\0');
    read(*os, text.data(), text.size());
    // A read that fills the whole buffer may leave no terminator, so the last byte is forced to
    // zero; size must be at least 1 for this.
    text.back() = '\0';
    return text.data();
}

std::string StringResource(uint32_t id, size_t size) {
    return Bounded(size, [id](IOSAPI& os, char* text, size_t length) { os.LoadString(id, text, length); });
}

}  // namespace

std::string GetTLPathName() {
    return Bounded(256, [](IOSAPI& os, char* text, size_t length) { os.GetModuleFileName(text, length); });
}

std::string GetTLID() {
    const std::string path = GetTLPathName();
    // In "/opt/x/a.cti" the last separator is at 6, so the text from 7 on, "a.cti", is the ID.
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? "Unknown TL ID" : path.substr(separator + 1);
}

std::string GetTLVendorName() { return StringResource(IDS_VENDOR, 32); }

std::string GetTLModelName() { return StringResource(IDS_MODEL, 64); }

std::string GetTLType() { return "Custom"; }

std::string GetTLDisplayName() { return StringResource(IDS_DISPLAY, 128); }

std::string GetTLVersion() {
    const std::unique_ptr<IOSAPI, void (*)(IOSAPI*)> os(CreateOSAPI(), ReleaseOSAPI);
    return os->GetModuleVersion();
}

std::string GetInterfaceDisplayName() { return StringResource(IDS_INTERFACE_DISPLAY, 128); }

}  // namespace Client
}  // namespace GenICam
