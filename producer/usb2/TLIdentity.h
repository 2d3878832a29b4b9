// How the USB2 producer and all its modules name the transport layer; each call reads the
// library file's path, string table and version anew.
#pragma once

#include <string>

namespace GenICam {
namespace Client {

std::string GetTLID();  // the file name: the path after its last "/"
std::string GetTLVendorName();
std::string GetTLModelName();
std::string GetTLType();
std::string GetTLDisplayName();
std::string GetTLPathName();
std::string GetTLVersion();
// The display name of every interface record.
std::string GetInterfaceDisplayName();

}  // namespace Client
}  // namespace GenICam
