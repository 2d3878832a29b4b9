/* The GenTL C interface (standard version 1.5) as the suite's producers and
 * consumers speak it, plus the vendor extensions: the device-offline event,
 * its error code, the buffer record and the firmware-upgrade functions. Usable
 * from C and C++. */
#ifndef ZV_GENTL_H
#define ZV_GENTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps a function visible to dlsym even when the library is built with hidden visibility as its
   default. */
#define GC_API_EXPORT __attribute__((visibility("default")))
#define GC_CALLTYPE
/* Includes the return type, so a declaration adds just the name and the arguments. The int32_t
   here is the same type as GC_ERROR, which the pointer types below return. */
#define GC_API GC_API_EXPORT int32_t GC_CALLTYPE

/* Codes and commands cross the library boundary as int32_t, with their values in a separate enum
   named with _LIST. The size of an argument then does not depend on how a compiler sizes enums. */
typedef int32_t GC_ERROR;
typedef uint8_t bool8_t;

/* Zero is success and every failure is negative. The numbers are part of the binary interface: a
   producer and a consumer built apart agree on them alone, so existing values must not be
   renumbered. */
enum GC_ERROR_LIST {
    GC_ERR_SUCCESS = 0,
    GC_ERR_ERROR = -1001,
    GC_ERR_NOT_INITIALIZED = -1002,
    GC_ERR_NOT_IMPLEMENTED = -1003,
    GC_ERR_RESOURCE_IN_USE = -1004,
    GC_ERR_ACCESS_DENIED = -1005,
    GC_ERR_INVALID_HANDLE = -1006,
    GC_ERR_INVALID_ID = -1007,
    GC_ERR_NO_DATA = -1008,
    GC_ERR_INVALID_PARAMETER = -1009,
    GC_ERR_IO = -1010,
    GC_ERR_TIMEOUT = -1011,
    GC_ERR_ABORT = -1012,
    GC_ERR_INVALID_BUFFER = -1013,
    GC_ERR_NOT_AVAILABLE = -1014,
    GC_ERR_INVALID_ADDRESS = -1015,
    GC_ERR_BUFFER_TOO_SMALL = -1016,
    GC_ERR_INVALID_INDEX = -1017,
    GC_ERR_PARSING_CHUNK_DATA = -1018,
    GC_ERR_INVALID_VALUE = -1019,
    GC_ERR_RESOURCE_EXHAUSTED = -1020,
    GC_ERR_OUT_OF_MEMORY = -1021,
    GC_ERR_BUSY = -1022,
    /* Equal to GC_ERR_DEVICE_OFFLINE below, so a switch cannot have a case for both. */
    GC_ERR_CUSTOM_ID = -10000,
    /* Vendor codes. */
    GC_ERR_DEVICE_OFFLINE = -10000,
    /* Vendor codes count down from GC_ERR_CUSTOM_ID; this one lies six below it. */
    GC_ERR_DEVICE_NOT_INITED = -10006
};

/* Handles: opaque pointers to the producer's objects. */
typedef void* TL_HANDLE;
/* Every handle type is a plain void pointer, so the compiler accepts an interface handle where a
   device handle is due. The caller has to keep them apart. */
typedef void* IF_HANDLE;
typedef void* DEV_HANDLE;
typedef void* DS_HANDLE;
typedef void* PORT_HANDLE;
typedef void* BUFFER_HANDLE;
typedef void* EVENTSRC_HANDLE;
typedef void* EVENT_HANDLE;

#define GENTL_INVALID_HANDLE NULL
/* The largest uint64_t, meant for the 64-bit iTimeout parameters, whose finite values are
   milliseconds. Keep it in 64 bits: once narrowed to 32 it no longer compares equal to this
   constant. */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* Texts for the TLTYPE info commands. An answer arrives as characters in the caller's buffer, so
   compare the contents, not the pointers. */
#define TLTypeMixedName "Mixed"
#define TLTypeCustomName "Custom"
#define TLTypeGEVName "GEV"
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"

typedef int32_t INFO_DATATYPE;
/* A query reports one of these through piType to tell the caller how to read the untyped pBuffer.
   Check it before casting, since the same command number may have another meaning in another
   producer's custom range. */
