// One image buffer of a data stream: memory the client owns, announced to the producer with the
// buffer object itself as private pointer, so that a filled buffer leads back to it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gentl/GenTL.h>

class CGenTLLib;
namespace GenApi {
class CChunkAdapterGeneric;
}

typedef std::vector<SINGLE_CHUNK_DATA> CChunkLayout;

class CBuffer {
public:
    CBuffer(const CGenTLLib& lib, DS_HANDLE stream) : m_Lib(lib), m_Stream(stream) {}
    // Revokes when announced, then frees the memory.
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // The same size keeps the memory; a new size frees the old only after the new is there.
    void AllocateBuffer(size_t size);
    void AnnounceBuffer();
    void QueueBuffer();
    // Failures are logged; the memory stays for the next announcement.
    void RevokeBuffer();

    bool IsAnnounced() const { return m_Handle != nullptr; }
    BUFFER_HANDLE GetHandle() const { return m_Handle; }
    const void* GetMemory() const { return m_Memory.get(); }
    size_t GetSize() const { return m_Size; }

    // The buffer's chunk layout as the producer reports it.
    CChunkLayout GetChunkDataInfo() const;
    // True when an entry does not lie wholly inside the buffer. The layout comes from the camera:
    // a negative offset or a sum beyond the buffer would let the adapter read outside it.
    bool CheckChunkDataInfo(const CChunkLayout& layout) const;
    void AttachChunkData(GenApi::CChunkAdapterGeneric& adapter, CChunkLayout& layout);
    void UpdateChunkAdapter(GenApi::CChunkAdapterGeneric& adapter);
    // Binds the chunks to the adapter: only moves it when the layout is the remembered one,
    // otherwise checks and attaches the new layout and remembers it.
    void UpdateChunkData(GenApi::CChunkAdapterGeneric* adapter, CChunkLayout& remembered, const char* method);

private:
    size_t __GetChunkDataSize() const;
    CChunkLayout __GetChunkDataContent(size_t count) const;

    const CGenTLLib& m_Lib;
    DS_HANDLE m_Stream;
    BUFFER_HANDLE m_Handle = nullptr;
    std::unique_ptr<uint8_t[]> m_Memory;
    size_t m_Size = 0;
};
