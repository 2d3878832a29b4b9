// The port-information answers shared by the modules' ports: the texts differ between modules and
// producers, the answers' kinds and the refusal do not.
#pragma once

#include <cstddef>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

struct PORT_INFO {
    std::string id;
    std::string vendor;
    std::string model;
    std::string tlType;
    std::string module;
    std::string version;
    std::string portName;
    bool littleEndian = true;
    bool writable = true;
};

// Refusals name `caller` (the module's own GetPortInfo) and read `refusal`, formatted with the command.
void ReplyModulePortInfo(const PORT_INFO& info, const std::string& caller, const char* refusal,
                         PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// A module without events refuses every registration as not implemented, naming `caller`.
[[noreturn]] void RefuseEvent(const std::string& caller, EVENT_TYPE iEventID);

// The USB3 Vision producer's ports: identity texts of the transport layer, only the identifier,
// module kind and port name differ between them.
struct PORT_IDENTITY {
    std::string id;
    const char* module;
    const char* portName;
    std::string caller = {};  // the module's own GetPortInfo, which refusals name; empty names this helper
};

void ReplyPortInfo(const PORT_IDENTITY& identity, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                   size_t* piSize);

}  // namespace Client
}  // namespace GenICam