enum INFO_DATATYPE_LIST {
    INFO_DATATYPE_UNKNOWN = 0,
    INFO_DATATYPE_STRING = 1,
    INFO_DATATYPE_STRINGLIST = 2,
    INFO_DATATYPE_INT16 = 3,
    INFO_DATATYPE_UINT16 = 4,
    INFO_DATATYPE_INT32 = 5,
    INFO_DATATYPE_UINT32 = 6,
    INFO_DATATYPE_INT64 = 7,
    INFO_DATATYPE_UINT64 = 8,
    INFO_DATATYPE_FLOAT64 = 9,
    INFO_DATATYPE_PTR = 10,
    INFO_DATATYPE_BOOL8 = 11,
    /* As wide as size_t in the process: 8 bytes in a 64-bit one, 4 in a 32-bit one. Do not read it
       as UINT64 without checking the size. */
    INFO_DATATYPE_SIZET = 12,
    INFO_DATATYPE_BUFFER = 13,
    INFO_DATATYPE_PTRDIFF = 14,
    /* Numbers from 1000 up are left to producers, here and in the other lists whose CUSTOM_ID is
       1000. */
    INFO_DATATYPE_CUSTOM_ID = 1000
};

typedef int32_t TL_CHAR_ENCODING;
/* The answer to TL_INFO_CHAR_ENCODING, which tells how to decode the char strings a producer
   returns. */
enum TL_CHAR_ENCODING_LIST { TL_CHAR_ENCODING_ASCII = 0, TL_CHAR_ENCODING_UTF8 = 1 };

typedef int32_t TL_INFO_CMD;
/* Serves both GCGetInfo and TLGetInfo. The first takes no handle, so a consumer can identify a
   producer before it calls TLOpen. */
enum TL_INFO_CMD_LIST {
    TL_INFO_ID = 0,
    TL_INFO_VENDOR = 1,
    TL_INFO_MODEL = 2,
    TL_INFO_VERSION = 3,
    TL_INFO_TLTYPE = 4,
    TL_INFO_NAME = 5,
    TL_INFO_PATHNAME = 6,
    TL_INFO_DISPLAYNAME = 7,
    TL_INFO_CHAR_ENCODING = 8,
    TL_INFO_GENTL_VER_MAJOR = 9,
    TL_INFO_GENTL_VER_MINOR = 10,
    TL_INFO_CUSTOM_ID = 1000
};

typedef int32_t INTERFACE_INFO_CMD;
/* Serves TLGetInterfaceInfo, which names the interface by its ID, and IFGetInfo, which needs the
   handle of an opened one. */
