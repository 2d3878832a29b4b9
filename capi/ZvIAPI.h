/* Zorvin camera access library: the C interface that customer programs link against.
 *
 * Every function returns a ZV_STATUS; on failure the calling thread's last error
 * (ZVGetLastError) holds the status and a text.  A call that succeeds may leave a hint
 * there too, a producer's code and text: ZVSetInt of GevSCPSPacketSize larger than the
 * MTU of the host adapter succeeds and leaves -1019 and a text that says "The packet
 * size 9000 is larger than the MTU 1500 of the host adapter", since such packets arrive
 * only as IP fragments, or never.  The calls that write to the camera (ZVSet..., ZVSendCommand,
 * ZVImportConfigFile, ZVWriteRemoteDevicePort, ZVSetDevicePersistentIpAddress) begin with the
 * last error cleared to 0 "{0}{No error occurred}": after their success it holds their own hint
 * or nothing.  Other calls that succeed leave it as it was.  Variable-sized results follow one
 * protocol: a NULL data pointer asks for the size in bytes; too small a size gives
 * ZV_STATUS_NEED_MORE_BUFFER.
 *
 * Fixed-size text fields in the records below are always zero-terminated: a longer
 * text is cut so that its last byte stays zero.
 *
 * IPv4 texts are dotted decimal, first octet = most significant byte of the number
 * (0xC0A8000A is "192.168.0.10").
 */
#ifndef ZVIAPI_H
#define ZVIAPI_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define ZV_API __attribute__((visibility("default")))
#else
#define ZV_API
#endif

/* Compile-time check usable from C99, C11, C++98 and later C++. */
#define ZV_CONCAT_(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_(a, b)
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99 and C++98: a negative array size fails; the name must differ from every other check
 * in the same translation unit, including checks in other headers on the same line. */
#if defined(__COUNTER__)
#define ZV_STATIC_ASSERT_NAME_ ZV_CONCAT(zv_static_assert_, __COUNTER__)
#else
#define ZV_STATIC_ASSERT_NAME_ ZV_CONCAT(zv_static_assert_line_, __LINE__)
#endif
#define ZV_STATIC_ASSERT(cond, msg) typedef char ZV_STATIC_ASSERT_NAME_[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- status */

typedef int32_t ZV_STATUS;

/* Any status other than ZV_STATUS_SUCCESS is a failure: test for != 0, never for < 0.
 * Besides the codes below, any function may pass on a producer's own GenTL code
 * (-1001 to -1022, or a producer-specific negative code such as -10000), and a camera's own
 * status code as the positive number the camera sent (for example 0x8003 = 32771), from USB3
 * Vision, USB2 and GigE cameras alike. */
enum ZV_STATUS_CODE {
    ZV_STATUS_SUCCESS = 0,
    ZV_STATUS_ERROR = -1,
    ZV_STATUS_NOT_FOUND_TL = -2,
    ZV_STATUS_NOT_FOUND_DEVICE = -3,
    ZV_STATUS_OFFLINE = -4,
    ZV_STATUS_INVALID_PARAMETER = -5,
    ZV_STATUS_INVALID_HANDLE = -6,
    ZV_STATUS_INVALID_CALL = -7,
    ZV_STATUS_INVALID_ACCESS = -8,
    ZV_STATUS_NEED_MORE_BUFFER = -9,
    ZV_STATUS_ERROR_TYPE = -10,
    ZV_STATUS_OUT_OF_RANGE = -11,
    ZV_STATUS_NOT_IMPLEMENTED = -12,
    ZV_STATUS_NOT_INIT_API = -13,
    ZV_STATUS_TIMEOUT = -14
};

/* The producers' GenTL codes, which pass through unchanged (the GenTL standard's GC_ERR_ names).
 * Those a program meets most: ZV_GC_ERR_INVALID_HANDLE from ZVGetImage on a camera that is not
 * acquiring, ZV_GC_ERR_ABORT from a ZVGetImage that meets a stop or a flush, ZV_GC_ERR_IO (USB3
 * Vision) and ZV_GC_ERR_ERROR (USB2) once a camera was unplugged, ZV_GC_ERR_INVALID_VALUE left
 * by a GigE packet size above the adapter's MTU. */
enum ZV_GENTL_STATUS_CODE {
    ZV_GC_ERR_ERROR = -1001,
    ZV_GC_ERR_NOT_INITIALIZED = -1002,
    ZV_GC_ERR_NOT_IMPLEMENTED = -1003,
    ZV_GC_ERR_RESOURCE_IN_USE = -1004,
    ZV_GC_ERR_ACCESS_DENIED = -1005,
    ZV_GC_ERR_INVALID_HANDLE = -1006,
    ZV_GC_ERR_INVALID_ID = -1007,
    ZV_GC_ERR_NO_DATA = -1008,
    ZV_GC_ERR_INVALID_PARAMETER = -1009,
    ZV_GC_ERR_IO = -1010,
    ZV_GC_ERR_TIMEOUT = -1011,
    ZV_GC_ERR_ABORT = -1012,
    ZV_GC_ERR_INVALID_BUFFER = -1013,
    ZV_GC_ERR_NOT_AVAILABLE = -1014,
    ZV_GC_ERR_INVALID_ADDRESS = -1015,
    ZV_GC_ERR_BUFFER_TOO_SMALL = -1016,
    ZV_GC_ERR_INVALID_INDEX = -1017,
    ZV_GC_ERR_PARSING_CHUNK_DATA = -1018,
    ZV_GC_ERR_INVALID_VALUE = -1019,
    ZV_GC_ERR_RESOURCE_EXHAUSTED = -1020,
    ZV_GC_ERR_OUT_OF_MEMORY = -1021,
    ZV_GC_ERR_BUSY = -1022
};

/* ---------------------------------------------------------------- version */

