// The two IP commands: the vendor FORCEIP_EX_CMD with its acknowledge, and FORCEIP_CMD.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

constexpr uint16_t FORCEIP_CMD = 0x0004;
constexpr uint16_t FORCEIP_EX_CMD = 0x9000;
constexpr uint16_t FORCEIP_EX_ACK = 0x9001;
constexpr uint16_t GEV_STATUS_INVALID_PARAMETER = 0x8002;
constexpr uint32_t FORCEIP_EX_CMD_SIZE = 84;
constexpr uint32_t FORCEIP_CMD_SIZE = 64;
constexpr uint32_t FORCEIP_EX_ACK_SIZE = 8;

// IP configuration bits: 1 persistent IP, 2 DHCP, 4 link-local.
using IP_CONFIG_MODE = uint32_t;
constexpr IP_CONFIG_MODE IP_CONFIG_STATIC = 5;
constexpr IP_CONFIG_MODE IP_CONFIG_DHCP = 6;
constexpr IP_CONFIG_MODE IP_CONFIG_LLA = 4;

struct FORCEIP_EX_PARAMS {
    const uint8_t* Mac;
    IP_CONFIG_MODE Mode;
    uint32_t IP, Mask, Gateway;
    std::string UserName;  // 8-bit bytes, at most 16 are sent
};

// The monotonic millisecond clock modulo 65535, with 1 in place of 0 (no GVCP request has id 0).
uint16_t IPCommandRequestId(uint64_t tickMs);
void BuildForceIpExCmd(uint8_t (&packet)[FORCEIP_EX_CMD_SIZE], const FORCEIP_EX_PARAMS& params, uint16_t requestId);
// The all-zero FORCEIP: the camera starts its IP configuration cycle again.
void BuildForceIpCmd(uint8_t (&packet)[FORCEIP_CMD_SIZE], const uint8_t* mac, uint16_t requestId);

}  // namespace Client
}  // namespace GenICam