enum INTERFACE_INFO_CMD_LIST {
    INTERFACE_INFO_ID = 0,
    INTERFACE_INFO_DISPLAYNAME = 1,
    INTERFACE_INFO_TLTYPE = 2,
    INTERFACE_INFO_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_ACCESS_FLAGS;
/* Passed to IFOpenDevice as iOpenFlags. Despite the name these are consecutive numbers, not bits:
   CONTROL is 3, which is also NONE | READONLY, so pass exactly one and never combine or mask them. */
enum DEVICE_ACCESS_FLAGS_LIST {
    DEVICE_ACCESS_UNKNOWN = 0,
    DEVICE_ACCESS_NONE = 1,
    DEVICE_ACCESS_READONLY = 2,
    DEVICE_ACCESS_CONTROL = 3,
    DEVICE_ACCESS_EXCLUSIVE = 4,
    DEVICE_ACCESS_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_ACCESS_STATUS;
/* Describes a device's present state and is numbered apart from the access flags: 3 is NOACCESS
   here but CONTROL there. Do not compare a value of one list with the other. */
enum DEVICE_ACCESS_STATUS_LIST {
    DEVICE_ACCESS_STATUS_UNKNOWN = 0,
    DEVICE_ACCESS_STATUS_READWRITE = 1,
    DEVICE_ACCESS_STATUS_READONLY = 2,
    DEVICE_ACCESS_STATUS_NOACCESS = 3,
    DEVICE_ACCESS_STATUS_BUSY = 4,
    DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
    DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
    DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
};

typedef int32_t DEVICE_INFO_CMD;
/* Serves IFGetDeviceInfo, which can ask about a device by ID before it is opened, and DevGetInfo,
   which takes the handle of an open one. */
enum DEVICE_INFO_CMD_LIST {
    DEVICE_INFO_ID = 0,
    DEVICE_INFO_VENDOR = 1,
    DEVICE_INFO_MODEL = 2,
    DEVICE_INFO_TLTYPE = 3,
    DEVICE_INFO_DISPLAYNAME = 4,
    DEVICE_INFO_ACCESS_STATUS = 5,
    DEVICE_INFO_USER_DEFINED_NAME = 6,
    DEVICE_INFO_SERIAL_NUMBER = 7,
    DEVICE_INFO_VERSION = 8,
    /* Ticks per second of the device clock, needed to turn BUFFER_INFO_TIMESTAMP into time: at
       1000000 one tick is 1000 ns. */
    DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
    DEVICE_INFO_CUSTOM_ID = 1000
};

typedef int32_t ACQ_QUEUE_TYPE;
/* Operations for DSFlushQueue. They move buffers between the input pool and the output queue or
   take them out of both. The buffers stay announced throughout, so memory the caller supplied must
   be kept until DSRevokeBuffer returns it. */
enum ACQ_QUEUE_TYPE_LIST {
    ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
    ACQ_QUEUE_OUTPUT_DISCARD = 1,
    ACQ_QUEUE_ALL_TO_INPUT = 2,
    ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
    ACQ_QUEUE_ALL_DISCARD = 4,
    ACQ_QUEUE_CUSTOM_ID = 1000
};

typedef int32_t ACQ_START_FLAGS;
enum ACQ_START_FLAGS_LIST { ACQ_START_FLAGS_DEFAULT = 0, ACQ_START_FLAGS_CUSTOM_ID = 1000 };

typedef int32_t ACQ_STOP_FLAGS;
/* DEFAULT lets the buffer being filled finish first, while KILL stops at once. */
enum ACQ_STOP_FLAGS_LIST {
    ACQ_STOP_FLAGS_DEFAULT = 0,
    ACQ_STOP_FLAGS_KILL = 1,
    ACQ_STOP_FLAGS_CUSTOM_ID = 1000
};

typedef int32_t STREAM_INFO_CMD;
enum STREAM_INFO_CMD_LIST {
    STREAM_INFO_ID = 0,
    STREAM_INFO_NUM_DELIVERED = 1,
    STREAM_INFO_NUM_UNDERRUN = 2,
    STREAM_INFO_NUM_ANNOUNCED = 3,
    STREAM_INFO_NUM_QUEUED = 4,
    STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
    STREAM_INFO_NUM_STARTED = 6,
    STREAM_INFO_PAYLOAD_SIZE = 7,
    STREAM_INFO_IS_GRABBING = 8,
    /* Ask this before STREAM_INFO_PAYLOAD_SIZE. When the answer is false, the buffer size has to
       come from the remote device's PayloadSize feature instead. */
    STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
    STREAM_INFO_TLTYPE = 10,
    STREAM_INFO_NUM_CHUNKS_MAX = 11,
    STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
    STREAM_INFO_BUF_ALIGNMENT = 13,
    STREAM_INFO_CUSTOM_ID = 1000
};

/* Names some callers use for the same commands. */
typedef STREAM_INFO_CMD DS_INFO_CMD;
/* Each name takes its value from the STREAM_INFO list, so both spellings reach a producer as the
   same number and cannot stand as separate cases in one switch. A command added above needs its
   alias here too. */
enum DS_INFO_CMD_LIST {
    DS_INFO_ID = STREAM_INFO_ID,
    DS_INFO_NUM_DELIVERED = STREAM_INFO_NUM_DELIVERED,
    DS_INFO_NUM_UNDERRUN = STREAM_INFO_NUM_UNDERRUN,
    DS_INFO_NUM_ANNOUNCED = STREAM_INFO_NUM_ANNOUNCED,
    DS_INFO_NUM_QUEUED = STREAM_INFO_NUM_QUEUED,
    DS_INFO_NUM_AWAIT_DELIVERY = STREAM_INFO_NUM_AWAIT_DELIVERY,
    DS_INFO_NUM_STARTED = STREAM_INFO_NUM_STARTED,
    DS_INFO_PAYLOAD_SIZE = STREAM_INFO_PAYLOAD_SIZE,
    DS_INFO_IS_GRABBING = STREAM_INFO_IS_GRABBING,
    DS_INFO_DEFINES_PAYLOADSIZE = STREAM_INFO_DEFINES_PAYLOADSIZE,
    DS_INFO_TLTYPE = STREAM_INFO_TLTYPE,
    DS_INFO_NUM_CHUNKS_MAX = STREAM_INFO_NUM_CHUNKS_MAX,
    DS_INFO_BUF_ANNOUNCE_MIN = STREAM_INFO_BUF_ANNOUNCE_MIN,
    DS_INFO_BUF_ALIGNMENT = STREAM_INFO_BUF_ALIGNMENT
};

typedef int32_t BUFFER_INFO_CMD;
/* Commands for DSGetBufferInfo. The numbers from 0 to 31 can also serve as bit positions in
   ZV_BUFFER_RECORD.Valid, one more reason not to renumber them. */
enum BUFFER_INFO_CMD_LIST {
    BUFFER_INFO_BASE = 0,
    BUFFER_INFO_SIZE = 1,
    BUFFER_INFO_USER_PTR = 2,
    BUFFER_INFO_TIMESTAMP = 3,
    BUFFER_INFO_NEW_DATA = 4,
    BUFFER_INFO_IS_QUEUED = 5,
    BUFFER_INFO_IS_ACQUIRING = 6,
    BUFFER_INFO_IS_INCOMPLETE = 7,
    BUFFER_INFO_TLTYPE = 8,
    BUFFER_INFO_SIZE_FILLED = 9,
    BUFFER_INFO_WIDTH = 10,
    BUFFER_INFO_HEIGHT = 11,
    BUFFER_INFO_XOFFSET = 12,
    BUFFER_INFO_YOFFSET = 13,
    BUFFER_INFO_XPADDING = 14,
    BUFFER_INFO_YPADDING = 15,
    BUFFER_INFO_FRAMEID = 16,
    BUFFER_INFO_IMAGEPRESENT = 17,
    BUFFER_INFO_IMAGEOFFSET = 18,
    BUFFER_INFO_PAYLOADTYPE = 19,
    BUFFER_INFO_PIXELFORMAT = 20,
    BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
    BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
    BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
    BUFFER_INFO_CHUNKLAYOUTID = 24,
    BUFFER_INFO_FILENAME = 25,
    BUFFER_INFO_PIXEL_ENDIANNESS = 26,
    BUFFER_INFO_DATA_SIZE = 27,
    /* Already in nanoseconds, while BUFFER_INFO_TIMESTAMP counts device ticks; the two must not be
       mixed in one calculation. */
    BUFFER_INFO_TIMESTAMP_NS = 28,
    BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
    BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
    BUFFER_INFO_CUSTOM_ID = 1000,
    /* Vendor: a delivered buffer's record in one reply (INFO_DATATYPE_BUFFER, a ZV_BUFFER_RECORD),
     * so that describing a frame costs one call instead of one per field. */
    BUFFER_INFO_ZV_RECORD = 0x5A560001
};

typedef int32_t BUFFER_PART_INFO_CMD;
/* Commands for DSGetBufferPartInfo, where iPartIndex runs from 0 to one less than the count from
   DSGetNumBufferParts. The numbering is not that of the buffer commands: BUFFER_INFO_WIDTH is 10,
   which here would ask for SOURCE_ID. */
enum BUFFER_PART_INFO_CMD_LIST {
    BUFFER_PART_INFO_BASE = 0,
    BUFFER_PART_INFO_DATA_SIZE = 1,
    BUFFER_PART_INFO_DATA_TYPE = 2,
    BUFFER_PART_INFO_DATA_FORMAT = 3,
    BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
    BUFFER_PART_INFO_WIDTH = 5,
    BUFFER_PART_INFO_HEIGHT = 6,
    BUFFER_PART_INFO_XOFFSET = 7,
    BUFFER_PART_INFO_YOFFSET = 8,
    BUFFER_PART_INFO_XPADDING = 9,
    BUFFER_PART_INFO_SOURCE_ID = 10,
    BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
    BUFFER_PART_INFO_CUSTOM_ID = 1000
};

typedef int32_t PARTDATATYPE_IDS;
/* The answer to BUFFER_PART_INFO_DATA_TYPE. In a planar image each plane is a part of its own, so
   a consumer has to gather several parts to get the whole picture. */
enum PARTDATATYPE_IDS_LIST {
    PART_DATATYPE_UNKNOWN = 0,
    PART_DATATYPE_2D_IMAGE = 1,
    PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
    PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
    PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
    PART_DATATYPE_3D_IMAGE = 5,
    PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
    PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
    PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
    PART_DATATYPE_CONFIDENCE_MAP = 9,
    PART_DATATYPE_CUSTOM_ID = 1000
};

typedef int32_t PAYLOADTYPE_INFO_IDS;
/* The answer to BUFFER_INFO_PAYLOADTYPE, which decides how the buffer is to be read. For
   MULTI_PART, go on to the part functions, because one width and height cannot describe several
   parts. */
enum PAYLOADTYPE_INFO_IDS_LIST {
    PAYLOAD_TYPE_UNKNOWN = 0,
    PAYLOAD_TYPE_IMAGE = 1,
    PAYLOAD_TYPE_RAW_DATA = 2,
    PAYLOAD_TYPE_FILE = 3,
    PAYLOAD_TYPE_CHUNK_DATA = 4,
    PAYLOAD_TYPE_JPEG = 5,
    PAYLOAD_TYPE_JPEG2000 = 6,
    PAYLOAD_TYPE_H264 = 7,
    PAYLOAD_TYPE_CHUNK_ONLY = 8,
    PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
    PAYLOAD_TYPE_MULTI_PART = 10,
    PAYLOAD_TYPE_CUSTOM_ID = 1000
};

typedef int32_t PIXELFORMAT_NAMESPACE_IDS;
/* Tells which numbering a pixel format value belongs to. The value means nothing alone, so read
   and pass on the two together. */
enum PIXELFORMAT_NAMESPACE_IDS_LIST {
    PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
    PIXELFORMAT_NAMESPACE_GEV = 1,
    PIXELFORMAT_NAMESPACE_IIDC = 2,
    PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
    PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
    PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
};

typedef int32_t PIXELENDIANNESS_IDS;
/* Matters for pixel components wider than 8 bits, whose bytes may need swapping on the host. */
enum PIXELENDIANNESS_IDS_LIST {
    PIXELENDIANNESS_UNKNOWN = 0,
    PIXELENDIANNESS_LITTLE = 1,
    PIXELENDIANNESS_BIG = 2
};

typedef int32_t PORT_INFO_CMD;
/* Byte order and access mode are each spread over several yes-or-no commands, so finding the
   access mode can take a query for READ, WRITE, NA and NI in turn. */
enum PORT_INFO_CMD_LIST {
    PORT_INFO_ID = 0,
    PORT_INFO_VENDOR = 1,
    PORT_INFO_MODEL = 2,
    PORT_INFO_TLTYPE = 3,
    PORT_INFO_MODULE = 4,
    PORT_INFO_LITTLE_ENDIAN = 5,
    PORT_INFO_BIG_ENDIAN = 6,
    PORT_INFO_ACCESS_READ = 7,
    PORT_INFO_ACCESS_WRITE = 8,
    PORT_INFO_ACCESS_NA = 9,
    PORT_INFO_ACCESS_NI = 10,
    PORT_INFO_VERSION = 11,
    PORT_INFO_PORTNAME = 12,
    PORT_INFO_CUSTOM_ID = 1000
};

typedef int32_t URL_INFO_CMD;
/* Commands for GCGetPortURLInfo, which picks one of the port's description files by iURLIndex,
   below the count from GCGetNumPortURLs. */
enum URL_INFO_CMD_LIST {
    URL_INFO_URL = 0,
    URL_INFO_SCHEMA_VER_MAJOR = 1,
    URL_INFO_SCHEMA_VER_MINOR = 2,
    URL_INFO_FILE_VER_MAJOR = 3,
    URL_INFO_FILE_VER_MINOR = 4,
    URL_INFO_FILE_VER_SUBMINOR = 5,
    URL_INFO_FILE_SHA1_HASH = 6,
    /* With URL_INFO_FILE_SIZE this locates a description stored in the port's own register space,
       ready to be fetched with GCReadPort. */
    URL_INFO_FILE_REGISTER_ADDRESS = 7,
    URL_INFO_FILE_SIZE = 8,
    URL_INFO_SCHEME = 9,
    URL_INFO_FILENAME = 10,
    URL_INFO_CUSTOM_ID = 1000
};

typedef int32_t EVENT_TYPE;
enum EVENT_TYPE_LIST {
    EVENT_ERROR = 0,
    EVENT_NEW_BUFFER = 1,
    EVENT_FEATURE_INVALIDATE = 2,
    EVENT_FEATURE_CHANGE = 3,
    EVENT_REMOTE_DEVICE = 4,
    EVENT_MODULE = 5,
    /* Equal to EVENT_DEVICE_OFFLINE, so code that tests for either value matches both. */
    EVENT_CUSTOM_ID = 1000,
    /* Vendor: the device was lost (raised by the GigE producer's heartbeat). */
    EVENT_DEVICE_OFFLINE = 1000
};

typedef int32_t EVENT_INFO_CMD;
enum EVENT_INFO_CMD_LIST {
    EVENT_EVENT_TYPE = 0,
    EVENT_NUM_IN_QUEUE = 1,
    EVENT_NUM_FIRED = 2,
    /* The largest data EventGetData can deliver for this event, so a consumer can allocate one
       buffer up front and reuse it. */
    EVENT_SIZE_MAX = 3,
    EVENT_INFO_DATA_SIZE_MAX = 4,
    EVENT_INFO_CUSTOM_ID = 1000
};

typedef int32_t EVENT_DATA_INFO_CMD;
/* Commands for EventGetDataInfo, which extracts them from the bytes EventGetData delivered
   earlier, passed back as pInBuffer. The consumer thus needs no knowledge of the producer's data
   layout. */
enum EVENT_DATA_INFO_CMD_LIST {
    EVENT_DATA_ID = 0,
    EVENT_DATA_VALUE = 1,
    EVENT_DATA_NUMID = 2,
    EVENT_DATA_CUSTOM_ID = 1000
};

#pragma pack(push, 1)
/* Packed to one byte, like the structs after it, so that both sides of the library boundary see
   the same layout whatever their compiler's default packing. */
typedef struct S_EVENT_NEW_BUFFER {
    BUFFER_HANDLE BufferHandle;
    /* The pPrivate value given when the buffer was announced, which lets a consumer find its own
       object without a lookup by handle. */
    void* pUserPointer;
} EVENT_NEW_BUFFER_DATA;

/* Vendor: the answer to BUFFER_INFO_ZV_RECORD. Each field holds what the buffer command of the
 * same name answers; bit (1 << command) of Valid is set where that command succeeded. Magic and
 * Size tell this record from another producer's answer to the same number. */
#define ZV_BUFFER_RECORD_MAGIC 0x5A564252u
/* A new field changes the size and so breaks agreement with a side built earlier. It also needs an
   entry in ZV_BUFFER_RECORD_FIELDS, or code that walks the fields will skip it. */
typedef struct S_ZV_BUFFER_RECORD {
    uint32_t Magic;
    /* A full record is 144 bytes in a 64-bit process: 16 of header, 80 in ten size_t, 32 in four
       uint64_t and 16 in two pointers. */
    uint32_t Size;
    /* Test the bit before using a field. Width answers command 10, so its bit is 0x400; the
       highest command in the record is 21, which fits in 32 bits. */
    uint32_t Valid;
    bool8_t IsIncomplete;
    /* Fills the header up to 16 bytes, since packing adds no padding, and so puts the wide fields
       at offsets divisible by 8. */
    uint8_t Reserved[3];
    size_t BufferSize;
    size_t SizeFilled;
    size_t Width;
    size_t Height;
    size_t XOffset;
    size_t YOffset;
    size_t XPadding;
    size_t YPadding;
    size_t ImageOffset;
    size_t PayloadType;
    uint64_t TimeStamp;
    uint64_t FrameID;
    uint64_t PixelFormat;
    uint64_t PixelFormatNamespace;
    void* Base;
    void* UserPointer;
} ZV_BUFFER_RECORD;

/* The record's fields with the buffer command each one answers, for code that walks them all. */
#define ZV_BUFFER_RECORD_FIELDS(X)                                                                  \
    X(BUFFER_INFO_SIZE, BufferSize) X(BUFFER_INFO_SIZE_FILLED, SizeFilled) X(BUFFER_INFO_WIDTH, Width) \
    X(BUFFER_INFO_HEIGHT, Height) X(BUFFER_INFO_XOFFSET, XOffset) X(BUFFER_INFO_YOFFSET, YOffset)     \
    X(BUFFER_INFO_XPADDING, XPadding) X(BUFFER_INFO_YPADDING, YPadding)                               \
    X(BUFFER_INFO_IMAGEOFFSET, ImageOffset) X(BUFFER_INFO_PAYLOADTYPE, PayloadType)                   \
    X(BUFFER_INFO_TIMESTAMP, TimeStamp) X(BUFFER_INFO_FRAMEID, FrameID)                               \
    X(BUFFER_INFO_PIXELFORMAT, PixelFormat) X(BUFFER_INFO_PIXELFORMAT_NAMESPACE, PixelFormatNamespace) \
    X(BUFFER_INFO_IS_INCOMPLETE, IsIncomplete) X(BUFFER_INFO_BASE, Base) X(BUFFER_INFO_USER_PTR, UserPointer)

/* Vendor: EventGetData of EVENT_NEW_BUFFER with the buffer's record after the event data, saving
 * the consumer a DSGetBufferInfo call per frame. The caller asks by passing this struct with
 * Record.Magic set to ZV_BUFFER_RECORD_MAGIC and Record.Size to 0; a producer that serves it writes
 * the whole record (Size sizeof(ZV_BUFFER_RECORD)) and sets *piSize to sizeof(ZV_NEW_BUFFER_EVENT).
 * Any other producer writes the event data alone and sets *piSize to its size. */
typedef struct S_ZV_NEW_BUFFER_EVENT {
    /* Must stay first: a producer that knows just the standard event fills exactly these bytes, 16
       in a 64-bit process, and leaves the record behind them alone. */
    EVENT_NEW_BUFFER_DATA Data;
    /* After the call, *piSize tells the two answers apart: 160 bytes with the record and 16
       without, in a 64-bit process. In the second case Size is still the 0 the caller set. */
    ZV_BUFFER_RECORD Record;
} ZV_NEW_BUFFER_EVENT;

/* One access in an array for GCReadPortStacked or GCWritePortStacked, with pBuffer owned by the
   caller. The entry count is passed by pointer because the call also reports through it how many
   entries succeeded. */
typedef struct S_PORT_REGISTER_STACK_ENTRY {
    uint64_t Address;
    void* pBuffer;
    size_t Size;
} PORT_REGISTER_STACK_ENTRY;

/* Where one chunk's data lies, counted from the start of the buffer: offset 1000 and length 8 mean
   bytes 1000 to 1007. */
typedef struct S_SINGLE_CHUNK_DATA {
    uint64_t ChunkID;
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
} SINGLE_CHUNK_DATA;
#pragma pack(pop)

/* Exported functions and their pointer types: the whole GenTL 1.5 set. */
#define ZV_GENTL_FUNCTIONS(X) \
    X(GCGetInfo, (TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(GCGetLastError, (GC_ERROR* piErrorCode, char* sErrText, size_t* piSize)) \
    X(GCInitLib, (void)) \
    X(GCCloseLib, (void)) \
    X(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize)) \
    X(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize)) \
    X(GCGetPortURL, (PORT_HANDLE hPort, char* sURL, size_t* piSize)) \
    X(GCGetPortInfo, (PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent)) \
    X(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID)) \
    X(EventGetData, (EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout)) \
    X(EventGetDataInfo, (EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize)) \
    X(EventGetInfo, (EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(EventFlush, (EVENT_HANDLE hEvent)) \
    X(EventKill, (EVENT_HANDLE hEvent)) \
    X(TLOpen, (TL_HANDLE* phTL)) \
    X(TLClose, (TL_HANDLE hTL)) \
    X(TLGetInfo, (TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(TLGetNumInterfaces, (TL_HANDLE hTL, uint32_t* piNumIfaces)) \
    X(TLGetInterfaceID, (TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize)) \
    X(TLGetInterfaceInfo, (TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(TLOpenInterface, (TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface)) \
    X(TLUpdateInterfaceList, (TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout)) \
    X(IFClose, (IF_HANDLE hIface)) \
    X(IFGetInfo, (IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(IFGetNumDevices, (IF_HANDLE hIface, uint32_t* piNumDevices)) \
    X(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize)) \
    X(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout)) \
    X(IFGetDeviceInfo, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(IFOpenDevice, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice)) \
    X(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice)) \
    X(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t* piNumDataStreams)) \
    X(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize)) \
    X(DevOpenDataStream, (DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream)) \
    X(DevGetInfo, (DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(DevClose, (DEV_HANDLE hDevice)) \
    X(DSAnnounceBuffer, (DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)) \
    X(DSAllocAndAnnounceBuffer, (DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer)) \
    X(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)) \
    X(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire)) \
    X(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)) \
    X(DSGetInfo, (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(DSGetBufferID, (DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)) \
    X(DSClose, (DS_HANDLE hDataStream)) \
    X(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate)) \
    X(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)) \
    X(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t* iNumURLs)) \
    X(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)) \
    X(GCReadPortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)) \
    X(GCWritePortStacked, (PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries)) \
    X(DSGetBufferChunkData, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks)) \
    X(IFGetParentTL, (IF_HANDLE hIface, TL_HANDLE* phSystem)) \
    X(DevGetParentIF, (DEV_HANDLE hDevice, IF_HANDLE* phIface)) \
    X(DSGetParentDev, (DS_HANDLE hDataStream, DEV_HANDLE* phDevice)) \
    X(DSGetNumBufferParts, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts)) \
    X(DSGetBufferPartInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex, BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize))

