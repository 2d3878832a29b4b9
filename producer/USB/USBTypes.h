// Records and codes shared by the USB layer: the driver's I/O control codes, the request
// header layout and the standard and USB3 Vision descriptor records.
#pragma once

#include <cstdint>

namespace GenICam {
namespace USB {

// Lays the code out as Windows does: device type from bit 16, access in bits 14 and 15, function
// from bit 2 and transfer method in bits 0 and 1. U3V_IOCTL(2, 2) gives 0x22000A. The access bits
// stay zero, which asks for no particular access right on the handle. A function number of 4096 or
// more would spill into them.
constexpr uint32_t U3V_IOCTL(uint32_t function, uint32_t method) { return (0x22u << 16) | (function << 2) | method; }

constexpr uint32_t IOCTL_CONTROL_TRANSFER = U3V_IOCTL(1, 0);
// Method 2 passes the output buffer to the driver directly instead of through a system copy, which
// the codes with method 0 use.
constexpr uint32_t IOCTL_BULK_TRANSFER = U3V_IOCTL(2, 2);
constexpr uint32_t IOCTL_RESET_PIPE = U3V_IOCTL(4, 0);
constexpr uint32_t IOCTL_RECOVER_DEVICE = U3V_IOCTL(5, 0);
constexpr uint32_t IOCTL_ABORT_PIPE = U3V_IOCTL(6, 0);
constexpr uint32_t IOCTL_GET_CACHED_DESCRIPTOR = U3V_IOCTL(7, 0);
constexpr uint32_t IOCTL_SET_CACHED_USER_NAME = U3V_IOCTL(8, 0);

// _SINGLE_TRANSFER: the packed 69-byte header in front of every transfer request.
constexpr uint32_t SINGLE_TRANSFER_SIZE = 69;
// Byte offsets into the packed header. The setup packet fills bytes 0 to 7 and the timeout bytes 8
// to 11. Offsets such as 21, 25 and 29 are not multiples of four, so these fields cannot be
// assumed to be aligned.
constexpr uint32_t SINGLE_TRANSFER_SETUP = 0;
constexpr uint32_t SINGLE_TRANSFER_TIMEOUT = 8;
constexpr uint32_t SINGLE_TRANSFER_ENDPOINT = 12;
constexpr uint32_t SINGLE_TRANSFER_DATA_OFFSET = 21;
constexpr uint32_t SINGLE_TRANSFER_DATA_LENGTH = 25;
constexpr uint32_t SINGLE_TRANSFER_USER_BUFFER = 29;

constexpr uint32_t MAX_BUFFERED_REQUEST_SIZE = 16384;
constexpr uint32_t MAX_DIRECT_REQUEST_SIZE = 4194304;

// How long the driver's pipe, cache and control requests may take.
constexpr uint32_t DRIVER_REQUEST_WAIT_MS = 1050;

// In a descriptor request the type is the high byte of wValue and the index the low byte: string 3
// is sent as 0x03, 0x03 and the device descriptor as 0x00, 0x01.
constexpr uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
constexpr uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
constexpr uint8_t USB_STRING_DESCRIPTOR_TYPE = 3;
constexpr uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
constexpr uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
constexpr uint8_t USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE = 11;
constexpr uint8_t USB_SUPERSPEED_ENDPOINT_COMPANION_TYPE = 0x30;
constexpr uint8_t USB_VISION_DEVICE_INFO_DESCRIPTOR_TYPE = 0x24;

constexpr uint8_t USB_ENDPOINT_TYPE_BULK = 2;
// Bit 7 of an endpoint address gives the direction, so 0x81 and 0x01 are two different endpoints,
// both with the number 1.
constexpr uint8_t USB_ENDPOINT_DIRECTION_IN = 0x80;

constexpr uint8_t U3V_INTERFACE_CLASS = 0xEF;
constexpr uint8_t U3V_INTERFACE_SUBCLASS = 0x05;
// The three interfaces of a camera share class and subclass; the protocol alone tells them apart.
constexpr uint8_t U3V_PROTOCOL_CONTROL = 0;
constexpr uint8_t U3V_PROTOCOL_EVENT = 1;
constexpr uint8_t U3V_PROTOCOL_STREAM = 2;

#pragma pack(push, 1)
// Packing to one byte makes each record match the bytes on the bus. Without it the 9-byte
// configuration record would be padded to 10 and the 32-bit fields of the device info, which start
// at offset 3, would move. Multi-byte fields arrive little-endian and are used as stored.
struct USB_DEVICE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct _USB_CONFIGURATION_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    // Counts this descriptor and all that follow it in the configuration; it sizes the second
    // read.
    uint16_t wTotalLength;
    uint8_t bNumInterfaces;
    uint8_t bConfigurationValue;
    uint8_t iConfiguration;
    uint8_t bmAttributes;
    uint8_t MaxPower;
};

struct _USB_INTERFACE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bInterfaceNumber;
    uint8_t bAlternateSetting;
    uint8_t bNumEndpoints;
    uint8_t bInterfaceClass;
    uint8_t bInterfaceSubClass;
    uint8_t bInterfaceProtocol;
    uint8_t iInterface;
};

struct _USB_ENDPOINT_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};

struct _USB_VISION_DEVICE_INFO {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bDescriptorSubtype;
    uint32_t bGenCPVersion;
    uint32_t bU3VVersion;
    uint8_t iDeviceGUID;
    uint8_t iVendorName;
    uint8_t iModelName;
    uint8_t iFamilyName;
    uint8_t iDeviceVersion;
    uint8_t iManufacturerInfo;
    uint8_t iSerialNumber;
    uint8_t iUserDefinedName;
    uint8_t bmSpeedSupport;
};
#pragma pack(pop)

// Records are filled by copying raw bytes, so a changed size would shift fields or overrun a copy;
// the build stops instead.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "device descriptor layout");
static_assert(sizeof(_USB_CONFIGURATION_DESCRIPTOR) == 9, "configuration descriptor layout");
static_assert(sizeof(_USB_INTERFACE_DESCRIPTOR) == 9, "interface descriptor layout");
static_assert(sizeof(_USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor layout");
static_assert(sizeof(_USB_VISION_DEVICE_INFO) == 20, "device info descriptor layout");

// Bits of bmSpeedSupport; a camera offering both speeds reports 0x0C.
constexpr uint8_t U3V_SPEED_HIGH = 0x04;
constexpr uint8_t U3V_SPEED_SUPER = 0x08;

}  // namespace USB
}  // namespace GenICam
