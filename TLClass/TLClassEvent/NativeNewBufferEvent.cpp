/*
 * Lets a caller pull filled buffers from a stream itself. Registration stores the stream, the
 * image settings and the chunk adapter; GetBuffer then waits, describes the buffer and returns the
 * CBuffer found in the event's user pointer.
 */
#include "TLClassEvent/NativeNewBufferEvent.h"

#include "TLClassEvent/EventWatcher.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassEvent/NewBufferEvent.h"
#include "TLClassMain/ZvException.h"

void CNativeNewBufferEvent::RegisterNewBufferEvent(DS_HANDLE stream, const TLClass::IBufferInitInfo& initInfo,
                                                   GenApi::CChunkAdapterGeneric* chunkAdapter) {
    if (m_Registered) {
        return;
    }
    m_Stream = stream;
    m_InitInfo = TLClass::CBufferInitInfo(initInfo);
    // Registers into a local handle, so a throw leaves m_Event null and m_Registered false.
    EVENT_HANDLE event = nullptr;
    CEventWatcher::CGCRegisterEventAgency registration(m_Lib, stream, EVENT_NEW_BUFFER, event);
    m_Event = event;
    m_ChunkAdapter = chunkAdapter;
    m_ChunkLayout.clear();
    registration.Release();
    m_Registered = true;
}

CBuffer& CNativeNewBufferEvent::GetBuffer(BUFFER_MODULE_INFO* info, uint64_t timeoutMs) {
    const char* method = "CNativeNewBufferEvent::GetBuffer";
    TAKEN_BUFFER taken;
    ZV_THROW_IF_FAILED(TakeNewBuffer(m_Lib, m_Event, timeoutMs, taken), m_Lib, method);
    const EVENT_NEW_BUFFER_DATA& data = taken.Event.Data;
    if (!data.pUserPointer) {
        throw CUnexpectedError("pUserPointer should not be NULL", __FILE__, __LINE__, method);
    }
    // Uses the record delivered with the event if it came whole, and otherwise asks the producer
    // about the buffer handle.
    BUFFER_MODULE_INFO described = DescribeTakenBuffer(taken, m_Describer, m_Stream);
    // Sets ImageSize from the payload size in every case, but replaces width, height, offsets and
    // pixel format only if the chunk info is valid.
    ApplyBufferInitInfo(m_InitInfo, described);
    if (info) {
        *info = described;
    }
    return *static_cast<CBuffer*>(data.pUserPointer);
}

void CNativeNewBufferEvent::EventKill() {
    ZV_LOG_IF_FAILED(m_Lib.EventKill(m_Event), m_Lib, "CNativeNewBufferEvent::EventKill");
}

void CNativeNewBufferEvent::UnregisterNewBufferEvent() {
    if (!m_Registered) {
        return;
    }
    m_ChunkAdapter = nullptr;
    // Kills no wait itself, so a GetBuffer in progress has to be ended with EventKill first.
    ZV_LOG_IF_FAILED(m_Lib.GCUnregisterEvent(m_Stream, EVENT_NEW_BUFFER), m_Lib,
                     "CNativeNewBufferEvent::UnregisterNewBufferEvent");
    m_Event = nullptr;
    m_Stream = nullptr;
    m_InitInfo = TLClass::CBufferInitInfo();
    m_Registered = false;
}

void CNativeNewBufferEvent::UpdateChunkData(CBuffer& buffer) {
    buffer.UpdateChunkData(m_ChunkAdapter, m_ChunkLayout, "CNativeNewBufferEvent::UpdateChunkData");
}
