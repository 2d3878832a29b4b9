// The USB3 Vision side of simulated cameras: USB descriptors, the control, event and
// streaming endpoints, the bootstrap registers, and the control API through which tests
// and the driver stand-in reach the same devices inside one process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvSim {

// Windows system error codes a simulated USB request completes with.
enum U3V_USB_STATUS : uint32_t {
    USB_OK = 0,
    USB_STALL = 31,              // ERROR_GEN_FAILURE: endpoint halted or request refused
    USB_INVALID_REQUEST = 87,    // ERROR_INVALID_PARAMETER
    USB_TIMEOUT = 121,           // ERROR_SEM_TIMEOUT: the request's time-out ran out
    USB_ABORTED = 995,           // ERROR_OPERATION_ABORTED
    USB_NOT_CONNECTED = 1167,    // ERROR_DEVICE_NOT_CONNECTED
    USB_NO_MEMORY = 1450,        // ERROR_NO_SYSTEM_RESOURCES: the host's transfer memory is used up
};

// What a SuperSpeed link carries at most, and so the simulated camera's stream unless
// ZV_SIM_U3V_LINK=unpaced. 5 Gb/s of 8b/10b symbols are 500,000,000 bytes/s, of which skip ordered
// sets take 2 in every 356. On the camera's side of the link each data packet of up to 1024 bytes
// costs 48 more: its header packet with framing (20), the payload's framing and CRC-32 (12), and
// the two link commands that answer the host's acknowledgement (16). The host takes a burst of at
// most 16 packets, then its controller needs about 6 us to ask for the next. That leaves about
// 404,000,000 bytes/s of data in long transfers: 96 frames/s of 2048x2048 Mono8.
constexpr double U3V_LINK_SYMBOL_BYTES_PER_SECOND = 500e6 * 354 / 356;
constexpr uint32_t U3V_LINK_PACKET_SIZE = 1024;
constexpr uint32_t U3V_LINK_PACKET_OVERHEAD = 48;
constexpr uint32_t U3V_LINK_BURST_PACKETS = 16;
constexpr double U3V_LINK_BURST_GAP_SECONDS = 6e-6;

// How long the link is busy with one transfer of this many bytes; an empty one still takes a packet.
constexpr double U3VLinkSeconds(uint64_t bytes) {
    const uint64_t packets = bytes == 0 ? 1 : (bytes + U3V_LINK_PACKET_SIZE - 1) / U3V_LINK_PACKET_SIZE;
    const uint64_t bursts = (packets + U3V_LINK_BURST_PACKETS - 1) / U3V_LINK_BURST_PACKETS;
    return static_cast<double>(bytes + packets * U3V_LINK_PACKET_OVERHEAD) / U3V_LINK_SYMBOL_BYTES_PER_SECOND +
           static_cast<double>(bursts) * U3V_LINK_BURST_GAP_SECONDS;
}

// Endpoint addresses of the simulated device.
enum U3V_ENDPOINT : uint8_t {
    EP_CONTROL_OUT = 0x01,
    EP_CONTROL_IN = 0x81,
    EP_EVENT_IN = 0x82,
    EP_STREAM_IN = 0x83,
};

// Register map of the device side; addresses in the camera's register space.
namespace U3VReg {
constexpr uint64_t ABRM_USER_DEFINED_NAME = 0x0184;
constexpr uint64_t ABRM_MAX_RESPONSE_TIME = 0x01CC;
constexpr uint64_t ABRM_MANIFEST_TABLE = 0x01D0;
constexpr uint64_t ABRM_SBRM_ADDRESS = 0x01D8;
constexpr uint64_t SBRM = 0x10000;
constexpr uint64_t SIRM = 0x20000;
constexpr uint64_t EIRM = 0x21000;
constexpr uint64_t MANIFEST_TABLE = 0x34000;
constexpr uint64_t DESCRIPTION_FILE = 0x1000000;
constexpr uint64_t VENDOR_BLOCK = 0x800000;
constexpr uint64_t VENDOR_INIT = 0x800004;
constexpr uint64_t VENDOR_COLOR_CORRECTION = 0x800058;
constexpr uint64_t UPGRADE_CONTROL = 0xC00004;
constexpr uint64_t UPGRADE_ERASE = 0xC00008;
constexpr uint64_t UPGRADE_MODE = 0xC0000C;
}  // namespace U3VReg

