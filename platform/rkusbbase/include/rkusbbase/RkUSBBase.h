// The USB2 base library's C interface (RkUSBBase.so): the functions a USB2 producer looks up by
// name, their argument orders, the frame record and the library's status codes.
#pragma once

#include <cstdint>

extern "C" {

// A device handle, written by WNOpen.
typedef void* WN_HANDLE;

// One frame. The caller sets the image address and the buffer's size; the library never
// writes more than that size and reports the bytes it wrote.
struct WNFrameRecord {
    uint32_t status;  // 0: a complete frame, else why it is not
    uint32_t reserved;
    uint64_t image;  // address of the caller's buffer
    int32_t width;
    int32_t height;
    int32_t pixelFormat;  // GenICam pixel format
    uint32_t reserved2;
    uint64_t bufferSize;    // set by the caller
    uint64_t bytesWritten;  // set by the library
};

enum WN_STATUS : int32_t {
    WN_SUCCESS = 0,
    WN_ERR_INVALID_PARAMETER = 1,
    WN_ERR_INVALID_HANDLE = 2,
    WN_ERR_NO_DEVICE = 3,
    WN_ERR_DEVICE_BUSY = 4,
    WN_ERR_TIMEOUT = 5,
    WN_ERR_DISCONNECTED = 6,
    WN_ERR_BUFFER_TOO_SMALL = 7,
    WN_ERR_INCOMPLETE_FRAME = 8,  // frame status: data was lost
    WN_ERR_FRAME_TRUNCATED = 9,   // frame status: the frame did not fit the buffer
    WN_ERR_ACCESS_DENIED = 10,    // a write on a device opened read-only
    WN_ERR_NOT_SUPPORTED = 11,
};

// Where the camera's GenICam description is read from.
constexpr uint32_t WN_DESCRIPTION_ADDRESS = 0x20000;
// One enumeration record; it begins with the camera's zero-terminated tagged text.
constexpr uint32_t WN_RECORD_SIZE = 768;

typedef void (*WN_FRAME_CALLBACK)(WNFrameRecord* record, void* context);

typedef int32_t (*PFN_WNEnumerate)(void* buffer, uint32_t size, int32_t* byteCount, uint32_t timeoutMs);
typedef int32_t (*PFN_WNOpen)(const char* name, uint32_t access, WN_HANDLE* handle);
typedef int32_t (*PFN_WNClose)(WN_HANDLE handle);
typedef int32_t (*PFN_WNSetParam)(WN_HANDLE handle, uint32_t address, const void* data, uint32_t size);
typedef int32_t (*PFN_WNGetParam)(WN_HANDLE handle, uint32_t address, void* data, uint32_t size, uint32_t* sizeOut);
typedef int32_t (*PFN_WNGetImage)(WN_HANDLE handle, WNFrameRecord* record, uint32_t timeoutMs);
typedef int32_t (*PFN_WNGetStatusDescription)(int32_t status, char* buffer, uint32_t size, uint32_t* sizeOut);
typedef int32_t (*PFN_WNSnapCallbackReg)(WN_HANDLE handle, WN_FRAME_CALLBACK callback, void* context);
typedef int32_t (*PFN_WNSnapCallbackUnReg)(WN_HANDLE handle);
typedef int32_t (*PFN_WNUtiCallbackRegister)(WN_HANDLE handle, void* callback, void* context);
typedef int32_t (*PFN_WNUtiCallbackUnRegister)(WN_HANDLE handle);
typedef int32_t (*PFN_WNIPConfig)(WN_HANDLE handle, const void* config, uint32_t size);

}  // extern "C"
