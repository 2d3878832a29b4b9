/*
 * Answers control requests for stream channels and their buffers. IoControl picks the request by
 * its code, the helpers turn a handle into an entry of one of two maps under m_lock, and the
 * channel object does the work. A client opens a channel, announces buffers on it, attaches memory
 * to them, and can revoke a buffer only while it is not attached. Both maps draw handles from one
 * counter, so a channel handle does not double as a buffer handle. Refusals return FALSE with the
 * last error set.
 */
#include "FilterDevice.h"

#include <cstring>
#include <vector>

namespace ZvGvFilter {

namespace {

constexpr DWORD ERROR_BUSY = 170;

// Returns FALSE so that a caller can set the error and leave in one statement. An accepted attach
// leaves this way too, with ERROR_IO_PENDING.
BOOL Fail(DWORD error) {
    ZvOS::SetLastError(error);
    return FALSE;
}

// The byte count is optional. The last error is cleared so that an earlier failure does not show
// after a success.
BOOL Done(DWORD* returned, DWORD bytes) {
    if (returned) *returned = bytes;
    ZvOS::SetLastError(ZvOS::ERROR_SUCCESS);
    return TRUE;
}

// The input must be exactly the 8 bytes of a handle. It is copied out because the caller's pointer
// need not be aligned for a uint64_t.
bool ReadHandle(const void* in, DWORD inSize, uint64_t& handle) {
    if (!in || inSize != sizeof(handle)) return false;
    std::memcpy(&handle, in, sizeof(handle));
    return true;
}

}  // namespace

CFilterDevice::~CFilterDevice() { CancelAll(); }

// Closing the handle ends every channel: threads joined, attached buffers given back.
void CFilterDevice::CancelAll() {
    std::map<uint64_t, CHANNEL> channels;
    {
        // The map is emptied under the lock but the channels are closed after it is released, so
        // joining threads does not hold up other requests. A second call finds an empty map and
        // does nothing.
        std::lock_guard<std::mutex> guard(m_lock);
        channels.swap(m_channels);
    }
    for (auto& entry : channels) entry.second->Close();
}

BOOL CFilterDevice::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                              OVERLAPPED* overlapped) {
    if (returned) *returned = 0;
    // These two requests carry a whole record, so they must be handled before the input is read as
    // a bare handle.
    if (code == IOCTL_OPEN_SC) return __OpenChannel(in, inSize, out, outSize, returned);
    if (code == IOCTL_SET_SC_PARAM) return __SetParam(in, inSize) ? Done(returned, 0) : FALSE;
    uint64_t handle = 0;
    if (!ReadHandle(in, inSize, handle)) return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    switch (code) {
    case IOCTL_CLOSE_SC:
        return __CloseChannel(handle) ? Done(returned, 0) : FALSE;
    case IOCTL_START_ACQ:
    case IOCTL_STOP_ACQ:
    case IOCTL_DETACH_ALL_BUFFER: {
        CHANNEL channel = __Channel(handle);
        if (!channel) return Fail(ZvOS::ERROR_INVALID_HANDLE);
        if (code == IOCTL_START_ACQ && !channel->Start()) return Fail(ZvOS::ERROR_NOT_ENOUGH_MEMORY);
        if (code == IOCTL_STOP_ACQ) channel->Stop();
        if (code == IOCTL_DETACH_ALL_BUFFER) channel->DetachAll();
        return Done(returned, 0);
    }
    case IOCTL_ANNOUNCE_BUFFER:
        return __Announce(handle, out, outSize, returned);
    case IOCTL_REVOKE_BUFFER:
        return __Revoke(handle) ? Done(returned, 0) : FALSE;
    case IOCTL_ATTACH_BUFFER:
        // Here the output buffer is the memory to be filled, not a place for an answer, so the
        // byte count stays 0.
        return __Attach(handle, out, outSize, overlapped);
    case IOCTL_GET_BUFFER_INFO:
        return __BufferInfo(handle, out, outSize, returned);
    case IOCTL_GET_SC_STATISTIC_INFO:
        return __Statistics(handle, out, outSize, returned);
    default:
        return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    }
}

// Hands out a shared pointer, so the channel outlives a close on another thread and can be used
// without m_lock.
CFilterDevice::CHANNEL CFilterDevice::__Channel(uint64_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_channels.find(handle);
    return found == m_channels.end() ? nullptr : found->second;
}