/* The version of the suite this header ships with (pkg-config --modversion ZvIAPI). */
#define ZV_IAPI_VERSION_MAJOR 1
#define ZV_IAPI_VERSION_MINOR 0
#define ZV_IAPI_VERSION_PATCH 0
#define ZV_IAPI_VERSION_TWEAK 0
#define ZV_IAPI_VERSION "1.0.0.0"

/* --------------------------------------------------------------- handles */

/* An open device; valid from its open until ZVCloseDevice or ZVCloseLib. */
typedef void* ZV_DEV_HANDLE;
/* A registered device-offline callback. */
typedef void* ZV_EVENT_CALLBACK_HANDLE;
/* A registered feature callback. */
typedef void* ZV_FEATURE_CALLBACK_HANDLE;

/* ------------------------------------------------------ device records */

typedef int32_t ZV_DEVICE_CLASS;
enum ZV_DEVICE_CLASS_VALUE {
    ZV_DEVICE_CLASS_UNKNOWN = 0,
    ZV_DEVICE_CLASS_USB2 = 1,
    ZV_DEVICE_CLASS_GEV = 2,
    ZV_DEVICE_CLASS_U3V = 3
};

/* The device's access status as the producer saw it at enumeration. */
typedef int32_t ZV_DEVICE_ACCESS_STATUS;
enum ZV_DEVICE_ACCESS_STATUS_VALUE {
    ZV_DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    ZV_DEVICE_ACCESS_STATUS_READWRITE = 1,
    ZV_DEVICE_ACCESS_STATUS_READONLY = 2,
    ZV_DEVICE_ACCESS_STATUS_NOACCESS = 3
};

/* One known device, written by ZVGetAllDeviceBaseInfo.  Every text is
 * zero-terminated; the record is zero-filled before it is written. */
typedef struct ZV_DEVICE_BASE_INFO {
    char szVendorName[32];    /* at most 31 characters */
    char szModelName[32];     /* at most 31 characters */
    char szSN[32];            /* serial number, at most 31 characters */
    char szDisplayName[132];  /* at most 128 characters */
    char szDeviceID[68];      /* at most 64 characters */
    char szUserID[68];        /* at most 64 characters */
    ZV_DEVICE_ACCESS_STATUS accessStatus;
    ZV_DEVICE_CLASS deviceClass;
    uint8_t reserved[300];
} ZV_DEVICE_BASE_INFO;

/* Addresses of one GigE device and of the adapter it was found through, written by
 * ZVGetDeviceIPInfo.  Every text is zero-terminated; MAC texts are six upper-case
 * hexadecimal pairs joined by "-". */
typedef struct ZV_DEVICE_IP_INFO {
    char szDeviceID[68];        /* at most 64 characters */
    char szMAC[32];
    char szIP[32];
    char szSubnetMask[32];
    char szGateway[32];
    char szNICMAC[32];
    char szNICIP[32];
    char szNICSubnetMask[32];
    char szNICGateway[32];
    char szNICDescription[132]; /* at most 128 characters */
    uint8_t reserved[512];
} ZV_DEVICE_IP_INFO;

/* ------------------------------------------------------------- opening */

typedef int32_t ZV_OPEN_MODE;
enum ZV_OPEN_MODE_VALUE {
    ZV_OPEN_SN = 0,     /* serial number */
    ZV_OPEN_IP = 1,     /* dotted decimal IPv4 address */
    ZV_OPEN_MAC = 2,    /* "00-11-22-AA-BB-CC": upper case, "-" separated */
    ZV_OPEN_INDEX = 3,  /* 1-based index in decimal */
    ZV_OPEN_USERID = 4  /* user-defined name, as szUserID lists it */
};
/* Opening by user-defined name finds what the device list holds in szUserID, which each class
 * fills from its enumeration: USB3 Vision cameras list at most 63 characters, GigE cameras at most
 * 16 (the size of the name in their discovery answer), and USB2 cameras none (their producer
 * lists no user name: szUserID stays empty, and they open by serial number or index).  A longer
 * DeviceUserID is accepted by the camera but listed cut, and then does not open by name: keep
 * names within the limit of the class.  Likewise a serial number longer than 31 characters is
 * listed cut in szSN and does not open by ZV_OPEN_SN: open such a camera by index. */

/* GenTL device access flags, passed to the transport layer unchanged.  A device opened
 * read-only shows every camera feature as not writable (ZVIsWritable answers false) and refuses
 * writes to the camera with ZV_STATUS_INVALID_ACCESS (-8), through features as through
 * ZVWriteRemoteDevicePort, and acquisition start and stop; on every transport layer. */
typedef int32_t ZV_ACCESS_MODE;
enum ZV_ACCESS_MODE_VALUE {
    ZV_ACCESS_READONLY = 2,
    ZV_ACCESS_CONTROL = 3,
    ZV_ACCESS_EXCLUSIVE = 4
};

typedef struct ZV_OPEN_PARAM {
    const char* pszContent;    /* the key, zero-terminated */
    ZV_OPEN_MODE openMode;
    ZV_ACCESS_MODE accessMode;
} ZV_OPEN_PARAM;

/* ----------------------------------------------------------- acquisition */

