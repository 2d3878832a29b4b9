/*
 * Turns a settings snapshot into the bytes of one block and the info that describes it. Compose
 * gets the test image from a one-entry cache, writes counter, image and chunks in that order
 * through a bounded writer, and reports how much was written. The info always describes the whole
 * block, even when the destination is too small for it.
 */
#include "FrameComposer.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "ChunkLayout.h"
#include "TestPattern.h"

namespace ZvSim {

// Appends to the destination and silently drops what does not fit.
class CFrameComposer::CWriter {
public:
    CWriter(void* dest, size_t capacity) : m_dest(static_cast<uint8_t*>(dest)), m_capacity(capacity) {}
    void Put(const void* data, size_t size) {
        PutBy(size, [data](uint8_t* to, size_t n) { std::memcpy(to, data, n); });
    }
    // `write` fills the next bytes, as many of `size` as fit: it gets where and how many.
    template <class WRITE>
    void PutBy(size_t size, WRITE write) {
        // m_written never exceeds m_capacity, so the subtraction cannot wrap. With 10 bytes of
        // room and 8 written, a put of 4 writes 2 and later puts write nothing.
        const size_t n = std::min(size, m_capacity - m_written);
        if (n == 0)
            return;  // dest may be null when nothing fits
        write(m_dest + m_written, n);
        m_written += n;
    }
    size_t Written() const { return m_written; }

private:
    uint8_t* m_dest;
    size_t m_capacity;
    size_t m_written = 0;
};

CFrameComposer::CFrameComposer() = default;
CFrameComposer::~CFrameComposer() = default;

void CFrameComposer::SetChunkTagOrder(CHUNK_TAG_ORDER order) { m_tagOrder = order; }

std::shared_ptr<const CTestPattern> CFrameComposer::__Pattern(const CAMERA_SETTINGS& settings) {
    // The lock is held while rendering, so concurrent callers with the same settings wait for one
    // image instead of each making their own.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pattern || !m_pattern->Matches(settings)) {
        m_pattern.reset();  // frees the old image before the new one is rendered
        m_pattern = std::make_shared<const CTestPattern>(settings);
    }
    return m_pattern;
}

size_t CFrameComposer::Compose(const CAMERA_SETTINGS& settings, uint64_t blockId, uint64_t timestampNs,
                               void* dest, size_t capacity, FRAME_INFO& info, FRAME_STORES stores) {
    // Holding a reference keeps this image alive for the whole call, even if another thread
    // replaces the cached one meanwhile.
    const std::shared_ptr<const CTestPattern> pattern = __Pattern(settings);
    info = FRAME_INFO();
    info.BlockId = blockId;
    info.TimestampNs = timestampNs;
    info.Width = settings.Width;
    info.Height = settings.Height;
    info.OffsetX = settings.OffsetX;
    info.OffsetY = settings.OffsetY;
    info.PixelFormat = settings.PixelFormat;
    info.PayloadType = settings.ChunkModeActive ? PAYLOAD_IMAGE_CHUNK : PAYLOAD_IMAGE;
    info.ImageSize = pattern->ImageSize();
    // A return value below this size tells the caller that the block was cut short.
    info.ValidPayloadSize = BlockSize(info.ImageSize, settings.ChunkModeActive, settings.ChunkMask);
    info.ChunkLayoutId = ChunkLayoutId(info.ImageSize, settings.ChunkModeActive, settings.ChunkMask);

    CWriter writer(dest, capacity);
    uint8_t counter[4];
    // Only the low 32 bits of the block id are stamped, so the counter wraps while BlockId goes
    // on. Block 258 starts with 02 01 00 00.
    StoreLe32(counter, uint32_t(blockId));
    writer.Put(counter, sizeof counter);
    // The copy begins behind the counter, at image offset 4, so the stamp is not overwritten. The
    // image must have at least four bytes.
    writer.PutBy(info.ImageSize - sizeof counter, [&](uint8_t* to, size_t n) {
        pattern->CopyImage(blockId, sizeof counter, to, n, stores);
    });
    if (settings.ChunkModeActive)
        __WriteChunks(writer, settings, info);
    return writer.Written();
}

void CFrameComposer::__WriteChunks(CWriter& writer, const CAMERA_SETTINGS& settings, const FRAME_INFO& info) const {
    // A tag follows the data it describes, so the image tag comes right after the last image byte.
    __WriteTag(writer, CHUNK_ID_IMAGE, uint32_t(info.ImageSize));
    // Goes through the same ids in the same way as BlockSize; a change to one needs the same
    // change in the other, or ValidPayloadSize no longer matches the bytes written.
    for (uint32_t id = CHUNK_ID_TIMESTAMP; id <= CHUNK_ID_EXPOSURE_TIME; ++id) {
        if (!(settings.ChunkMask & (1u << id)))
            continue;
        uint8_t data[8] = {};
        switch (id) {
        case CHUNK_ID_TIMESTAMP: StoreLe64(data, info.TimestampNs); break;
        case CHUNK_ID_FRAME_ID: StoreLe64(data, info.BlockId); break;
        case CHUNK_ID_WIDTH: StoreLe32(data, info.Width); break;
        case CHUNK_ID_HEIGHT: StoreLe32(data, info.Height); break;
        case CHUNK_ID_OFFSET_X: StoreLe32(data, info.OffsetX); break;
        case CHUNK_ID_OFFSET_Y: StoreLe32(data, info.OffsetY); break;
        case CHUNK_ID_PIXEL_FORMAT: StoreLe32(data, info.PixelFormat); break;
        case CHUNK_ID_EXPOSURE_TIME: StoreLeDouble(data, double(settings.ExposureUs)); break;
        }
        // Four-byte values fill only the first half of data, and the length keeps the unused half
        // out of the block.
        writer.Put(data, ChunkDataLength(id));
        __WriteTag(writer, id, ChunkDataLength(id));
    }
}

void CFrameComposer::__WriteTag(CWriter& writer, uint32_t chunkId, uint32_t length) const {
    uint8_t tag[CHUNK_TAG_SIZE];
    // The order affects tags only; chunk data stays little-endian. A length of 8 is 00 00 00 08
    // here and 08 00 00 00 in the other branch.
    if (m_tagOrder == CHUNK_TAG_ORDER::BigEndian) {
        StoreBe32(tag, chunkId);
        StoreBe32(tag + 4, length);
    } else {
        StoreLe32(tag, chunkId);
        StoreLe32(tag + 4, length);
    }
    writer.Put(tag, sizeof tag);
}

}  // namespace ZvSim