// Device statuses of the control protocol the device side answers with.
enum U3V_DEVICE_STATUS : uint16_t {
    U3V_STATUS_INVALID_PARAMETER = 0x8002,
    U3V_STATUS_INVALID_ADDRESS = 0x8003,
    U3V_STATUS_WRITE_PROTECT = 0x8004,
    U3V_STATUS_STREAM_ENDPOINT_HALTED = 0xA002,
    U3V_STATUS_EVENT_ENDPOINT_HALTED = 0xA005,
    U3V_STATUS_DATA_OVERRUN = 0xA101,
};

// What the bootstrap registers report; tests may make them hostile.
struct U3V_BOOTSTRAP {
    // The device side runs on the host's processors: on a busy host it was seen to take 520 ms
    // to take up a command, so it promises no less than a second.
    uint32_t MaxDeviceResponseTimeMs = 1000;
    uint64_t SbrmAddress = U3VReg::SBRM;
    uint64_t ManifestTableAddress = U3VReg::MANIFEST_TABLE;
    uint64_t U3vcpCapability = 0x2;  // bit 1: event interface present
    uint32_t MaxCommandTransferLength = 1024;
    uint32_t MaxAcknowledgeTransferLength = 1024;
    uint32_t NumStreamChannels = 1;
    uint64_t SirmAddress = U3VReg::SIRM;
    uint64_t EirmAddress = U3VReg::EIRM;
    uint32_t MaxEventTransferLength = 1024;
    uint32_t StreamAlignmentExponent = 10;  // SI info bits 24..31
    uint32_t InitRegister = 0xFFFFFFFF;     // vendor request 0xB0
};

// USB identity of the device; tests may make it look like another class of device.
struct U3V_USB_IDENTITY {
    uint16_t BcdUSB = 0x0300;
    uint8_t DeviceClass = 0xEF;
    uint8_t DeviceSubClass = 0x02;
    uint8_t DeviceProtocol = 0x01;
    uint8_t NumConfigurations = 1;
    uint8_t SpeedSupport = 0x0C;  // high speed and SuperSpeed
};

enum class TRANSFER_FAULT {
    IoError,  // completes at once with USB_STALL and no data
    Timeout,  // receives nothing; ends by its time-out or an abort
};

// Where the camera hangs in the USB tree: host controller index, then the port on the
// root hub and on each external hub below it.
struct U3V_LOCATION {
    uint32_t Controller = 0;
    std::vector<uint8_t> Ports;
};

// A host controller of the simulated USB tree.
struct U3V_HOST_CONTROLLER {
    std::string DriverKey;
    std::string Description;
    std::string HardwareId;
    std::string DevicePath;
    bool Openable = true;
};

class CU3VSimDeviceImpl;

// Completion of one bulk request: status (U3V_USB_STATUS) and the bytes moved.
using BULK_COMPLETION = std::function<void(uint32_t status, uint32_t bytes)>;
using ACK_FILTER = std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>& acknowledge)>;

class ZV_SIM_API CU3VSimDevice {
public:
    explicit CU3VSimDevice(const CAMERA_IDENTITY& identity);
    ~CU3VSimDevice();
    CU3VSimDevice(const CU3VSimDevice&) = delete;
    CU3VSimDevice& operator=(const CU3VSimDevice&) = delete;

    CSimCamera& Camera();
    std::string DevicePath() const;
    std::string DriverKey() const;
    U3V_LOCATION Location() const;
    void SetLocation(const U3V_LOCATION& location);