/* Frames.  timestamp is the camera's clock when it made the frame: nanoseconds on USB3 Vision and
 * USB2 cameras, ticks of GevTimestampTickFrequency (per second) on GigE cameras.  The producers
 * leave GenTL's DEVICE_INFO_TIMESTAMP_FREQUENCY unanswered (ZV_GC_ERR_NOT_IMPLEMENTED).
 *
 * The library holds StreamAnnouncedBufferCount frames (8 MiB of them, at least 10 and at most
 * 450) for a program to fetch, and a USB3 Vision camera one more in its transfer.  A program
 * that polls slower than the camera sends gets the oldest frames first: once all are held, a
 * USB3 Vision or USB2 camera waits for a free buffer (a GigE camera's frames are lost), so after
 * a pause the held frames come at once and are as old as the pause.  ZVFlushQueue drops them:
 * the next frame fetched is a new one (on USB3 Vision the one after the frame in its transfer).
 *
 * With ChunkModeActive the camera adds chunks after the image, and imageSize (PayloadSize) holds
 * them too: the image comes first, then each chunk's data followed by an 8-byte tag (its chunk ID
 * and data length, 4 bytes each; little-endian on USB3 Vision, big-endian on GigE), so a program
 * reads the chunks from the end of the frame.  The image's own tag (ID 1) ends the image data.
 * ChunkSelector and ChunkEnable choose which chunks the camera adds; the C interface reads no
 * chunk values.  The simulated cameras add their time stamp (ID 2) and frame ID (ID 3) chunks, 8
 * bytes each, so that PayloadSize grows by 40 bytes. */

/* One frame handed to the capture callback, valid only during the call. */
typedef struct ZV_FRAME_CALLBACK_PARAM {
    void* pUserData;         /* as given to ZVRegisterCaptureCallback */
    int32_t status;          /* 0 complete; -1 incomplete or not reported */
    int32_t reserved;
    uint8_t* pImageBuffer;   /* the library's buffer: read it during the call only */
    int32_t imageSize;       /* PayloadSize read at the start of acquisition */
    int32_t width;           /* -1 when not reported */
    int32_t height;          /* -1 when not reported */
    int32_t pixelFormat;     /* GenICam pixel format code; -1 when not reported */
    uint64_t frameID;        /* all bits set when not reported; a GigE camera's is its 16-bit
                              * block ID, which goes from 65535 to 1 (never 0): at 400 frames/s
                              * every 2.7 minutes, so compare GigE frame IDs modulo 65535 */
    uint64_t timestamp;      /* all bits set when not reported */
} ZV_FRAME_CALLBACK_PARAM;

/* One frame fetched by ZVGetImage. */
typedef struct ZV_FRAME_DATA {
    int32_t status;          /* 0 complete; -1 incomplete or not reported */
    int32_t reserved;        /* set by the caller: pImageBuffer's size in bytes, 0 if unknown */
    uint8_t* pImageBuffer;   /* set by the caller, at least imageSize bytes */
    int32_t width;           /* -1 when not reported */
    int32_t height;          /* -1 when not reported */
    int32_t pixelFormat;     /* GenICam pixel format code; -1 when not reported */
    int32_t imageSize;       /* PayloadSize read at the start of acquisition */
    uint64_t frameID;        /* all bits set when not reported; see ZV_FRAME_CALLBACK_PARAM */
    uint64_t timestamp;      /* all bits set when not reported */
} ZV_FRAME_DATA;

/* ------------------------------------------------------------- features */

typedef uint32_t ZV_FEATURE_ID;

typedef struct ZV_INT_RANGE {
    int64_t min;
    int64_t max;
    int64_t inc;
} ZV_INT_RANGE;

typedef struct ZV_FLOAT_RANGE {
    double min;
    double max;
    double inc;              /* 0 when the feature defines none */
    char szUnit[8];          /* zero-terminated, at most 7 characters */
    bool incValid;           /* the feature defines an increment */
} ZV_FLOAT_RANGE;

/* One enumeration entry; ZVGetEnumDescription writes one per available entry. */
typedef struct ZV_ENUM_DESCRIPTION {
    int64_t value;
    char szSymbolic[64];     /* zero-terminated, at most 63 characters */
    uint8_t reserved[32];
} ZV_ENUM_DESCRIPTION;

/* An identifier carries its value type in bits 28-31 and the module whose node map
 * holds the feature in bits 24-27. */
#if defined(__cplusplus)
#define ZV_U32_(x) static_cast<uint32_t>(x)
#else
#define ZV_U32_(x) ((uint32_t)(x))
#endif
#define ZV_FEATURE_TYPE_OF(id) (ZV_U32_(id) >> 28)
#define ZV_FEATURE_LEVEL_OF(id) ((ZV_U32_(id) >> 24) & 0xFu)

enum ZV_FEATURE_TYPE {
    ZV_FEATURE_TYPE_INT = 1,
    ZV_FEATURE_TYPE_FLOAT = 2,
    ZV_FEATURE_TYPE_ENUM = 3,
    ZV_FEATURE_TYPE_BOOL = 4,
    ZV_FEATURE_TYPE_STRING = 5,
    ZV_FEATURE_TYPE_BUFFER = 6,
    ZV_FEATURE_TYPE_COMMAND = 7
};

enum ZV_FEATURE_LEVEL {
    ZV_FEATURE_LEVEL_REMOTE_DEV = 0, /* the camera */
    ZV_FEATURE_LEVEL_TL = 1,         /* the transport layer of the device's interface */
    ZV_FEATURE_LEVEL_IF = 2,         /* the device's interface */
    ZV_FEATURE_LEVEL_DEV = 3,        /* the local device module */
    ZV_FEATURE_LEVEL_DS = 4          /* the device's first data stream */
};

/* Every identifier with the GenICam feature name it stands for.  X(name, id) is
 * expanded once into the ZV_FEATURE_<name> constants below.  A camera feature outside the
 * list, such as AcquisitionFrameRate, cannot be reached through this interface. */
#define ZV_FEATURE_LIST(X) ZV_FEATURE_LIST_FIRST_(X) ZV_FEATURE_LIST_REST_(X)
#define ZV_FEATURE_LIST_FIRST_(X) \
    /* device information */                             \
    X(DeviceVendorName, 0x50000000)
