// The GigE Vision side of simulated cameras: GVCP on UDP port 3956, the message channel,
// the GVSP stream, heartbeat, FORCEIP and the vendor IP command, over the shared camera
// model. Tests start cameras in-process through this header; zvgigesim is a program over it.
//
// A camera binds only to addresses of the interface it is given (its own address and, off
// loopback, the interface's broadcast addresses). Addresses cross this interface in host order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvSim {

constexpr uint16_t GVCP_PORT = 3956;

// Bootstrap registers the simulated camera answers (big-endian on the wire).
namespace GevReg {
constexpr uint32_t VERSION = 0x0000;
constexpr uint32_t DEVICE_MODE = 0x0004;
constexpr uint32_t MAC_HIGH = 0x0008;
constexpr uint32_t MAC_LOW = 0x000C;
constexpr uint32_t IP_CONFIG_OPTIONS = 0x0010;
constexpr uint32_t IP_CONFIG_CURRENT = 0x0014;
constexpr uint32_t CURRENT_IP = 0x0024;
constexpr uint32_t CURRENT_MASK = 0x0034;
constexpr uint32_t CURRENT_GATEWAY = 0x0044;
constexpr uint32_t MANUFACTURER_NAME = 0x0048;  // 32 bytes
constexpr uint32_t MODEL_NAME = 0x0068;         // 32 bytes
constexpr uint32_t DEVICE_VERSION = 0x0088;     // 32 bytes
constexpr uint32_t MANUFACTURER_INFO = 0x00A8;  // 48 bytes
constexpr uint32_t SERIAL_NUMBER = 0x00D8;      // 16 bytes
constexpr uint32_t USER_DEFINED_NAME = 0x00E8;  // 16 bytes, writable
constexpr uint32_t FIRST_URL = 0x0200;          // 512 bytes
constexpr uint32_t SECOND_URL = 0x0400;         // 512 bytes
constexpr uint32_t NUMBER_OF_INTERFACES = 0x0600;
constexpr uint32_t PERSISTENT_IP = 0x064C;
constexpr uint32_t PERSISTENT_MASK = 0x065C;
constexpr uint32_t PERSISTENT_GATEWAY = 0x066C;
constexpr uint32_t LINK_SPEED = 0x0670;         // Mbit/s
constexpr uint32_t MESSAGE_CHANNELS = 0x0900;
constexpr uint32_t STREAM_CHANNELS = 0x0904;
constexpr uint32_t GVCP_CAPABILITY = 0x0934;
constexpr uint32_t HEARTBEAT_TIMEOUT = 0x0938;  // ms
constexpr uint32_t TIMESTAMP_FREQUENCY_HIGH = 0x093C;
constexpr uint32_t TIMESTAMP_FREQUENCY_LOW = 0x0940;  // 1 GHz: ticks are nanoseconds
constexpr uint32_t TIMESTAMP_CONTROL = 0x0944;
constexpr uint32_t TIMESTAMP_VALUE_HIGH = 0x0948;
constexpr uint32_t TIMESTAMP_VALUE_LOW = 0x094C;
constexpr uint32_t CCP = 0x0A00;
constexpr uint32_t MCP = 0x0B00;
constexpr uint32_t MCDA = 0x0B10;
constexpr uint32_t MCTT = 0x0B14;  // ms
constexpr uint32_t MCRC = 0x0B18;
constexpr uint32_t SCP0 = 0x0D00;
constexpr uint32_t SCPS0 = 0x0D04;
constexpr uint32_t SCPS_DO_NOT_FRAGMENT = 0x40000000;  // set at power-up, as on most cameras
constexpr uint32_t SCPD0 = 0x0D08;  // timestamp ticks between packets
constexpr uint32_t SCDA0 = 0x0D18;
// Channel n's SCPn, SCPSn, SCPDn and SCDAn lie at channel 0's address + n x the stride.
constexpr uint32_t STREAM_CHANNEL_STRIDE = 0x40;
constexpr uint32_t MAX_STREAM_CHANNELS = 4;
// Vendor registers: the look-up-table description words, the 8-bit look-up table of 512
// entries and the 3x3 colour-correction matrix (nine big-endian i32), both writable.
constexpr uint32_t LUT_INFO_B00C = 0xB00C;
constexpr uint32_t LUT_INFO_B010 = 0xB010;
constexpr uint32_t LUT = 0xD040;           // 512 bytes
constexpr uint32_t LUT_SIZE = 512;
constexpr uint32_t COLOR_MATRIX = 0xD440;  // 36 bytes
constexpr uint32_t COLOR_MATRIX_SIZE = 36;
// Firmware upgrade: application switch (0 upgrade application, 1 normal), erase start, and the
// control word (or its alternate) that must be 1 while the flash window is written.
constexpr uint32_t UPGRADE_CONTROL_ALTERNATE = 0xE000;
constexpr uint32_t UPGRADE_CONTROL = 0xF000;
constexpr uint32_t UPGRADE_ERASE = 0xF004;
constexpr uint32_t UPGRADE_MODE = 0xF014;
constexpr uint32_t FLASH = 0x00800000;
constexpr uint32_t FLASH_SIZE = 0x20000;
constexpr uint32_t BOOTSTRAP_END = 0x10000;
constexpr uint32_t DESCRIPTION = 0x00200000;  // the description file the first URL names
}  // namespace GevReg

