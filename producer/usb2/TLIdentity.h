// How the USB2 producer and all its modules name the transport layer; each call reads the
// library file's path, string table and version anew.
#pragma once

#include <string>

#include "System/TLIdentity.h"  // GetTLID (the path after its last "/") and the others, defined here

namespace GenICam {
namespace Client {

// The display name of every interface record.
std::string GetInterfaceDisplayName();

}  // namespace Client
}  // namespace GenICam