#define ZV_FEATURE_LIST_REST_(X) \
    X(DeviceModelName, 0x50000001)                       \
    X(DeviceFirmwareVersion, 0x50000002)                 \
    X(DeviceVersion, 0x50000003)                         \
    X(DeviceSerialNumber, 0x50000004)                    \
    X(DeviceHardWareVersion, 0x50000005)                 \
    X(FactorySettingVersion, 0x50000006)                 \
    X(DeviceUserID, 0x50000007)                          \
    X(DeviceLinkSelector, 0x10000008)                    \
    X(DeviceLinkThroughputLimitMode, 0x30000009)         \
    X(DeviceLinkThroughputLimit, 0x1000000A)             \
    X(DeviceLinkCurrentThroughput, 0x1000000B)           \
    /* image format */                                   \
    X(SensorWidth, 0x100003E8)                           \
    X(SensorHeight, 0x100003E9)                          \
    X(WidthMax, 0x100003EA)                              \
    X(HeightMax, 0x100003EB)                             \
    X(OffsetX, 0x100003EC)                               \
    X(OffsetY, 0x100003ED)                               \
    X(Width, 0x100003EE)                                 \
    X(Height, 0x100003EF)                                \
    X(BinningHorizontal, 0x100003F0)                     \
    X(BinningVertical, 0x100003F1)                       \
    X(DecimationHorizontal, 0x100003F2)                  \
    X(DecimationVertical, 0x100003F3)                    \
    X(PixelSize, 0x300003F4)                             \
    X(PixelColorFilter, 0x300003F5)                      \
    X(PixelFormat, 0x300003F6)                           \
    X(ReverseX, 0x400003F7)                              \
    X(ReverseY, 0x400003F8)                              \
    X(TestPattern, 0x300003F9)                           \
    X(TestPatternGeneratorSelector, 0x300003FA)          \
    /* transport layer */                                \
    X(PayloadSize, 0x100007D0)                           \
    X(GevCurrentIPConfigurationLLA, 0x400007D1)          \
    X(GevCurrentIPConfigurationDHCP, 0x400007D2)         \
    X(GevCurrentIPConfigurationPersistentIP, 0x400007D3) \
    X(EstimatedBandwidth, 0x100007D4)                    \
    X(GevHeartbeatTimeout, 0x100007D5)                   \
    X(GevSCPSPacketSize, 0x100007D6)                     \
    X(GevSCPD, 0x100007D7)                               \
    X(GevLinkSpeed, 0x100007D8)                          \
    /* acquisition, trigger and transfer */              \
    X(AcquisitionMode, 0x30000BB8)                       \
    X(AcquisitionStart, 0x70000BB9)                      \
    X(AcquisitionStop, 0x70000BBA)                       \
    X(AcquisitionSpeedLevel, 0x10000BBB)                 \
    X(AcquisitionFrameCount, 0x10000BBC)                 \
    X(TriggerMode, 0x30000BBD)                           \
    X(TriggerSoftware, 0x70000BBE)                       \
    X(TriggerActivation, 0x30000BBF)                     \
    X(TriggerSwitch, 0x30000BC0)                         \
    X(ExposureTime, 0x20000BC1)                          \
    X(ExposureAuto, 0x30000BC2)                          \
    X(TriggerFilterRaisingEdge, 0x20000BC3)              \
    X(TriggerFilterFallingEdge, 0x20000BC4)              \
    X(TriggerSource, 0x30000BC5)                         \
    X(ExposureMode, 0x30000BC6)                          \
    X(TriggerSelector, 0x30000BC7)                       \
    X(TriggerDelay, 0x20000BC8)                          \
    X(TransferControlMode, 0x30000BC9)                   \
    X(TransferOperationMode, 0x30000BCA)                 \
    X(TransferStart, 0x70000BCB)                         \
    X(TransferBlockCount, 0x10000BCC)                    \
    X(FrameBufferOverwriteActive, 0x40000BCD)            \
    /* digital input and output */                       \
    X(UserOutputSelector, 0x30000FA0)                    \
    X(UserOutputValue, 0x40000FA1)                       \
    X(UserOutputMode, 0x30000FA2)                        \
    X(StrobeSwitch, 0x30000FA3)                          \
    X(LineSelector, 0x30000FA4)                          \
    X(LineMode, 0x30000FA5)                              \
    X(LineInverter, 0x40000FA6)                          \
    X(LineSource, 0x30000FA7)                            \
    X(LineStatus, 0x40000FA8)                            \
    X(LineStatusAll, 0x10000FA9)                         \
    /* analog controls */                                \
    X(GainAuto, 0x30001388)                              \
    X(GainSelector, 0x30001389)                          \
    X(GainRaw, 0x1000138A)                               \
    X(BlackLevelAuto, 0x3000138B)                        \
    X(BlackLevelSelector, 0x3000138C)                    \
    X(BlackLevelRaw, 0x1000138D)                         \
    X(BalanceWhiteAuto, 0x3000138E)                      \
    X(BalanceRatioSelector, 0x3000138F)                  \
    X(BalanceRatio, 0x20001390)                          \
    X(ColorCorrect, 0x30001391)                          \
    X(DeadPixelCorrect, 0x30001392)                      \
    X(Gain, 0x20001393)                                  \
    X(BlackLevel, 0x20001394)                            \
    /* camera-specific image controls */                 \
    X(ADCLevel, 0x10001770)                              \
    X(HBlanking, 0x10001771)                             \
    X(VBlanking, 0x10001772)                             \
    X(UserData, 0x60001775)                              \
    X(ExpectedGrayValue, 0x10001776)                     \
    X(AALightEnvironment, 0x30001777)                    \
    X(AAROIOffsetX, 0x10001778)                          \
    X(AAROIOffsetY, 0x10001779)                          \
    X(AAROIWidth, 0x1000177A)                            \
    X(AAROIHeight, 0x1000177B)                           \
    X(AutoGainValueMin, 0x1000177C)                      \
    X(AutoGainMin, 0x2000177C)                           \
    X(AutoGainValueMax, 0x1000177D)                      \
    X(AutoGainMax, 0x2000177D)                           \
    X(AutoShutterValueMin, 0x1000177E)                   \
    X(AutoExposureTimeMin, 0x2000177E)                   \
    X(AutoShutterValueMax, 0x1000177F)                   \
    X(AutoExposureTimeMax, 0x2000177F)                   \
    X(FrameInformation, 0x60001780)                      \
    X(ContrastParam, 0x10001781)                         \
    X(GammaParam, 0x20001782)                            \
    X(ColorCorrectionParam, 0x10001783)                  \
    X(ImageGrayRaiseSwitch, 0x30001784)                  \
    X(AWBLampHouse, 0x30001785)                          \
    X(AWBROIWidth, 0x10001786)                           \
    X(AWBROIHeight, 0x10001787)                          \
    X(AWBROIOffsetX, 0x10001788)                         \
    X(AWBROIOffsetY, 0x10001789)                         \
    /* user sets */                                      \
    X(UserSetSelector, 0x30001B58)                       \
    X(UserSetLoad, 0x70001B59)                           \
    X(UserSetSave, 0x70001B5A)                           \
    X(UserSetDefault, 0x30001B5B)                        \
    /* events */                                         \
    X(EventSelector, 0x30001F40)                         \
    X(EventNotification, 0x30001F41)                     \
    X(EventExposureEnd, 0x10001F42)                      \
    X(EventExposureEndTimestamp, 0x10001F43)             \
    X(EventExposureEndFrameID, 0x10001F44)               \
    X(EventBlockDiscard, 0x10001F45)                     \
    X(EventBlockDiscardTimestamp, 0x10001F46)            \
    X(EventOverrun, 0x10001F47)                          \
    X(EventOverrunTimestamp, 0x10001F48)                 \
    X(EventFrameStartOvertrigger, 0x10001F49)            \
    X(EventFrameStartOvertriggerTimestamp, 0x10001F4A)   \
    X(EventBlockNotEmpty, 0x10001F4B)                    \
    X(EventBlockNotEmptyTimestamp, 0x10001F4C)           \
    /* look-up table */                                  \
    X(LUTSelector, 0x30002328)                           \
    X(LUTValueAll, 0x60002329)                           \
    /* chunk data */                                     \
    X(ChunkModeActive, 0x40002711)                       \
    X(ChunkSelector, 0x30002712)                         \
    X(ChunkEnable, 0x40002713)                           \
    /* local device module */                            \
    X(DeviceCommandTimeout, 0x13000000)                  \
    X(DeviceCommandRetryCount, 0x13000001)               \
    /* data stream */                                    \
    X(StreamAnnouncedBufferCount, 0x14000000)            \
    X(StreamDeliveredFrameCount, 0x14000001)             \
    X(StreamLostFrameCount, 0x14000002)                  \
    X(StreamIncompleteFrameCount, 0x14000003)            \
    X(StreamDeliveredPacketCount, 0x14000004)            \
    X(StreamResendPacketCount, 0x14000005)               \
    X(StreamRescuedPacketCount, 0x14000006)              \
    X(StreamResendCommandCount, 0x14000007)              \
    X(StreamUnexpectedPacketCount, 0x14000008)           \
    X(MaxPacketCountInOneBlock, 0x14000009)              \
    X(MaxPacketCountInOneCommand, 0x1400000A)            \
    X(ResendTimeout, 0x1400000B)                         \
    X(MaxWaitPacketCount, 0x1400000C)                    \
    X(ResendMode, 0x3400000D)                            \
    X(StreamMissingBlockIDCount, 0x1400000E)             \
    X(BlockTimeout, 0x1400000F)                          \
    X(StreamTransferSize, 0x14000010)                    \
    X(StreamTransferNumberUrb, 0x14000011)               \
    X(MaxNumQueueBuffer, 0x14000012)

