// The EVENT_NEW_BUFFER event of one data stream, for every producer. It keeps no queue of its
// own: the stream's output queue is the event queue, and every operation but enabling forwards to
// the stream. Each producer defines NewBufferEventRules, what its event does differently.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Errors/TLException.h"
#include "Event/EventObj.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

struct NEW_BUFFER_EVENT_RULES {
    // EVENT_INFO_DATA_SIZE_MAX: one 8-byte field of the event data, or all of it.
    size_t dataInfoSizeMax;
    // DisableEvent of an event that is not registered fails with -1006 instead of doing nothing.
    bool refuseDisableUnregistered;
    // The code of GetDataInfo without event data.
    GC_ERROR noEventDataCode;
};

// Defined once by each producer.
NEW_BUFFER_EVENT_RULES NewBufferEventRules();

// The stream's side of the event.
class INewBufferStream {
public:
    virtual ~INewBufferStream() = default;
    virtual void GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout) = 0;
    virtual void GetAwaitDelivery(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    virtual uint64_t GetFiredCount() = 0;
    virtual void DiscardOutput() = 0;
    virtual void KillWait() = 0;
};

// Any stream class with GetFilledBuffer, GetInfo, GetFiredCount, FlushQueue and KillWait.
template <typename TStream>
class CNewBufferStream : public INewBufferStream {
public:
    explicit CNewBufferStream(TStream* stream) : m_stream(stream) {}
    void GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout) override {
        m_stream->GetFilledBuffer(pBuffer, piSize, iTimeout);
    }
    void GetAwaitDelivery(INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override {
        m_stream->GetInfo(STREAM_INFO_NUM_AWAIT_DELIVERY, piType, pBuffer, piSize);
    }
    uint64_t GetFiredCount() override { return m_stream->GetFiredCount(); }
    void DiscardOutput() override { m_stream->FlushQueue(ACQ_QUEUE_OUTPUT_DISCARD); }
    void KillWait() override { m_stream->KillWait(); }

private:
    TStream* const m_stream;
};

class CDataStreamEventNewBuffer : public CEventObj {
public:
    static constexpr size_t EVENT_DATA_SIZE = 16;  // the buffer handle, then the user pointer
    using EVENT_DATA = std::array<uint8_t, EVENT_DATA_SIZE>;

    // A filled buffer's event data, as every stream hands it out and GetDataInfo reads it.
    static EVENT_DATA MakeEventData(const void* bufferHandle, const void* userPointer);
    // Writes the event data into the caller's `size` bytes, and the buffer's record after it when
    // the caller asks for one (ZV_NEW_BUFFER_EVENT); returns the bytes written. Called before the
    // buffer leaves the stream's lock, so that no revoke can take it meanwhile.
    template <typename TBuffer>
    static size_t PutEventData(void* pBuffer, size_t size, const EVENT_DATA& data, TBuffer& buffer);

    template <typename TStream>
    explicit CDataStreamEventNewBuffer(TStream* stream)
        : CDataStreamEventNewBuffer(std::make_unique<CNewBufferStream<TStream>>(stream), NewBufferEventRules()) {}
    CDataStreamEventNewBuffer(std::unique_ptr<INewBufferStream> stream, const NEW_BUFFER_EVENT_RULES& rules);
    ~CDataStreamEventNewBuffer() override;

    void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) override;
    void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;

    // Of two registrations at once, one wins; the other fails with -1004.
    virtual void EnableEvent();
    // Ends a wait in GetData first.
    virtual void DisableEvent();

    // The stream's Register and Unregister of its one event; refusals name `caller`, the stream's
    // own method. `onEnabled` runs once the registration is won, before the handle is given out.
    void RegisterFor(const std::string& caller, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent,
                     const std::function<void()>& onEnabled);
    void UnregisterFor(const std::string& caller, EVENT_TYPE iEventID);

protected:
    // A close ends the stream's wait whether the event is registered or not.
    void _DoEndWaits() override;

private:
    static bool __AsksForRecord(const void* pBuffer, size_t size);
    void __CheckEnabled() const;
    static void __CheckEventID(const std::string& caller, EVENT_TYPE iEventID);
    // Ends the wait and the registration; false when it was not registered.
    bool __EndRegistration();

    const std::unique_ptr<INewBufferStream> m_stream;
    const NEW_BUFFER_EVENT_RULES m_rules;
    std::atomic<bool> m_enabled{false};
    std::mutex m_lock;
};

template <typename TBuffer>
size_t CDataStreamEventNewBuffer::PutEventData(void* pBuffer, size_t size, const EVENT_DATA& data, TBuffer& buffer) {
    const bool withRecord = __AsksForRecord(pBuffer, size);
    std::memcpy(pBuffer, data.data(), data.size());
    if (!withRecord) return EVENT_DATA_SIZE;
    ZV_BUFFER_RECORD record{};
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t recordSize = sizeof(record);
    // A buffer that cannot describe itself here leaves the caller to ask it, and hear why.
    try {
        buffer.GetBufferInfo(BUFFER_INFO_ZV_RECORD, &type, &record, &recordSize);
    } catch (const CTLException&) {
        return EVENT_DATA_SIZE;
    }
    std::memcpy(static_cast<uint8_t*>(pBuffer) + offsetof(ZV_NEW_BUFFER_EVENT, Record), &record, sizeof(record));
    return sizeof(ZV_NEW_BUFFER_EVENT);
}

}  // namespace Client
}  // namespace GenICam