BOOL CFilterDevice::__OpenChannel(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (!in || inSize != sizeof(OPEN_SC_RECORD) || !out || outSize < sizeof(uint64_t))
        return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    OPEN_SC_RECORD record;
    std::memcpy(&record, in, sizeof(record));
    // Built and checked before the lock is taken; a channel that is not valid never gets a handle.
    auto channel = std::make_shared<CStreamChannel>(record);
    if (!channel->Valid()) return Fail(ZvOS::ERROR_FILE_NOT_FOUND);  // no socket holds that port
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t handle = m_nextHandle++;
    m_channels[handle] = channel;
    std::memcpy(out, &handle, sizeof(handle));
    return Done(returned, sizeof(handle));
}

BOOL CFilterDevice::__CloseChannel(uint64_t handle) {
    CHANNEL channel;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_channels.find(handle);
        if (found == m_channels.end()) return Fail(ZvOS::ERROR_INVALID_HANDLE);
        // This reference keeps the channel alive past the erase, so Close can run outside the
        // lock.
        channel = found->second;
        m_channels.erase(found);
    }
    channel->Close();
    return TRUE;
}

BOOL CFilterDevice::__Announce(uint64_t channelHandle, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(uint64_t)) return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(m_lock);
    auto channel = m_channels.find(channelHandle);
    if (channel == m_channels.end()) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    const uint64_t handle = m_nextHandle++;
    BUFFER_ENTRY& entry = m_buffers[handle];
    // The entry shares ownership of the channel, so the buffer can still be queried and revoked
    // after its channel handle is closed.
    entry.Channel = channel->second;
    entry.Buffer.reset(new DRIVER_BUFFER);
    entry.Buffer->Handle = handle;
    entry.Buffer->Channel = channelHandle;
    std::memcpy(out, &handle, sizeof(handle));
    return Done(returned, sizeof(handle));
}

BOOL CFilterDevice::__Revoke(uint64_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_buffers.find(handle);
    if (found == m_buffers.end()) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    // Attaching takes the same lock, so no attach through this device can slip in between this
    // check and the erase.
    if (found->second.Channel->IsAttached(*found->second.Buffer)) return Fail(ERROR_BUSY);
    m_buffers.erase(found);
    return TRUE;
}

// The request stays pending until the buffer is filled or given back.
BOOL CFilterDevice::__Attach(uint64_t handle, void* memory, DWORD size, OVERLAPPED* overlapped) {
    if (!memory || size == 0 || !overlapped) return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_buffers.find(handle);
    if (found == m_buffers.end()) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    CHANNEL channel = found->second.Channel;
    DRIVER_BUFFER& buffer = *found->second.Buffer;
    if (!channel->AttachIfFree(buffer, static_cast<uint8_t*>(memory), size, overlapped)) return Fail(ERROR_BUSY);
    // This is the success path: FALSE with ERROR_IO_PENDING says the request was accepted.
    return Fail(ZvOS::ERROR_IO_PENDING);
}

BOOL CFilterDevice::__SetParam(const void* in, DWORD inSize) {
    if (!in || inSize != sizeof(SC_PARAM_RECORD)) return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    SC_PARAM_RECORD record;
    std::memcpy(&record, in, sizeof(record));
    // Ids run from 0 to SC_PARAM_COUNT - 1, and a value is exactly 4 bytes.
    if (record.ParamId >= SC_PARAM_COUNT || record.ValueLength != sizeof(uint32_t) || record.ValueAddress == 0)
        return Fail(ZvOS::ERROR_INVALID_PARAMETER);
    CHANNEL channel = __Channel(record.Channel);
    if (!channel) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    uint32_t value;
    // The record carries the address of the value, not the value itself.
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(record.ValueAddress)), sizeof(value));
    channel->SetParam(record.ParamId, value);
    return TRUE;
}

BOOL CFilterDevice::__BufferInfo(uint64_t handle, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(BUFFER_INFO_RECORD)) return Fail(ZvOS::ERROR_INSUFFICIENT_BUFFER);
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_buffers.find(handle);
    if (found == m_buffers.end()) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    BUFFER_INFO_RECORD record;
    // The channel fills a local copy while m_lock keeps the buffer from being revoked.
    found->second.Channel->ReadRecord(*found->second.Buffer, record);
    std::memcpy(out, &record, sizeof(record));
    return Done(returned, sizeof(record));
}

BOOL CFilterDevice::__Statistics(uint64_t handle, void* out, DWORD outSize, DWORD* returned) {
    if (!out || outSize < sizeof(STATISTIC_RECORD)) return Fail(ZvOS::ERROR_INSUFFICIENT_BUFFER);
    CHANNEL channel = __Channel(handle);
    if (!channel) return Fail(ZvOS::ERROR_INVALID_HANDLE);
    STATISTIC_RECORD record;
    channel->ReadStatistics(record);
    std::memcpy(out, &record, sizeof(record));
    return Done(returned, sizeof(record));
}

}  // namespace ZvGvFilter