/* Commas only between the constants: C++98 refuses one after the last. */
enum ZV_FEATURE_ID_VALUE {
#define ZV_FEATURE_FIRST_ENUMERATOR_(name, id) ZV_FEATURE_##name = id
#define ZV_FEATURE_ENUMERATOR_(name, id) , ZV_FEATURE_##name = id
    ZV_FEATURE_LIST_FIRST_(ZV_FEATURE_FIRST_ENUMERATOR_)
    ZV_FEATURE_LIST_REST_(ZV_FEATURE_ENUMERATOR_)
#undef ZV_FEATURE_FIRST_ENUMERATOR_
#undef ZV_FEATURE_ENUMERATOR_
};

/* ------------------------------------------------------------ callbacks */

typedef void (*ZV_CAPTURE_CALLBACK)(ZV_FRAME_CALLBACK_PARAM* pFrame);
typedef void (*ZV_OFFLINE_CALLBACK)(void* pUserData);
typedef void (*ZV_FEATURE_CALLBACK)(ZV_FEATURE_ID featureID, void* pUserData);

/* ---------------------------------------------------------- record sizes */

ZV_STATIC_ASSERT(sizeof(ZV_OPEN_PARAM) == 16, "ZV_OPEN_PARAM is 16 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_DEVICE_BASE_INFO) == 672, "ZV_DEVICE_BASE_INFO is 672 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_DEVICE_IP_INFO) == 968, "ZV_DEVICE_IP_INFO is 968 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_FRAME_DATA) == 48, "ZV_FRAME_DATA is 48 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_FRAME_CALLBACK_PARAM) == 56, "ZV_FRAME_CALLBACK_PARAM is 56 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_INT_RANGE) == 24, "ZV_INT_RANGE is 24 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_FLOAT_RANGE) == 40, "ZV_FLOAT_RANGE is 40 bytes");
ZV_STATIC_ASSERT(sizeof(ZV_ENUM_DESCRIPTION) == 104, "ZV_ENUM_DESCRIPTION is 104 bytes");

