/*
 * Fetches frames for one device straight from the base library's function table and keeps a
 * running flag, parameters and buffer queues beside that. The flag and parameters share one lock,
 * the queues another. GetImage uses neither lock, nor the flag or the queues, so a waiting frame
 * call does not hold up Start, Stop or a parameter change. The last Release deletes the stream,
 * whose destructor tells the device, which may then delete itself.
 */
#include "Stream.h"

#include <cstring>

#include "Device.h"
#include "Interface.h"

namespace VirtualFG {

namespace {
enum : int32_t { PARAM_INTERVAL = 4, PARAM_SLEEP = 5, PARAM_COUNTERS = 6, PARAM_RUNNING = 7 };
}  // namespace

CStream::CStream(CDevice* device) : m_device(device) {}

CStream::~CStream() {
    Stop(0);
    // Kept as the last step, since m_device may no longer exist afterwards.
    m_device->OnStreamClosed(this);
}

int32_t CStream::Start(int32_t) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_running = true;
    return VFG_OK;
}

int32_t CStream::Stop(int32_t) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_running = false;
    return VFG_OK;
}

// A failed call gives VFG_NOTHING_FOUND (VFG_DISCONNECTED for an unplugged camera) and leaves
// the text alone; a delivered frame that is
// not complete gives 0 with its status text, cut to the text area.
int32_t CStream::GetImage(WNFrameRecord* record, uint32_t timeoutMs, char* text) {
    CInterface* iface = m_device != nullptr ? m_device->GetInterface() : nullptr;
    if (iface == nullptr || iface->Functions().GetImage == nullptr) return VFG_NOTHING_FOUND;
    const int32_t status = iface->Functions().GetImage(m_device->GetHandle(), record, timeoutMs);
    // Tested ahead of the general failure, which would otherwise report an unplugged camera as
    // VFG_NOTHING_FOUND.
    if (status == WN_ERR_DISCONNECTED) return VFG_DISCONNECTED;
    if (status != WN_SUCCESS) return VFG_NOTHING_FOUND;
    if (record->status != 0 && text != nullptr) {
        const std::string status = iface->GetStatusText(static_cast<int32_t>(record->status));
        // One byte is kept for the terminator, so text must have room for STREAM_TEXT_SIZE bytes.
        const size_t length = std::min(status.size(), STREAM_TEXT_SIZE - 1);
        std::memcpy(text, status.data(), length);
        text[length] = '\0';
    }
    return VFG_OK;
}

int32_t CStream::SetParam(int32_t type, const int32_t* value) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    // Types other than these two change nothing and still give VFG_OK.
    if (type == PARAM_INTERVAL) m_interval = *value;
    if (type == PARAM_SLEEP) m_sleep = *value;
    return VFG_OK;
}

int32_t CStream::GetParam(int32_t type, void* result) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    // The result must point to the width its type needs: 32 bits for the interval and the sleep,
    // 64 for the sum of the counters, one byte for the flag.
    switch (type) {
        case PARAM_INTERVAL: *static_cast<int32_t*>(result) = m_interval; return VFG_OK;
        case PARAM_SLEEP: *static_cast<int32_t*>(result) = m_sleep; return VFG_OK;
        case PARAM_COUNTERS: *static_cast<uint64_t*>(result) = m_counters[0] + m_counters[1]; return VFG_OK;
        case PARAM_RUNNING: *static_cast<uint8_t*>(result) = m_running ? 1 : 0; return VFG_OK;
        default: return VFG_UNSUPPORTED;
    }
}

int32_t CStream::Release() {
    const int32_t count = m_count > 0 ? --m_count : 0;
    if (count == 0) delete this;
    return count;
}

void CStream::ClearQueues() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_input.clear();
    m_output.clear();
}

void CStream::QueueBuffer(void* data, uint64_t length) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Only the pointer is stored, not the bytes it leads to, and the entry's count starts at 0.
    m_input.push_back(std::make_shared<CBufferObject>(CBufferObject{length, data, 0}));
}

}  // namespace VirtualFG