    // ---- USB side, as the driver stand-in drives it ----
    bool IsConnected() const;
    // Changes whenever the device re-enumerates (replug, restart after an upgrade).
    uint32_t Generation() const;
    // A control transfer on endpoint 0; data is the data stage in either direction.
    uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t* transferred);
    // Queues a bulk request; the completion runs exactly once, possibly before this returns.
    // A time-out of 0 or 0xFFFFFFFF waits without limit. The owner tags requests for CancelOwner.
    void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                    BULK_COMPLETION completion);
    uint32_t AbortPipe(uint8_t endpoint);
    uint32_t ResetPipe(uint8_t endpoint);
    void CancelOwner(const void* owner);
    uint32_t Recover();

    // ---- test control ----
    U3V_BOOTSTRAP Bootstrap() const;
    void SetBootstrap(const U3V_BOOTSTRAP& bootstrap);
    U3V_USB_IDENTITY UsbIdentity() const;
    void SetUsbIdentity(const U3V_USB_IDENTITY& identity);
    // The next `count` reads or writes of this register range answer with the status.
    void FailAccess(uint64_t address, uint16_t status, uint32_t count = 1, FAULT_ACCESS kind = FAULT_ACCESS::Any);
    // Accesses of this address take this long; the device answers PENDING_ACK first, asking
    // for the given time-out (0: the delay plus 100 ms).
    void DelayAccess(uint64_t address, uint32_t milliseconds, uint16_t pendingTimeoutMs = 0);
    // Every acknowledge the device is about to send passes through the filter, which gives the
    // packets sent in its place: none (lost), a changed one, or extra ones. Null removes it.
    void SetAcknowledgeFilter(ACK_FILTER filter);
    // Queues raw bytes on the event endpoint, as if the device had sent them.
    void InjectEventPacket(const std::vector<uint8_t>& packet);
    // Every command gets a PENDING_ACK before its answer.
    void SetAlwaysPending(bool pending);
    // The request with this number on the endpoint, counted from now (0 = the next), fails.
    void FailTransfer(uint8_t endpoint, uint32_t transferIndex, TRANSFER_FAULT fault);
    void DropLeaders(uint32_t count);
    // While held, aborts leave the stream endpoint's requests outstanding, as a driver that
    // never gives them back.
    void HoldStreamRequests(bool hold);
    void FailStringDescriptors(uint32_t count);
    void StallHaltRequests(bool stall);
    void Unplug();
    void Replug();
    // Time an upgrade restart keeps the device off the bus.
    void SetRestartDelay(uint32_t milliseconds);
    void ClearFaults();

    // ---- observation ----
    uint32_t RecoverCount() const;
    uint16_t LastRequestId() const;
    uint32_t CommandCount() const;
    bool IsHalted(uint8_t endpoint) const;
    // The flash image kept across restarts; erase commands clear 1024-byte blocks to 0xFF.
    std::vector<uint8_t> Flash(uint64_t address, uint32_t size) const;
    // The address of every erase command since the camera was made.
    std::vector<uint64_t> FlashErases() const;

private:
    std::unique_ptr<CU3VSimDeviceImpl> m_impl;
};

// ---- the process-wide set of simulated USB3 Vision cameras ----
// On first use it holds ZV_SIM_U3V cameras (serials SIM0001, SIM0002, ...) on root ports 1..N.
ZV_SIM_API size_t U3VCameraCount();
ZV_SIM_API std::shared_ptr<CU3VSimDevice> U3VCamera(size_t index);
ZV_SIM_API std::shared_ptr<CU3VSimDevice> U3VAddCamera(const CAMERA_IDENTITY& identity);
ZV_SIM_API void U3VRemoveCamera(const std::shared_ptr<CU3VSimDevice>& camera);
ZV_SIM_API void U3VRemoveAllCameras();
// Cameras in the order the driver lists them.
ZV_SIM_API std::vector<std::shared_ptr<CU3VSimDevice>> U3VCameras();
ZV_SIM_API std::shared_ptr<CU3VSimDevice> U3VFindCamera(const std::string& devicePath);
ZV_SIM_API std::vector<U3V_HOST_CONTROLLER> U3VHostControllers();
ZV_SIM_API void U3VSetHostControllers(const std::vector<U3V_HOST_CONTROLLER>& controllers);
// The device-interface class of the USB3 Vision driver, in the form paths carry it.
ZV_SIM_API const char* U3VDriverClassGuid();

}  // namespace ZvSim
