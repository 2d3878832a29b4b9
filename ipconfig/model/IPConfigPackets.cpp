/*
 * Builds both command packets at fixed byte offsets. Each builder zeroes the packet before
 * writing, so the bytes it never touches go out as zero, and takes the payload length as packet
 * size less GVCP header.
 */
#include "IPConfigPackets.h"

#include <algorithm>
#include <cstring>

#include "GvcpWire.h"

namespace GenICam {
namespace Client {

uint16_t IPCommandRequestId(uint64_t tickMs) {
    // A tick of 65535 or 131070 leaves remainder 0 and gives id 1.
    const uint16_t id = uint16_t(tickMs % 65535);
    return id == 0 ? 1 : id;
}

void BuildForceIpExCmd(uint8_t (&packet)[FORCEIP_EX_CMD_SIZE], const FORCEIP_EX_PARAMS& params, uint16_t requestId) {
    std::memset(packet, 0, sizeof(packet));
    WriteCmdHeader(packet, {GVCP_FLAG_ACK_REQUIRED, FORCEIP_EX_CMD, FORCEIP_EX_CMD_SIZE - GVCP_HEADER_SIZE, requestId});
    std::memcpy(packet + 10, params.Mac, 6);
    WriteBE32(packet + 16, params.Mode);
    WriteBE32(packet + 32, params.IP);
    WriteBE32(packet + 48, params.Mask);
    WriteBE32(packet + 64, params.Gateway);
    // The name field runs from byte 68 to 84, the packet's end.
    std::memcpy(packet + 68, params.UserName.data(), std::min<size_t>(params.UserName.size(), 16));
}

void BuildForceIpCmd(uint8_t (&packet)[FORCEIP_CMD_SIZE], const uint8_t* mac, uint16_t requestId) {
    std::memset(packet, 0, sizeof(packet));
    WriteCmdHeader(packet, {GVCP_FLAG_ACK_REQUIRED, FORCEIP_CMD, FORCEIP_CMD_SIZE - GVCP_HEADER_SIZE, requestId});
    std::memcpy(packet + 10, mac, 6);
}

}  // namespace Client
}  // namespace GenICam
