// Builds one block: the cached test image, the frame counter stamped into its first
// four bytes, and the chunk data behind it while chunk mode is on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "CameraSettings.h"
#include "sim/SimCamera.h"

namespace ZvSim {

class CTestPattern;

class CFrameComposer {
public:
    CFrameComposer();
    ~CFrameComposer();

    void SetChunkTagOrder(CHUNK_TAG_ORDER order);
    // Fills info and writes min(capacity, block size) bytes; returns the count written.
    size_t Compose(const CAMERA_SETTINGS& settings, uint64_t blockId, uint64_t timestampNs, void* dest,
                   size_t capacity, FRAME_INFO& info, FRAME_STORES stores);

private:
    class CWriter;
    std::shared_ptr<const CTestPattern> __Pattern(const CAMERA_SETTINGS& settings);
    void __WriteChunks(CWriter& writer, const CAMERA_SETTINGS& settings, const FRAME_INFO& info) const;
    void __WriteTag(CWriter& writer, uint32_t chunkId, uint32_t length) const;

    std::mutex m_mutex;
    std::shared_ptr<const CTestPattern> m_pattern;
    std::atomic<CHUNK_TAG_ORDER> m_tagOrder{CHUNK_TAG_ORDER::LittleEndian};
};

}  // namespace ZvSim
