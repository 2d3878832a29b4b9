// The producer's identity texts, read anew through a fresh operating-system layer at every call.
#pragma once

#include <string>

#include "System/TLIdentity.h"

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

// Defines the identity functions of System/TLIdentity.h: GetTLID is the file name after the last
// "/" of the module's path ("Unknown TL ID" without one); vendor, model and display name are string
// resources 124, 125 and 126 cut to 31, 63 and 127 characters; the path has at most 255
// characters; the version reads "%d.%d.%d.%d", empty when the module has none.

}  // namespace Client
}  // namespace GenICam
