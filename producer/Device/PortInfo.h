// The port-information answers shared by the interface, device and camera ports: only the
// identifier, module kind and port name differ between them.
#pragma once

#include <cstddef>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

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
