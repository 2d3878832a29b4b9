// What the producers report about their modules, as copies the objects hand out. Every filled
// member has its own validity flag: true only when the producer answered for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TL_MODULE_INFO {
    std::string Vendor;
    std::string Model;
    std::string Version;
    std::string TLType;
    std::string Name;
    std::string PathName;
    std::string DisplayName;
    std::string Reserved[2];
    bool VendorValid = false;
    bool ModelValid = false;
    bool VersionValid = false;
    bool TLTypeValid = false;
    bool NameValid = false;
    bool PathNameValid = false;
    bool DisplayNameValid = false;
    bool ReservedValid[2] = {};
};

class SPECIAL_INFO {
public:
    virtual ~SPECIAL_INFO() = default;
};

class COMMON_INFO {
public:
    virtual ~COMMON_INFO() = default;
};

struct INTERFACE_MODULE_INFO {
    std::string ID;
    std::string DisplayName;
    std::string TLType;
    std::string Reserved[2];
    // Set only while the transport layer's interface-list update runs; never owned.
    SPECIAL_INFO* Special = nullptr;
    uint64_t ReservedNumbers[3] = {};
    bool IDValid = false;
    bool DisplayNameValid = false;
    bool TLTypeValid = false;
    bool ReservedValid[6] = {};
};

class COMMON_DEVICE_INFO;

struct DEVICE_MODULE_INFO {
    std::string ID;
    std::string Vendor;
    std::string Model;
    std::string TLType;
    std::string DisplayName;
    int32_t AccessStatus = 0;
    // Set only while the interface's device-list update runs; never owned.
    COMMON_DEVICE_INFO* Common = nullptr;
    SPECIAL_INFO* Special = nullptr;
    uint32_t ReservedNumbers[3] = {};
    bool IDValid = false;
    bool VendorValid = false;
    bool ModelValid = false;
    bool TLTypeValid = false;
    bool DisplayNameValid = false;
    bool AccessStatusValid = false;
    bool ReservedValid[3] = {};
};

// A port as the port itself answers: its ID and its name.
struct PORT_MODULE_INFO {
    std::string ID;
    std::string PortName;
    bool IDValid = false;
    bool PortNameValid = false;
};

struct DATASTREAM_MODULE_INFO {
    std::string ID;
    size_t PayloadSize = 0;
    size_t NumChunksMax = 0;
    size_t BufAnnounceMin = 0;
    size_t BufAlignment = 0;
    bool IDValid = false;
    bool PayloadSizeValid = false;
    bool NumChunksMaxValid = false;
    bool BufAnnounceMinValid = false;
    bool BufAlignmentValid = false;
};

class COMMON_INTERFACE_INFO : public COMMON_INFO {
public:
    std::string InterfaceDescription;
    std::string Reserved[3];
    bool InterfaceDescriptionValid = false;
    bool ReservedValid[3] = {};
};

class COMMON_DEVICE_INFO : public COMMON_INFO {
public:
    std::string DeviceSerialNumber;
    std::string DeviceVersion;
    std::string DeviceUserID;
    std::string Reserved[3];
    bool DeviceSerialNumberValid = false;
    bool DeviceVersionValid = false;
    bool DeviceUserIDValid = false;
    bool ReservedValid[3] = {};
};

class IFeatureControl;

// Numbers are the features' values unchanged: IPv4 first octet in bits 31-24, MAC first byte in bits 47-40.
class GEV_TL_INFO : public SPECIAL_INFO {
public:
    GEV_TL_INFO() = default;
    // Reads the transport layer's own features; never throws.
    explicit GEV_TL_INFO(IFeatureControl& control);
    uint64_t GevVersionMajor = 0;
    uint64_t GevVersionMinor = 0;
    bool GevVersionMajorValid = false;
    bool GevVersionMinorValid = false;
};

class GEV_IF_INFO : public SPECIAL_INFO {
public:
    GEV_IF_INFO() = default;
    // Reads the interface's own features; never throws.
    explicit GEV_IF_INFO(IFeatureControl& control);
    uint64_t MAC = 0;
    uint64_t IP = 0;
    uint64_t SubnetMask = 0;
    uint64_t Gateway = 0;
    bool MACValid = false;
    bool IPValid = false;
    bool SubnetMaskValid = false;
    bool GatewayValid = false;
};

class GEV_DEV_INFO : public SPECIAL_INFO {
public:
    uint64_t IP = 0;
    uint64_t SubnetMask = 0;
    uint64_t MAC = 0;
    uint64_t Gateway = 0;
    bool IPValid = false;
    bool SubnetMaskValid = false;
    bool MACValid = false;
    bool GatewayValid = false;
};

// One filled buffer as the producer describes it, plus the image size of the start it belongs
// to. A plain value: the memory at Base is lent only for the call that receives the record.
struct BUFFER_MODULE_INFO {
    size_t BufferSize = 0;
    size_t SizeFilled = 0;
    size_t Width = 0;
    size_t Height = 0;
    size_t XOffset = 0;
    size_t YOffset = 0;
    size_t XPadding = 0;
    size_t YPadding = 0;
    size_t ImageOffset = 0;
    size_t PayloadType = 0;
    // The payload size of the start; valid whenever the record comes from a stream.
    size_t ImageSize = 0;
    uint64_t TimeStamp = 0;
    uint64_t FrameID = 0;
    uint64_t PixelFormat = 0;
    uint64_t PixelFormatNamespace = 0;
    bool IsIncomplete = false;
    void* Base = nullptr;
    void* UserPointer = nullptr;
    bool BufferSizeValid = false;
    bool SizeFilledValid = false;
    bool WidthValid = false;
    bool HeightValid = false;
    bool XOffsetValid = false;
    bool YOffsetValid = false;
    bool XPaddingValid = false;
    bool YPaddingValid = false;
    bool ImageOffsetValid = false;
    bool PayloadTypeValid = false;
    bool TimeStampValid = false;
    bool FrameIDValid = false;
    bool PixelFormatValid = false;
    bool PixelFormatNamespaceValid = false;
    bool IsIncompleteValid = false;
    bool BaseValid = false;
    bool UserPointerValid = false;
};
