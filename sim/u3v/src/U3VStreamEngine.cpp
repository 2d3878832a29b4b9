#include "U3VStreamEngine.h"

#include <algorithm>

namespace ZvSim {

namespace {

constexpr uint32_t LEADER_PREFIX = 0x4C563355;
constexpr uint32_t TRAILER_PREFIX = 0x54563355;
constexpr uint32_t FRAME_WAIT_MS = 50;

void Store(uint8_t* data, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

CU3VStreamEngine::CU3VStreamEngine(CSimCamera& camera, CU3VRegisterMap& registers, CU3VEndpointQueue& stream)
    : m_camera(camera), m_registers(registers), m_stream(stream), m_thread([this] { __Run(); }) {}

CU3VStreamEngine::~CU3VStreamEngine() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_camera.CancelWaits();
    m_wake.notify_all();
    m_thread.join();
}

void CU3VStreamEngine::Enable(bool enable) {
    if (!enable) m_camera.CancelWaits();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_enabled = enable;
        // A disabled stream sends nothing more, not even the rest of a frame.
        if (!enable) m_stream.DropData();
    }
    m_wake.notify_all();
}

void CU3VStreamEngine::__Run() {
    std::shared_ptr<FRAME> frames[2] = {std::make_shared<FRAME>(), std::make_shared<FRAME>()};
    int current = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    while (true) {
        m_wake.wait(guard, [this] { return m_stop || m_enabled; });
        if (m_stop) return;
        guard.unlock();
        std::shared_ptr<FRAME>& frame = frames[current];
        // The buffer is reused only once the host has taken every byte of it.
        while (!m_stream.WaitReleased(frame, FRAME_WAIT_MS)) {
            std::lock_guard<std::mutex> check(m_lock);
            if (m_stop || !m_enabled) break;
        }
        const uint64_t payload = m_camera.PayloadSize();
        if (frame->size() < payload) frame->resize(payload);
        FRAME_INFO info;
        const size_t size = m_camera.NextFrame(frame->data(), frame->size(), info, FRAME_WAIT_MS);
        guard.lock();
        if (size == 0 || !m_enabled || m_stop) continue;
        // Sent under the lock, so a stream being disabled never receives a stale frame's rest.
        __Send(frame, size, info);
        current ^= 1;
    }
}

std::shared_ptr<CU3VStreamEngine::FRAME> CU3VStreamEngine::__Record(const uint8_t* bytes, uint32_t size) {
    return std::make_shared<FRAME>(bytes, bytes + size);
}

void CU3VStreamEngine::__Send(const std::shared_ptr<FRAME>& frame, uint64_t size, const FRAME_INFO& info) {
    const U3V_STREAM_LAYOUT layout = m_registers.StreamLayout();
    const bool chunk = info.PayloadType != PAYLOAD_IMAGE;

    uint8_t leader[CU3VRegisterMap::LEADER_SIZE] = {};
    Store(leader, LEADER_PREFIX, 4);
    Store(leader + 6, sizeof(leader), 2);
    Store(leader + 8, info.BlockId, 8);
    Store(leader + 18, info.PayloadType, 2);
    Store(leader + 20, info.TimestampNs, 8);
    Store(leader + 28, info.PixelFormat, 4);
    Store(leader + 32, info.Width, 4);
    Store(leader + 36, info.Height, 4);
    Store(leader + 40, info.OffsetX, 4);
    Store(leader + 44, info.OffsetY, 4);
    Store(leader + 48, info.PaddingX, 2);
    if (m_dropLeaders > 0) {
        --m_dropLeaders;
    } else {
        auto record = __Record(leader, sizeof(leader));
        m_stream.Push(record->data(), static_cast<uint32_t>(record->size()), record);
    }

    // The payload goes out in the transfers the host laid out; what does not fit is lost.
    std::vector<uint32_t> transfers(layout.TransferCount, layout.TransferSize);
    transfers.push_back(layout.FinalTransfer1Size);
    transfers.push_back(layout.FinalTransfer2Size);
    uint64_t sent = 0;
    for (uint32_t transfer : transfers) {
        const uint64_t count = std::min<uint64_t>(transfer, size - sent);
        if (count == 0) continue;
        m_stream.Push(frame->data() + sent, static_cast<uint32_t>(count), frame);
        sent += count;
    }

    const uint32_t trailerSize = chunk ? 36 : 32;
    uint8_t trailer[CU3VRegisterMap::TRAILER_SIZE] = {};
    Store(trailer, TRAILER_PREFIX, 4);
    Store(trailer + 6, trailerSize, 2);
    Store(trailer + 8, info.BlockId, 8);
    Store(trailer + 16, sent < size ? U3V_STATUS_DATA_OVERRUN : 0, 2);
    Store(trailer + 20, sent, 8);
    Store(trailer + 28, chunk && info.PayloadType != PAYLOAD_IMAGE_CHUNK ? info.ChunkLayoutId : info.Height, 4);
    if (chunk) Store(trailer + 32, info.ChunkLayoutId, 4);
    auto record = __Record(trailer, trailerSize);
    m_stream.Push(record->data(), static_cast<uint32_t>(record->size()), record);
}

}  // namespace ZvSim