/* ------------------------------------------------------ library and lists */

/* Loads the producers once; a second call while initialised does nothing.
 * A program that ends (returns from main, calls exit) without ZVCloseLib has its open cameras
 * closed as it exits, and leaves with its own status.  exit() inside a callback ends the process
 * at once with its status: the cameras are not closed, and the exit steps registered before
 * ZVInitLib (static destructors, atexit functions) do not run.  After ZVInitLib the library stays
 * loaded until the process ends, also when it is unloaded with dlclose.
 * After fork() the child must exec before it calls the library: the threads the library runs in
 * the parent do not exist in the child, and a call there may never return.  A child that calls
 * exit (also after a failed exec) ends at once with its status, as inside a callback: the
 * parent's cameras stay the parent's, and the child's exit steps registered before ZVInitLib do
 * not run. */
ZV_API ZV_STATUS ZVInitLib(void);
/* Closes every open device and unloads the producers.  Refused (-7) inside a callback.  Safe
 * beside other threads' calls, also their opens and feature calls and other closes of the
 * library: it waits for the calls in progress, one closing runs at a time, and a call that meets
 * the closing fails with ZV_STATUS_NOT_INIT_API (-13) or, on a handle it closed,
 * ZV_STATUS_INVALID_HANDLE (-6).  A ZVGetImage waiting for a frame, also without a time-out,
 * does not hold it up: the closing ends the wait, which returns -13. */
ZV_API ZV_STATUS ZVCloseLib(void);
/* Enumerates devices; GigE discovery reaches the adapters' own subnets only.  timeoutMs is how
 * long each GigE adapter waits for discovery answers (USB cameras are listed without waiting):
 * an update that finds new cameras ends once a 200 ms slice brings no camera more, one that
 * finds none new waits the whole time, and 0 waits for no answer, so it lists no GigE camera.
 * 1000 finds the cameras of a usual network. */
ZV_API ZV_STATUS ZVUpdateDeviceList(uint32_t* pDeviceNum, uint32_t timeoutMs);
/* Enumerates devices; GigE discovery also reaches cameras set to another subnet.  timeoutMs as
 * for ZVUpdateDeviceList. */
ZV_API ZV_STATUS ZVUpdateAllDeviceList(uint32_t* pDeviceNum, uint32_t timeoutMs);
/* pInfos NULL: *pSize receives 672 times the device count.  Too small a size sets
 * *pSize to 0. */
ZV_API ZV_STATUS ZVGetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* pInfos, size_t* pSize);
/* index is 1-based; the device must be a GigE device. */
ZV_API ZV_STATUS ZVGetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* pInfo);
/* The calling thread's last failure: "{code}" and then the text, itself often a
 * braced text from deeper down, as in "{-12}{The feature "ExposureAuto" is not
 * implemented}"; *pCode is the code alone.  Works without ZVInitLib.
 * pText NULL: *pSize receives the length plus 1.  Too small a size sets *pSize to 0.  Its own
 * failures (-5, -9) leave the last error as it was, so that a second call with a larger buffer
 * still reads it. */
ZV_API ZV_STATUS ZVGetLastError(int32_t* pCode, char* pText, size_t* pSize);

/* ------------------------------------------------------ opening, closing */

/* A camera that this process has open, or is opening or closing on another thread, is
 * refused with ZV_STATUS_INVALID_ACCESS (-8), whichever key and list update named it. */
/* index is 1-based into the last enumerated list; opens with exclusive access. */
ZV_API ZV_STATUS ZVOpenDeviceByIndex(uint32_t index, ZV_DEV_HANDLE* phDevice);
/* An open by serial number, MAC, IP or user ID looks in the last list, and updates it once on a
 * miss.  Beside list updates of other threads it may miss a camera that is there: -3 when an
 * update with a short time-out listed the camera late or not at all, -1007 (the producer's
 * GC_ERR_INVALID_ID) when an update replaced the producer's device list between the look-up and
 * the open.  Both are passing: open again, after a ZVUpdateDeviceList of the caller's own with a
 * time-out long enough for the camera's class (1000 ms for GigE). */
ZV_API ZV_STATUS ZVOpenDevice(const ZV_OPEN_PARAM* pParam, ZV_DEV_HANDLE* phDevice);
/* Refused (-7) inside one of the device's callbacks (also a feature callback run by a write to
 * the device, while another thread closes it too), and where it would wait for a callback that
 * is closing the calling callback's own device (see the calls refused in callbacks).  Whatever it returns (also -13 when it meets
 * a ZVCloseLib, -6 when another thread closed the device), no callback of the device runs once it
 * has returned.  A closed handle's value is never given again in the process: a stale handle or a
 * second close answers ZV_STATUS_INVALID_HANDLE (-6). */
ZV_API ZV_STATUS ZVCloseDevice(ZV_DEV_HANDLE hDevice);

/* ------------------------------------------------------------- features */

/* A feature the camera lacks gives false here, not an error.  After a GigE camera's loss the
 * three queries answer ZV_STATUS_OFFLINE (-4) for its camera features, like every feature call. */
ZV_API ZV_STATUS ZVIsImplemented(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pImplemented);
ZV_API ZV_STATUS ZVIsReadable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pReadable);
ZV_API ZV_STATUS ZVIsWritable(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pWritable);
ZV_API ZV_STATUS ZVGetIntRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_INT_RANGE* pRange);
ZV_API ZV_STATUS ZVGetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue);
ZV_API ZV_STATUS ZVSetInt(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t value);
ZV_API ZV_STATUS ZVGetFloatRange(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, ZV_FLOAT_RANGE* pRange);
ZV_API ZV_STATUS ZVSetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double value);
ZV_API ZV_STATUS ZVGetFloat(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, double* pValue);
ZV_API ZV_STATUS ZVGetEnumEntryNums(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint32_t* pEntryNums);
/* Sizes in bytes: 104 per available entry. */
ZV_API ZV_STATUS ZVGetEnumDescription(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID,
                                      ZV_ENUM_DESCRIPTION* pEntries, size_t* pSize);
