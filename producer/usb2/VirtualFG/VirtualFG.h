// The adapter layer between the USB2 producer's modules and the USB2 base libraries: one system
// that knows the base libraries' names, one interface per loaded library, one device per open
// camera and one stream per device. Objects count their references by hand and tell their
// parent when they go. Base-library failures are thrown; requests an object does not serve
// answer VFG_UNSUPPORTED.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rkusbbase/RkUSBBase.h"

namespace VirtualFG {

enum : int32_t {
    VFG_OK = 0,
    VFG_NOTHING_FOUND = -1,  // no camera listed; a failed frame call
    VFG_UNSUPPORTED = -3,    // not served, a name not listed, an index out of range
    VFG_DISCONNECTED = -4,   // a frame call on a camera that was unplugged
};

class VFGException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A device name that the last enumeration did not list.
class VFGExceptionInvalidParameter : public VFGException {
public:
    using VFGException::VFGException;
};

// A base-library call that failed with its status, or a base-library function that is missing (0).
class VFGExceptionVendorError : public std::exception {
public:
    explicit VFGExceptionVendorError(std::string text, int32_t status = 0) : m_text(std::move(text)), m_status(status) {}
    const char* what() const noexcept override { return m_text.c_str(); }
    int32_t Status() const { return m_status; }

private:
    std::string m_text;
    int32_t m_status;
};

class IStream {
public:
    virtual ~IStream() = default;
    virtual int32_t Start(int32_t unused) = 0;
    virtual int32_t Stop(int32_t unused) = 0;
    // 0 for a delivered frame (an incomplete one leaves its status text in the text area of
    // STREAM_TEXT_SIZE bytes), VFG_NOTHING_FOUND when no frame came.
    virtual int32_t GetImage(WNFrameRecord* record, uint32_t timeoutMs, char* text) = 0;
    virtual int32_t SetParam(int32_t type, const int32_t* value) = 0;
    virtual int32_t GetParam(int32_t type, void* result) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t AddRef() = 0;
    virtual void ClearQueues() = 0;
    virtual void QueueBuffer(void* data, uint64_t length) = 0;
};

constexpr size_t STREAM_TEXT_SIZE = 128;

class IDevice {
public:
    virtual ~IDevice() = default;
    virtual int32_t GetNumStreams(int32_t* count) = 0;
    virtual int32_t OpenStream(uint32_t index, IStream** stream) = 0;
    virtual int32_t WriteParam(uint32_t address, const void* data, uint32_t* size) = 0;
    virtual int32_t ReadParam(uint32_t address, void* data, uint32_t* size) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t AddRef() = 0;
    virtual uint32_t GetXMLSize() = 0;
    virtual int32_t RegisterFrameCallback(WN_FRAME_CALLBACK callback, void* context) = 0;
    virtual int32_t UnregisterFrameCallback() = 0;
    virtual int32_t GetImage(WNFrameRecord* record, uint32_t timeoutMs) = 0;
};

class IInterface {
public:
    virtual ~IInterface() = default;
    virtual int32_t GetNumDevices(int32_t* count) = 0;
    virtual int32_t GetDeviceName(uint32_t index, char* buffer, size_t* size) = 0;
    virtual int32_t OpenDevice(const char* deviceID, IDevice** device, uint32_t access, const char* baseName) = 0;
    virtual int32_t SetParam(int32_t type, const char* text) = 0;
    virtual int32_t GetParam(int32_t type, char* buffer, size_t* size) = 0;
    virtual int32_t IsDeviceOpen(const char* baseName, bool* open) = 0;
    virtual int32_t UpdateDeviceList(uint32_t timeoutMs) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t AddRef() = 0;
};

class ISystem {
public:
    virtual ~ISystem() = default;
    virtual int32_t GetNumInterfaces(int32_t* count) = 0;
    virtual int32_t GetInterfaceName(uint32_t index, char* buffer, size_t* size) = 0;
    virtual int32_t OpenInterface(const char* name, IInterface** iface) = 0;
    virtual int32_t SetParam(int32_t, void*, void*) = 0;
    virtual int32_t GetParam(int32_t, void*, void*) = 0;
    virtual int32_t Release() = 0;
    virtual int32_t AddRef() = 0;
};

// The system over the base libraries named by the producer's string resource 125.
ISystem* CreateSystem();

// Copies the text and its zero into the buffer (none: the size alone); the type, when given,
// becomes INFO_DATATYPE_STRING. std::invalid_argument for a missing size or a short buffer.
void CopyTextOut(void* buffer, size_t* size, int32_t* type, const std::string& text);

// printf-style, cut to 255 characters.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VirtualFG