// IP configuration bits of IP_CONFIG_OPTIONS / IP_CONFIG_CURRENT.
enum GEV_IP_CONFIG : uint32_t {
    GEV_IP_PERSISTENT = 0x1,
    GEV_IP_DHCP = 0x2,
    GEV_IP_LLA = 0x4,
};

// Simulated GigE cameras have serials of their own, GESIM0001, GESIM0002, ...: a camera opened
// by serial is never mistaken for a simulated USB3 Vision (SIM...) or USB2 (U2SIM...) one.
ZV_SIM_API std::string GigESerial(size_t number);
// The serial of a camera numbered by none: GESIM and the low 24 bits of its address in hex, as its
// MAC has them, so that cameras of two processes on one network (which have addresses of their
// own) never share one.
ZV_SIM_API std::string GigEAddressSerial(uint32_t address);

constexpr uint32_t GIGE_LINK_1G = 1000;
constexpr uint32_t GIGE_LINK_10G = 10000;
constexpr uint32_t GIGE_UNPACED = 0;

struct GIGE_CAMERA_CONFIG {
    CAMERA_IDENTITY Identity = [] {
        CAMERA_IDENTITY identity;
        identity.SerialNumber = GigESerial(1);
        return identity;
    }();
    // The interface that holds the address. In a network namespace of its own the camera
    // adds a missing address itself; in the machine's own namespace it must be there already
    // (loopback: any 127.x.y.z).
    std::string Interface = "lo";
    uint32_t Address = 0x7F000001;
    uint32_t SubnetMask = 0xFF000000;
    uint32_t Gateway = 0;
    uint16_t GvcpPort = GVCP_PORT;  // 0: a free port (in-process tests running side by side)
    uint8_t Mac[6] = {};            // all zero: 02-5A-56 and the low three bytes of the address
    uint32_t IpConfiguration = GEV_IP_PERSISTENT | GEV_IP_LLA;  // current IP configuration bits
    // Stream channels (1 to GevReg::MAX_STREAM_CHANNELS); each open channel gets every frame.
    uint32_t StreamChannels = 1;
    // The link the stream is paced to, in Mbit/s (GIGE_LINK_1G, GIGE_LINK_10G); GIGE_UNPACED: as
    // fast as the host sends, for benchmarks. GevSCPD applies in every case.
    uint32_t LinkSpeedMbps = GIGE_LINK_1G;
};

// Faults applied to the next answers of the control port, one answer each.
enum class ANSWER_FAULT {
    Drop,       // no answer
    Delay,      // answered after `value` ms; later answers are not held back
    ForeignId,  // the ack id is the request id + 1
    WrongCode,  // the answer code is the expected one + 2
    Short,      // only the first `value` bytes
    Oversized,  // padded with zeros to `value` bytes
    Status,     // the answer carries the status `value`
    StatusFirst,  // a copy with the status `value` goes out just before the answer
};

// One accepted register or memory write, in arrival order.
struct REGISTER_WRITE {
    uint32_t Address;
    uint32_t Size;
    uint32_t Value;  // the first four bytes, big-endian
    bool operator==(const REGISTER_WRITE& other) const {
        return Address == other.Address && Size == other.Size && Value == other.Value;
    }
};

