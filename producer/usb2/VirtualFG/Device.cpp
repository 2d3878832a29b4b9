/*
 * Opens one camera through the function table of its parent interface and passes parameter,
 * callback and frame calls on with the camera handle. A status other than 0 from these calls is
 * thrown as a vendor error with the library's text, so their VFG_OK means success. The device
 * hands out one shared stream and deletes itself once its count is used up and that stream is
 * gone; its destructor then reports to the parent.
 */
#include "Device.h"

#include "Interface.h"
#include "Stream.h"
#include "os/OSAPI.h"

namespace VirtualFG {

CDevice::CDevice(const std::string& deviceID, CInterface* parent, uint32_t access, const char* baseName)
    : m_id(deviceID), m_parent(parent) {
    const BASE_FUNCTIONS& base = m_parent->Functions();
    __Check(Require(base.Open, "WNOpen")(baseName, access, &m_handle));
    try {
        __Check(Require(base.GetParam, "WNGetParam")(m_handle, WN_DESCRIPTION_ADDRESS, nullptr, 0, &m_xmlSize));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle has to be closed here.
        __CloseHandle();
        throw;
    }
}

CDevice::~CDevice() {
    // The handle is closed first, because OnDeviceClosed may delete the parent, which unloads the
    // library holding the close function.
    __CloseHandle();
    m_parent->OnDeviceClosed(this);
}

// A failing close is only reported to the debug output: nothing can be done about it.
void CDevice::__CloseHandle() {
    const PFN_WNClose close = m_parent->Functions().Close;
    if (close == nullptr) return ZvOS::OutputDebugStringA("Base DLL do not support WNClose\n");
    const int32_t status = close(m_handle);
    if (status != 0) ZvOS::OutputDebugStringA((m_parent->GetStatusText(status) + "\n").c_str());
}

void CDevice::__Check(int32_t status) {
    if (status != 0) throw VFGExceptionVendorError(m_parent->GetStatusText(status), status);
}

int32_t CDevice::GetNumStreams(int32_t* count) {
    *count = 1;
    return VFG_OK;
}

int32_t CDevice::OpenStream(uint32_t index, IStream** stream) {
    if (index != 0) return VFG_UNSUPPORTED;
    std::lock_guard<std::mutex> guard(m_streamLock);
    // A second open shares the existing stream and raises its count, so each open needs its own
    // Release.
    if (m_stream != nullptr) m_stream->AddRef();
    else m_stream = new CStream(this);
    *stream = m_stream;
    return VFG_OK;
}

// The device goes with the last of its count and its stream; both are decided under the stream
// lock, so only one of a release and a stream close racing each other deletes it.
void CDevice::OnStreamClosed(IStream* stream) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        if (stream != m_stream) return;
        m_stream = nullptr;
        last = m_count <= 0;
    }
    // The delete waits until the guard is gone, because the lock is a member of the object being
    // deleted.
    if (last) delete this;
}

int32_t CDevice::Release() {
    int32_t count = 0;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_streamLock);
        count = --m_count;
        // With the stream still open, a count falling from 1 to 0 deletes nothing here;
        // OnStreamClosed later sees the 0 and deletes the device.
        last = count <= 0 && m_stream == nullptr;
    }
    if (last) delete this;
    return count;
}

int32_t CDevice::ReadParam(uint32_t address, void* data, uint32_t* size) {
    // The size works both ways: its value goes in as the capacity of data, and the pointer lets
    // the library report a length back.
    __Check(Require(m_parent->Functions().GetParam, "WNGetParam")(m_handle, address, data, *size, size));
    return VFG_OK;
}

int32_t CDevice::WriteParam(uint32_t address, const void* data, uint32_t* size) {
    __Check(Require(m_parent->Functions().SetParam, "WNSetParam")(m_handle, address, data, *size));
    return VFG_OK;
}

int32_t CDevice::RegisterFrameCallback(WN_FRAME_CALLBACK callback, void* context) {
    __Check(Require(m_parent->Functions().SnapCallbackReg, "WNFrameCallbackRegister")(m_handle, callback, context));
    return VFG_OK;
}

int32_t CDevice::UnregisterFrameCallback() {
    __Check(Require(m_parent->Functions().SnapCallbackUnReg, "WNFrameCallbackUnregister")(m_handle));
    return VFG_OK;
}

int32_t CDevice::GetImage(WNFrameRecord* record, uint32_t timeoutMs) {
    __Check(Require(m_parent->Functions().GetImage, "WNGetImage")(m_handle, record, timeoutMs));
    return VFG_OK;
}

}  // namespace VirtualFG
