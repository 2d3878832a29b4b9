// The transport layer's identity for the producers that name themselves through these functions
// (USB2 and GigE Vision; each defines them once). The answers built from them are shared.
#pragma once

#include <cstddef>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

std::string GetTLID();  // the library's file name
std::string GetTLVendorName();
std::string GetTLModelName();
std::string GetTLDisplayName();
std::string GetTLType();
std::string GetTLPathName();  // the library's full path
std::string GetTLVersion();

// TL_INFO commands 0 to 7 (5 gives the same text as 0); others fail as not implemented.
void ReplyTLIdentityInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// A data stream's port: its ID, this transport layer's identity, refusals naming `caller`.
void ReplyStreamPortInfo(const std::string& streamID, const std::string& caller, PORT_INFO_CMD iInfoCmd,
                         INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// The system port's ID, vendor, model, type and version texts.
std::string TLIdentityPortText(PORT_INFO_CMD iInfoCmd);

}  // namespace Client
}  // namespace GenICam