/* Vendor firmware-upgrade functions, exported by the USB3 Vision and GigE producers. */
#define ZV_GENTL_UPGRADE_FUNCTIONS(X) \
    X(DPEnterUpgradeMode, (PORT_HANDLE hPort, uint64_t iWaitMs, uint32_t iAttempts)) \
    X(DPWriteUpgradeFile, (PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* pui32Size, \
                           uint64_t iOnceEraseLen, uint64_t iReserved, int32_t iReserved1, int32_t iReserved2)) \
    X(DPLeaveUpgradeMode, (PORT_HANDLE hPort))

/* Nothing in this header expands this one. C++ code that does must do so inside extern "C", or the
   names are mangled and a dlsym lookup by plain name finds nothing. */
#define ZV_GENTL_DECLARE_FUNCTION(name, args) GC_API name args;
/* Puts a P before the name: TLOpen gives the type PTLOpen, a pointer to a function taking
   TL_HANDLE* and returning GC_ERROR. */
#define ZV_GENTL_DECLARE_POINTER(name, args) typedef GC_ERROR(GC_CALLTYPE* P##name) args;
/* Declares types alone, so a consumer need not link to a producer. It can load several at run
   time, each exporting the same names, and keep a separate set of pointers for each. */
ZV_GENTL_FUNCTIONS(ZV_GENTL_DECLARE_POINTER)
ZV_GENTL_UPGRADE_FUNCTIONS(ZV_GENTL_DECLARE_POINTER)

#ifdef __cplusplus
}
#endif

#endif /* ZV_GENTL_H */
