// The producer's identity texts, read anew through a fresh operating-system layer at every call.
#pragma once

#include <string>

namespace GenICam {
namespace Client {

class IOSAPI;

// The operating-system layer the identity functions and the device module create; tests put a
// fake in. Null restores the module's own layer.
using OSAPI_MAKER = IOSAPI* (*)();
using OSAPI_DESTROYER = void (*)(IOSAPI*);
void UseOSAPI(OSAPI_MAKER make, OSAPI_DESTROYER destroy);
IOSAPI* CreateGigEOSAPI();
void DestroyGigEOSAPI(IOSAPI* os);

// The file name after the last "/" of the module's path; "Unknown TL ID" without one.
std::string GetTLID();
// String resources 124, 125, 126, cut to 31, 63 and 127 characters.
std::string GetTLVendorName();
std::string GetTLModelName();
std::string GetTLDisplayName();
std::string GetTLType();
// The module's path, at most 255 characters.
std::string GetTLPathName();
// "%d.%d.%d.%d"; empty when the module has no version.
std::string GetTLVersion();

}  // namespace Client
}  // namespace GenICam
