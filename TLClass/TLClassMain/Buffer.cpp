/*
 * Carries one block of client memory through its life with the producer: allocate, announce,
 * queue, revoke. The handle the producer returns marks the announced state, and queueing and
 * revoking depend on it. Memory and size change together and outlive a revoke, so the same block
 * can be announced again. For chunk data, the layout is read from the producer, checked against
 * the buffer size, and then bound to a GenApi adapter that works directly on this memory.
 */
#include "TLClassMain/Buffer.h"

#include <algorithm>
#include <new>

#include <GenApi/CChunkAdapterGeneric.h>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"

CBuffer::~CBuffer() { RevokeBuffer(); }

void CBuffer::AllocateBuffer(size_t size) {
    if (size == 0) {
        throw CUnexpectedError("Can not allocate zero bytes memory", __FILE__, __LINE__, "CBuffer::AllocateBuffer");
    }
    // Zero is refused above and m_Size starts at zero, so equal sizes mean that memory is already
    // there.
    if (size == m_Size) {
        return;
    }
    try {
        // Not value-initialised: the producer writes every byte it reports as filled.
        m_Memory.reset(new uint8_t[size]);
        // Set after the allocation, so a failed one leaves the old memory with its matching size.
        m_Size = size;
    } catch (const std::bad_alloc& error) {
        throw CUnexpectedError(error.what(), __FILE__, __LINE__, "CBuffer::AllocateBuffer");
    }
}

void CBuffer::AnnounceBuffer() {
    if (IsAnnounced()) {
        return;
    }
    if (!m_Memory) {
        throw CUnexpectedError("Can not announce a buffer before allocating it", __FILE__, __LINE__,
                               "CBuffer::AnnounceBuffer");
    }
    // A local receives the handle, so a failed announcement leaves the buffer unannounced.
    BUFFER_HANDLE handle = nullptr;
    ZV_THROW_IF_FAILED(m_Lib.DSAnnounceBuffer(m_Stream, m_Memory.get(), m_Size, this, &handle), m_Lib,
                       "CBuffer::AnnounceBuffer");
    m_Handle = handle;
}

void CBuffer::QueueBuffer() {
    if (!IsAnnounced()) {
        throw CUnexpectedError("Can not queue a buffer before announcing it", __FILE__, __LINE__,
                               "CBuffer::QueueBuffer");
    }
    ZV_THROW_IF_FAILED(m_Lib.DSQueueBuffer(m_Stream, m_Handle), m_Lib, "CBuffer::QueueBuffer");
}

void CBuffer::RevokeBuffer() {
    if (!IsAnnounced()) {
        return;
    }
    // Logged rather than thrown because the destructor comes through here as well.
    ZV_LOG_IF_FAILED(m_Lib.DSRevokeBuffer(m_Stream, m_Handle, nullptr, nullptr), m_Lib, "CBuffer::RevokeBuffer");
    m_Handle = nullptr;
}

size_t CBuffer::__GetChunkDataSize() const {
    size_t count = 0;
    // With a null array the producer reports just the number of entries.
    ZV_THROW_IF_FAILED(m_Lib.DSGetBufferChunkData(m_Stream, m_Handle, nullptr, &count), m_Lib,
                       "CBuffer::__GetChunkDataSize");
    return count;
}

CChunkLayout CBuffer::__GetChunkDataContent(size_t count) const {
    CChunkLayout layout(count, SINGLE_CHUNK_DATA{});
    if (count == 0) {
        return layout;
    }
    // count goes in as the capacity of the array and comes back as the number of entries written.
    ZV_THROW_IF_FAILED(m_Lib.DSGetBufferChunkData(m_Stream, m_Handle, layout.data(), &count), m_Lib,
                       "CBuffer::__GetChunkDataContent");
    // A producer may report fewer entries than it first counted, never more.
    layout.resize(std::min(count, layout.size()));
    return layout;
}

CChunkLayout CBuffer::GetChunkDataInfo() const {
    return __GetChunkDataContent(__GetChunkDataSize());
}

bool CBuffer::CheckChunkDataInfo(const CChunkLayout& layout) const {
    for (const SINGLE_CHUNK_DATA& entry : layout) {
        // The order of the tests matters: the sign is checked before the cast, and the length
        // before the subtraction, which could otherwise wrap. With 1000 bytes and a length of 200,
        // offset 800 passes and 801 is reported.
        if (entry.ChunkOffset < 0 || entry.ChunkLength > m_Size ||
            static_cast<size_t>(entry.ChunkOffset) > m_Size - entry.ChunkLength) {
            return true;
        }
    }
    return false;
}

void CBuffer::AttachChunkData(GenApi::CChunkAdapterGeneric& adapter, CChunkLayout& layout) {
    // The cast below walks the producer's array as GenApi entries, so a difference in size must
    // stop the build.
    static_assert(sizeof(SINGLE_CHUNK_DATA) == sizeof(GenApi::SingleChunkData_t), "one chunk entry layout");
    adapter.AttachBuffer(m_Memory.get(), reinterpret_cast<GenApi::SingleChunkData_t*>(layout.data()),
                         static_cast<int64_t>(layout.size()), nullptr);
}

void CBuffer::UpdateChunkAdapter(GenApi::CChunkAdapterGeneric& adapter) {
    adapter.UpdateBuffer(m_Memory.get());
}

namespace {

// Entries are compared in order, so the same chunks in another order count as a new layout, as
// does a different number of them.
bool IsSameLayout(const CChunkLayout& a, const CChunkLayout& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SINGLE_CHUNK_DATA& x, const SINGLE_CHUNK_DATA& y) {
        return x.ChunkID == y.ChunkID && x.ChunkOffset == y.ChunkOffset && x.ChunkLength == y.ChunkLength;
    });
}

}  // namespace

void CBuffer::UpdateChunkData(GenApi::CChunkAdapterGeneric* adapter, CChunkLayout& remembered, const char* method) {
    if (!adapter) {
        throw CUnexpectedError("Invalid Chunk Adapter", __FILE__, __LINE__, method);
    }
    CChunkLayout layout = GetChunkDataInfo();
    if (IsSameLayout(layout, remembered)) {
        UpdateChunkAdapter(*adapter);
        return;
    }
    if (CheckChunkDataInfo(layout)) {
        throw CUnexpectedError("Invalid chunk data information", __FILE__, __LINE__, method);
    }
    AttachChunkData(*adapter, layout);
    // Stored last, so a layout that was refused or failed to attach is never taken for the
    // attached one.
    remembered = std::move(layout);
}
