// The new-buffer event without a thread: the caller takes buffers one by one on its own thread,
// gives each back with CBuffer::QueueBuffer, and may bind its chunks to a chunk adapter.
#pragma once

#include <cstdint>

#include <gentl/GenTL.h>

#include "TLClassInfo/InformationRecords.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassMain/Buffer.h"
#include "TLClassMain/BufferInitInfo.h"

class CNativeNewBufferEvent {
public:
    explicit CNativeNewBufferEvent(const CGenTLLib& lib) : m_Lib(lib), m_Describer(nullptr, nullptr, lib) {}
    CNativeNewBufferEvent(const CNativeNewBufferEvent&) = delete;
    CNativeNewBufferEvent& operator=(const CNativeNewBufferEvent&) = delete;

    // Before the stream starts; a second registration keeps the first.
    void RegisterNewBufferEvent(DS_HANDLE stream, const TLClass::IBufferInitInfo& initInfo,
                                GenApi::CChunkAdapterGeneric* chunkAdapter);
    bool IsRegistered() const { return m_Registered; }
    // Throws on every failure of the wait, time-out and abort included; the caller owns the
    // returned buffer until it queues it again.
    CBuffer& GetBuffer(BUFFER_MODULE_INFO* info, uint64_t timeoutMs);
    void EventKill();
    void UnregisterNewBufferEvent();
    // Binds the buffer's chunks to the adapter given at registration.
    void UpdateChunkData(CBuffer& buffer);

private:
    const CGenTLLib& m_Lib;
    DS_HANDLE m_Stream = nullptr;
    EVENT_HANDLE m_Event = nullptr;
    bool m_Registered = false;
    TLClass::CBufferInitInfo m_InitInfo;
    GenApi::CChunkAdapterGeneric* m_ChunkAdapter = nullptr;
    CChunkLayout m_ChunkLayout;
    CBufferInformationFromHandle m_Describer;
};