enum class EVENT_MESSAGE {
    Event,      // EVENT_CMD, several 16-byte items per message when several are queued
    EventData,  // EVENTDATA_CMD, one event and its data per message
};

class CGigESimCameraImpl;

class ZV_SIM_API CGigESimCamera {
public:
    // Binds and starts serving; throws std::runtime_error (with the reason) when the address
    // is not on the interface and cannot be added, or a socket cannot be bound.
    explicit CGigESimCamera(const GIGE_CAMERA_CONFIG& config);
    ~CGigESimCamera();
    CGigESimCamera(const CGigESimCamera&) = delete;
    CGigESimCamera& operator=(const CGigESimCamera&) = delete;

    CSimCamera& Camera();
    uint32_t Address() const;
    uint32_t SubnetMask() const;
    uint16_t GvcpPort() const;
    std::string MacText() const;  // "02-5A-56-..." upper case

    // ---- faults ----
    void FaultAnswers(ANSWER_FAULT fault, uint32_t count = 1, uint32_t value = 0);
    // The next `count` accesses covering the address answer with the status.
    void FailAddress(uint32_t address, uint16_t status, uint32_t count = 1, FAULT_ACCESS kind = FAULT_ACCESS::Any);
    void SetSilent(bool silent);  // no answer at all, also to discovery, until switched back
    void ResetControl();          // CCP 0, no controller
    // Off: the controller keeps control however long it stays silent.
    void SetHeartbeatExpiry(bool enabled);
    // The number of message channels the camera reports (1 unless set; 0: no camera events).
    void SetMessageChannels(uint32_t count);
    // A write to UPGRADE_MODE makes the camera silent for this long (300 ms by default); it comes
    // back with CCP 0, as a restarted application does, optionally at another address (0: the
    // same) and with another current IP configuration word (0: the same).
    void SetRestart(uint32_t ms, uint32_t address = 0, uint32_t mask = 0, uint32_t ipConfiguration = 0);
    // Another host holds control (CCP 2) or exclusive access (CCP 1).
    void GiveControl(uint32_t hostAddress, uint16_t hostPort, uint32_t privilege = 2);
    // Moves the camera to another address as FORCEIP does.
    void ChangeAddress(uint32_t address, uint32_t mask, uint32_t gateway = 0);
    void SetStreamLoss(double ratio);  // payload packets lost on first sending, 0..1
    // Packet ids lost on first sending of the next block.
    void DropStreamPackets(const std::vector<uint32_t>& packetIds);
    void IgnoreResends(bool ignore);
    // The link the stream is paced to, as GIGE_CAMERA_CONFIG::LinkSpeedMbps.
    void SetLinkSpeed(uint32_t mbps);
    void SetEventMessage(EVENT_MESSAGE kind);
    void ClearFaults();

    // ---- observation ----
    uint32_t ControlPrivilege() const;  // CCP
    std::vector<REGISTER_WRITE> WriteLog() const;
    void ClearWriteLog();
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t size) const;
    uint32_t HeartbeatExpiries() const;
    uint32_t CommandCount() const;      // GVCP commands received, discovery included
    uint32_t CommandCount(uint16_t code) const;  // those with this command code
    uint16_t LastRequestId() const;
    uint32_t ResendRequests() const;
    uint32_t PacketsResent() const;
    uint32_t EventMessagesSent() const;  // resends included
    uint32_t EventAcknowledges() const;

private:
    std::unique_ptr<CGigESimCameraImpl> m_impl;
};

// `count` cameras on consecutive addresses from `firstAddress`, on GVCP_PORT, serials
// GESIM0001, GESIM0002, ... (numbered from `firstSerial`; 0: each its GigEAddressSerial).
ZV_SIM_API std::vector<std::unique_ptr<CGigESimCamera>> StartGigECameras(const std::string& interface,
                                                                         uint32_t firstAddress, uint32_t mask,
                                                                         size_t count, size_t firstSerial = 1,
                                                                         uint32_t streamChannels = 1);

// The GigE description file every simulated GigE camera serves.
ZV_SIM_API std::string GigEDescriptionXml();
ZV_SIM_API const char* GigEDescriptionFileName();

// True when the calling thread is in a network namespace other than the machine's own.
ZV_SIM_API bool InOwnNetworkNamespace();

}  // namespace ZvSim
