// The USB2 base library over the simulated USB2 cameras of libZvSim.so. Every function may run
// while another thread waits in WNGetImage on the same handle: a handle is looked up anew on each
// call and the camera it names stays alive for the call.
#include "rkusbbase/RkUSBBase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sim/USB2Sim.h"

// C linkage keeps the plain name and default visibility exports it, which a lookup by name needs.
// The macro also supplies the int32_t return type.
#define WN_API extern "C" __attribute__((visibility("default"))) int32_t

using namespace ZvSim;

namespace {

uint64_t HandleValue(WN_HANDLE handle) { return reinterpret_cast<uintptr_t>(handle); }

constexpr uint32_t kRegisterAccess[] = {2, 3, 4};  // read-only, control, exclusive

bool IsReadOnly(uint32_t access) { return access == 2; }

struct STATUS_TEXT {
    int32_t status;
    const char* text;
};

const STATUS_TEXT kStatusTexts[] = {
    {WN_SUCCESS, "Success"},
    {WN_ERR_INVALID_PARAMETER, "Invalid parameter"},
    {WN_ERR_INVALID_HANDLE, "Invalid device handle"},
    {WN_ERR_NO_DEVICE, "No such device"},
    {WN_ERR_DEVICE_BUSY, "Device is opened by another user"},
    {WN_ERR_TIMEOUT, "Timeout"},
    {WN_ERR_DISCONNECTED, "Device disconnected"},
    {WN_ERR_BUFFER_TOO_SMALL, "Buffer too small"},
    {WN_ERR_INCOMPLETE_FRAME, "Incomplete frame"},
    {WN_ERR_FRAME_TRUNCATED, "Frame larger than the buffer"},
    {WN_ERR_ACCESS_DENIED, "Device is opened read-only"},
    {WN_ERR_NOT_SUPPORTED, "Not supported"},
    {ACCESS_NOT_IMPLEMENTED, "Camera: register not implemented"},
    {ACCESS_INVALID_PARAMETER, "Camera: invalid value"},
    {ACCESS_INVALID_ADDRESS, "Camera: invalid address"},
    {ACCESS_WRITE_PROTECT, "Camera: register is read-only"},
    {ACCESS_BAD_ALIGNMENT, "Camera: bad alignment"},
    {ACCESS_ACCESS_DENIED, "Camera: access denied"},
    {ACCESS_BUSY, "Camera: busy"},
};

// Scans the table and falls back to the number in hexadecimal, so each status gets a text. The
// longest fallback takes 17 characters, 8 digits and the terminator, 26 of the 40 bytes.
std::string StatusText(int32_t status) {
    for (const STATUS_TEXT& entry : kStatusTexts)
        if (entry.status == status) return entry.text;
    char text[40];
    std::snprintf(text, sizeof(text), "Unknown status 0x%X", static_cast<uint32_t>(status));
    return text;
}

// The open, connected camera of a handle, or the status that refuses the call.
int32_t Lookup(WN_HANDLE handle, std::shared_ptr<CUSB2SimCamera>& camera, uint32_t* access = nullptr) {
    // The shared pointer handed back keeps the camera alive for the caller, even if another thread
    // closes the handle meanwhile. An unknown handle is told apart from a known one whose camera
    // is unplugged.
    camera = USB2HandleCamera(HandleValue(handle), access);
    if (!camera) return WN_ERR_INVALID_HANDLE;
    if (!camera->IsConnected()) return WN_ERR_DISCONNECTED;
    return WN_SUCCESS;
}

int32_t ReadDescription(CUSB2SimCamera& camera, uint32_t address, void* data, uint32_t size, uint32_t* sizeOut) {
    const std::string xml = camera.Camera().DescriptionXml();
    // Null data with size 0 at the start address asks for the length, which a caller needs before
    // it can allocate the buffer.
    if (data == nullptr && size == 0 && address == WN_DESCRIPTION_ADDRESS) {
        *sizeOut = static_cast<uint32_t>(xml.size());
        return WN_SUCCESS;
    }
    // InDescription has already ruled out lower addresses, so the subtraction cannot wrap, and the
    // 64-bit sum cannot overflow. A read that runs past the end is refused whole: of a 100-byte
    // text, 4 bytes at offset 96 are copied, 8 bytes are not.
    const uint64_t offset = address - WN_DESCRIPTION_ADDRESS;
    if (data == nullptr || offset + size > xml.size()) return WN_ERR_INVALID_PARAMETER;
    std::memcpy(data, xml.data() + offset, size);
    *sizeOut = size;
    return WN_SUCCESS;
}

// The range runs up to the feature registers, not to the end of the text; ReadDescription refuses
// addresses in the gap between them.
bool InDescription(CUSB2SimCamera& camera, uint32_t address) {
    return address >= WN_DESCRIPTION_ADDRESS && address < camera.Camera().FeatureBase();
}

// Waits out the time-out while frames are withheld; ends early when the handle goes away.
int32_t WaitWithoutFrame(WN_HANDLE handle, uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms and looks the handle up each time, which is how a close or an unplug on
    // another thread ends the wait. With a time-out of 0 the loop never runs and the result is a
    // time-out at once.
    while (std::chrono::steady_clock::now() < end) {
        std::shared_ptr<CUSB2SimCamera> camera;
        const int32_t status = Lookup(handle, camera);
        if (status != WN_SUCCESS) return status;
        // Success here means that frames flow again, not that one was taken; WNGetImage still has
        // to fetch it.
        if (!camera->FramesWithheld()) return WN_SUCCESS;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WN_ERR_TIMEOUT;
}

}  // namespace

WN_API WNEnumerate(void* buffer, uint32_t size, int32_t* byteCount, uint32_t /*timeoutMs*/) {
    // A nonzero injected status ends the call before its arguments are checked; zero lets it go
    // on.
    if (const int32_t injected = USB2BeginCall(USB2_CALL::Enumerate)) return injected;
    if (byteCount == nullptr) return WN_ERR_INVALID_PARAMETER;
    // The flag tells the simulator whether this is the data call or just the size query.
    const std::vector<std::string> records = USB2EnumerationRecords(buffer != nullptr);
    // The count covers every camera, also when the buffer holds fewer records.
    *byteCount = static_cast<int32_t>(records.size() * WN_RECORD_SIZE);
    if (buffer == nullptr) return WN_SUCCESS;
    // Whole records only: a buffer of 1536 bytes takes 1536 / 768 = 2 of three records, while the
    // count reports 2304.
    const size_t fits = std::min<size_t>(size / WN_RECORD_SIZE, records.size());
    for (size_t i = 0; i < fits; ++i) {
        char* record = static_cast<char*>(buffer) + i * WN_RECORD_SIZE;
        // The zeros terminate a shorter text; one of 768 bytes or more is cut and fills its record
        // without a terminator.
        std::memset(record, 0, WN_RECORD_SIZE);
        std::memcpy(record, records[i].data(), std::min<size_t>(records[i].size(), WN_RECORD_SIZE));
    }
    return WN_SUCCESS;
}

WN_API WNOpen(const char* name, uint32_t access, WN_HANDLE* handle) {
    if (const int32_t injected = USB2BeginCall(USB2_CALL::Open)) return injected;
    if (name == nullptr || handle == nullptr ||
        std::find(std::begin(kRegisterAccess), std::end(kRegisterAccess), access) == std::end(kRegisterAccess))
        return WN_ERR_INVALID_PARAMETER;
    // The name may be a full record without a terminator, so the scan for its end stops at the
    // record size.
    const std::shared_ptr<CUSB2SimCamera> camera =
        USB2FindByRecord(std::string(name, strnlen(name, WN_RECORD_SIZE)));
    if (!camera) return WN_ERR_NO_DEVICE;
    // One open handle per camera, whatever access either side asks for.
    if (USB2IsOpen(camera)) return WN_ERR_DEVICE_BUSY;
    *handle = reinterpret_cast<WN_HANDLE>(static_cast<uintptr_t>(USB2OpenHandle(camera, access)));
    return WN_SUCCESS;
}

WN_API WNClose(WN_HANDLE handle) {
    if (const int32_t injected = USB2BeginCall(USB2_CALL::Close)) return injected;
    // Lookup is not used here, since it would refuse an unplugged camera whose handle must still
    // be closable. The camera is fetched first because the handle no longer leads to it after the
    // close.
    const std::shared_ptr<CUSB2SimCamera> camera = USB2HandleCamera(HandleValue(handle));
    if (!camera || !USB2CloseHandle(HandleValue(handle))) return WN_ERR_INVALID_HANDLE;
    // This has to follow the close: a woken WNGetImage looks the handle up again, and finding it
    // gone is what makes it report an invalid handle instead of a time-out.
    camera->Camera().CancelWaits();  // a frame wait on the closed handle ends now
    return WN_SUCCESS;
}

WN_API WNGetParam(WN_HANDLE handle, uint32_t address, void* data, uint32_t size, uint32_t* sizeOut) {
    if (const int32_t injected = USB2BeginCall(USB2_CALL::GetParam)) return injected;
    std::shared_ptr<CUSB2SimCamera> camera;
    if (const int32_t status = Lookup(handle, camera)) return status;
    if (sizeOut == nullptr) return WN_ERR_INVALID_PARAMETER;
    // Comes before the null check below, because null data is a valid length query inside the
    // description.
    if (InDescription(*camera, address)) return ReadDescription(*camera, address, data, size, sizeOut);
    if (data == nullptr || size == 0) return WN_ERR_INVALID_PARAMETER;
    // The camera's own status goes back unchanged, and sizeOut is written on success only.
    if (const int status = camera->Camera().ReadRegisters(address, data, size)) return status;
    *sizeOut = size;
    return WN_SUCCESS;
}

WN_API WNSetParam(WN_HANDLE handle, uint32_t address, const void* data, uint32_t size) {
    if (const int32_t injected = USB2BeginCall(USB2_CALL::SetParam)) return injected;
    std::shared_ptr<CUSB2SimCamera> camera;
    uint32_t access = 0;
    if (const int32_t status = Lookup(handle, camera, &access)) return status;
    if (data == nullptr || size == 0) return WN_ERR_INVALID_PARAMETER;
    // Access is the one given at open; the write is refused here and never reaches the camera.
    if (IsReadOnly(access)) return WN_ERR_ACCESS_DENIED;
    return camera->Camera().WriteRegisters(address, data, size);
}

// Waits while frames are withheld, lets the camera write straight into the caller's buffer, then
// fills in the record. Success means that a frame was delivered; whether it is whole stands in
// record->status.
WN_API WNGetImage(WN_HANDLE handle, WNFrameRecord* record, uint32_t timeoutMs) {
    if (const int32_t injected = USB2BeginCall(USB2_CALL::GetImage)) return injected;
    std::shared_ptr<CUSB2SimCamera> camera;
    if (const int32_t status = Lookup(handle, camera)) return status;
    if (record == nullptr || record->image == 0 || record->bufferSize == 0) return WN_ERR_INVALID_PARAMETER;
    if (camera->FramesWithheld()) {
        if (const int32_t status = WaitWithoutFrame(handle, timeoutMs)) return status;
    }
    FRAME_INFO info;
    const size_t written = camera->Camera().NextFrame(reinterpret_cast<void*>(static_cast<uintptr_t>(record->image)),
                                                      record->bufferSize, info, timeoutMs);
    // No bytes means no frame. A second lookup finds the cause: handle closed, camera unplugged,
    // or else a plain time-out.
    if (written == 0) {
        std::shared_ptr<CUSB2SimCamera> still;
        const int32_t status = Lookup(handle, still);
        return status != WN_SUCCESS ? status : WN_ERR_TIMEOUT;
    }
    camera->CarryOverLink(written);
    if (const uint32_t delay = camera->FrameDelay()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    uint32_t width = info.Width, height = info.Height, pixelFormat = info.PixelFormat;
    camera->TakeFrameSizes(width, height, pixelFormat);
    record->width = static_cast<int32_t>(width);
    record->height = static_cast<int32_t>(height);
    record->pixelFormat = static_cast<int32_t>(pixelFormat);
    record->bytesWritten = written;
    // Taken for each delivered frame, also when truncation overrides it below.
    const int32_t marked = camera->TakeFrameStatus();
    // Truncation wins over a marked status: a payload of 1500 bytes in a buffer of 1000 gives
    // WN_ERR_FRAME_TRUNCATED.
    record->status = static_cast<uint32_t>(info.ValidPayloadSize > record->bufferSize ? WN_ERR_FRAME_TRUNCATED : marked);
    return WN_SUCCESS;
}

// Needs no handle. A null buffer asks for the length, which counts the terminator: 8 for
// "Timeout". When the buffer is too small, sizeOut is left as it was.
WN_API WNGetStatusDescription(int32_t status, char* buffer, uint32_t size, uint32_t* sizeOut) {
    if (sizeOut == nullptr) return WN_ERR_INVALID_PARAMETER;
    const std::string text = StatusText(status);
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (buffer != nullptr) {
        if (size < needed) return WN_ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, text.c_str(), needed);
    }
    *sizeOut = needed;
    return WN_SUCCESS;
}

// Frame callbacks and the utility functions are not offered by the simulated cameras.
WN_API WNSnapCallbackReg(WN_HANDLE, WN_FRAME_CALLBACK, void*) { return WN_ERR_NOT_SUPPORTED; }
// Exported all the same, so a lookup by name finds a function that answers with a status.
WN_API WNSnapCallbackUnReg(WN_HANDLE) { return WN_ERR_NOT_SUPPORTED; }
WN_API WNUtiCallbackRegister(WN_HANDLE, void*, void*) { return WN_ERR_NOT_SUPPORTED; }
WN_API WNUtiCallbackUnRegister(WN_HANDLE) { return WN_ERR_NOT_SUPPORTED; }
WN_API WNIPConfig(WN_HANDLE, const void*, uint32_t) { return WN_ERR_NOT_SUPPORTED; }