/* The integer value of the current entry. */
ZV_API ZV_STATUS ZVGetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t* pValue);
ZV_API ZV_STATUS ZVSetEnum(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, int64_t value);
ZV_API ZV_STATUS ZVSetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool value);
ZV_API ZV_STATUS ZVGetBool(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, bool* pValue);
/* The current length plus 1 for the terminator. */
ZV_API ZV_STATUS ZVGetStringLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength);
/* The maximum length plus 1 for the terminator. */
ZV_API ZV_STATUS ZVGetStringMaxLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength);
/* pText NULL: *pSize receives the length plus 1.  The text written is terminated. */
ZV_API ZV_STATUS ZVGetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, char* pText, size_t* pSize);
ZV_API ZV_STATUS ZVSetString(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const char* pText);
ZV_API ZV_STATUS ZVGetBufferLength(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, size_t* pLength);
/* pData NULL: *pSize receives the register's length. */
ZV_API ZV_STATUS ZVGetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, uint8_t* pData, size_t* pSize);
ZV_API ZV_STATUS ZVSetBuffer(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, const uint8_t* pData, size_t size);
/* ZV_FEATURE_AcquisitionStart and ZV_FEATURE_AcquisitionStop start and stop the
 * whole acquisition, stream included.  After the device-offline callback of a device every call
 * on its camera features gives ZV_STATUS_OFFLINE (-4), also for values read before. */
ZV_API ZV_STATUS ZVSendCommand(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID);
/* The GenICam name of an identifier.  pName NULL: *pSize receives the length plus 1. */
ZV_API ZV_STATUS ZVGetFeatureName(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID, char* pName, size_t* pSize);

/* ------------------------------------------------------ device extras */

/* Each text pointer may be NULL to ask for its size; no text is written unless all
 * three sizes are large enough. */
ZV_API ZV_STATUS ZVGetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice,
                                                char* pIP, size_t* pIPSize,
                                                char* pSubnetMask, size_t* pSubnetMaskSize,
                                                char* pGateway, size_t* pGatewaySize);
ZV_API ZV_STATUS ZVSetDevicePersistentIpAddress(ZV_DEV_HANDLE hDevice, const char* pIP,
                                                const char* pSubnetMask, const char* pGateway);

/* Calls refused inside callbacks, each with ZV_STATUS_INVALID_CALL (-7), because it would wait
 * for the thread that runs the callback or change what that thread is delivering:
 * - inside the capture callback: AcquisitionStop ("Can't stop capture in capture callback"),
 *   ZVRegisterCaptureCallback and ZVUnregisterCaptureCallback (refused on every thread while
 *   acquiring), ZVCloseDevice and ZVCloseLib;
 * - inside a device-offline callback: ZVRegisterDeviceOfflineCallback and
 *   ZVUnregisterDeviceOfflineCallback (also of itself), ZVCloseDevice and ZVCloseLib;
 * - inside a feature callback run by a camera event: ZVRegisterFeatureCallback and
 *   ZVUnregisterFeatureCallback, ZVCloseDevice and ZVCloseLib.
 * ZVCloseDevice is refused there for the callback's own device; another device may be closed,
 * unless that close would wait for a callback that is itself closing, or waiting for a close of,
 * the calling callback's device: two callbacks closing each other's device would wait for each
 * other for good, so one of them gets -7 ("Can't close device in callback: that device's
 * callback is closing this one's") and the other close succeeds once the refused one returns.
 * ZVGetImage is refused on every thread while a capture callback is registered.
 * To stop after N frames, count them in the capture callback and, at N, only signal another
 * thread of the program (a flag, condition variable or semaphore); that thread sends
 * AcquisitionStop, and may then unregister the callback or close the device.  Frames that arrive
 * between the signal and the stop still reach the callback.
 *
 * Register while acquisition is stopped; the last registration wins. */
ZV_API ZV_STATUS ZVRegisterCaptureCallback(ZV_DEV_HANDLE hDevice, void* pUserData,
                                           ZV_CAPTURE_CALLBACK callback);
ZV_API ZV_STATUS ZVUnregisterCaptureCallback(ZV_DEV_HANDLE hDevice);
/* The time-out of ZVGetImage that waits without limit; 0 does not wait. */
#define ZV_INFINITE_TIMEOUT 0xFFFFFFFFu
/* A stop (AcquisitionStop) always stops the host side, also when the camera does not answer (it
 * was unplugged): every ZVGetImage waiting on another thread ends (-1012), the capture callback
 * may be changed again, and the camera's error is returned after.  A stop waits for a ZVGetImage
 * that is copying its frame, and a ZVGetImage that meets a stop ends (-1012).
 * Polling, only without a capture callback: copies one frame into
 * pFrame->pImageBuffer within timeoutMs (ZV_INFINITE_TIMEOUT: without limit).  A complete
 * frame (status 0) fills imageSize bytes.  A restart with a larger PayloadSize (a larger Width,
 * Height or pixel format set while stopped) gives frames of the new size, also to a thread that
 * polls on: set pFrame->reserved to the buffer's size, and a frame larger than it is dropped
 * with ZV_STATUS_NEED_MORE_BUFFER (-9), the buffer left alone; with reserved 0 the buffer must
 * hold every frame.
 * ZV_STATUS_ERROR (-1) "No image in the buffer": a frame of unknown size and ID (its leader cut or lying).
 * An incomplete frame (status -1) is copied up to the last byte that arrived: bytes beyond it
 * keep the caller's contents, while a part missing before it (a lost GigE packet) holds zeros,
 * never bytes of an earlier frame.  A GigE frame whose leader was lost is not handed out (it
 * counts as lost); fields another producer did not report are -1 or all bits set.  After the device-offline callback of a GigE camera, frames received before the loss
 * may still be fetched; then ZVGetImage gives ZV_STATUS_OFFLINE (-4), also to a call already
 * waiting, within 1 s of the callback.  On a camera that is not acquiring (not started yet, or
 * stopped) ZVGetImage returns -1006 ("Invilid Event Handle") at once, whatever the time-out: a
 * thread that polls beside a stopped camera must pause between its calls. */
ZV_API ZV_STATUS ZVGetImage(ZV_DEV_HANDLE hDevice, ZV_FRAME_DATA* pFrame, uint32_t timeoutMs);
/* Drops frames delivered but not yet fetched, also when the queue overflowed; the next frame
 * fetched is one received after the flush.  Beside a start or stop on another thread it waits
 * for it, so a restart never fails because of a flush.  A ZVGetImage on another thread that meets
 * the flush ends (-1012); one copying its frame, and a capture callback that is running (unless
 * the flush is called inside it), finish first, so no frame is overwritten while it is read. */
ZV_API ZV_STATUS ZVFlushQueue(ZV_DEV_HANDLE hDevice);
/* Camera events waiting; a camera without events (USB2) has none, and flushing it succeeds. */
ZV_API ZV_STATUS ZVGetEventNumInQueue(ZV_DEV_HANDLE hDevice, uint32_t* pEventNum);

/* Device loss is reported for GigE cameras only: their producer finds a camera gone by its
 * heartbeat, calls each registered function once on the library's thread, and answers later
 * calls with ZV_STATUS_OFFLINE (ZVGetImage after the frames received before the loss). USB3 Vision and USB2 cameras accept the registration but never
 * call it. When such a camera is unplugged, frames already received may still be delivered,
 * then none come; every call that reaches the camera (features, AcquisitionStart and
 * AcquisitionStop, ZVReadRemoteDevicePort, ...) fails with the producer's I/O status (-1010 for
 * USB3 Vision, -1001 for USB2) and its text. ZVGetImage, also one waiting without a time-out,
 * returns that I/O status within 1 s of the unplugging once the frames received before are
 * fetched, with no stop needed; a stop still stops the host side (see ZVGetImage).
 * ZVCloseDevice succeeds, and the camera is gone from the next device list. Reopen it after it
 * is plugged in again. */
ZV_API ZV_STATUS ZVRegisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, void* pUserData,
                                                 ZV_OFFLINE_CALLBACK callback,
                                                 ZV_EVENT_CALLBACK_HANDLE* phCallback);
ZV_API ZV_STATUS ZVUnregisterDeviceOfflineCallback(ZV_DEV_HANDLE hDevice, ZV_EVENT_CALLBACK_HANDLE hCallback);
ZV_API ZV_STATUS ZVFlushEvent(ZV_DEV_HANDLE hDevice);
/* A feature callback runs when the feature changes: on the thread that changed it, or for a
 * camera event (EventExposureEnd, ...) on the library's event thread, one event after the other.
 * It runs outside every lock of the device's features: while it runs, other threads' feature
 * reads go on at once, and their writes, commands and callback (un)registrations on the device
 * wait at most until it returns (before the next camera event is delivered). It may read and
 * write the device's features (the event's data, such as EventExposureEndFrameID) and call
 * other devices; it may not register or unregister feature callbacks nor close the device or
 * the library (-7). Keep it short: camera events queue behind it. ZVCloseDevice delivers no
 * queued event; it waits only for the callback that is running.
 * Each registration gets a handle of its own, also of the same function, user data and feature;
 * threads may register and unregister on one device at once, and each unregister of a live
 * handle returns 0. */
ZV_API ZV_STATUS ZVRegisterFeatureCallback(ZV_DEV_HANDLE hDevice, void* pUserData,
                                           ZV_FEATURE_CALLBACK callback, ZV_FEATURE_ID featureID,
                                           ZV_FEATURE_CALLBACK_HANDLE* phCallback);
ZV_API ZV_STATUS ZVUnregisterFeatureCallback(ZV_DEV_HANDLE hDevice, ZV_FEATURE_ID featureID,
                                             ZV_FEATURE_CALLBACK_HANDLE hCallback);

/* Device settings as a text file; refused while acquiring, and with ZV_STATUS_OFFLINE (-4) after
 * a GigE camera's loss. A read-only open exports the same camera settings as a control open (the
 * features a control open may write, with their values); importing into it is refused. The export writes a new file beside
 * the target and renames it into place, so a failed export (-1, "Can't write config file")
 * leaves the earlier file whole. The import reads regular files of at most 16 MiB only. */
ZV_API ZV_STATUS ZVExportConfigFile(ZV_DEV_HANDLE hDevice, const char* pFilePath);
ZV_API ZV_STATUS ZVImportConfigFile(ZV_DEV_HANDLE hDevice, const char* pFilePath, bool verify);

/* Raw camera register access; *pSize is the byte count asked for, then the count done, also when
 * the access fails (0 when nothing was done).  Writes of a device opened read-only are refused
 * with ZV_STATUS_INVALID_ACCESS (-8). */
ZV_API ZV_STATUS ZVReadRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t address, void* pData, size_t* pSize);
ZV_API ZV_STATUS ZVWriteRemoteDevicePort(ZV_DEV_HANDLE hDevice, uint64_t address, const void* pData,
                                         size_t* pSize);

#ifdef __cplusplus
}
#endif

#endif /* ZVIAPI_H */
