// The EVENT_REMOTE_DEVICE event of one GigE camera: the event channel's listening thread pushes
// every camera event message into a fixed pool of 128 records that circulate between a free and
// a filled queue. The listening thread never allocates a record and never waits for a consumer;
// when the consumer falls behind, the newest events are dropped (and still counted as fired).
//
// Stored data: the GVCP command header (8 bytes), then the event: reserved (2), event id (2,
// big-endian, offset 10), stream channel (2), block id (2), timestamp (8), then any event data.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "Event/EventData.h"
#include "Event/EventObj.h"
#include "EventDataSink.h"

namespace GenICam {
namespace Client {

class CGevEventRemote : public CEventObj, public IEventDataSink {
public:
    static constexpr size_t POOL_SIZE = 128;
    static constexpr size_t HEADER_SIZE = 8;
    static constexpr size_t EVENT_ID_MIN_SIZE = 24;

    CGevEventRemote() = default;
    ~CGevEventRemote() override;

    // A null buffer asks for the size of the oldest event and leaves it queued, as does a buffer
    // too small for it.
    void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) override;
    void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;

    void EnableEvent();
    // Wakes a waiting reader with -1012 and deletes the records.
    void DisableEvent();
    bool IsEnabled() const;

    void SetMaxDataSize(uint32_t size) override;
    void PushEventData(const uint8_t* data, uint32_t length) override;

private:
    void __CheckEnabled() const;
    static uint16_t __GetEventDataID(const uint8_t* data, size_t size);

    mutable std::mutex m_enableLock;
    bool m_enabled = false;
    // Guards the queues, the kill flag, the fired count and the wait.
    mutable std::mutex m_dataLock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<CEventData>> m_free;
    std::deque<std::unique_ptr<CEventData>> m_filled;
    bool m_killed = false;
    uint64_t m_firedCount = 0;
    uint64_t m_maxDataSize = 548;
};

}  // namespace Client
}  // namespace GenICam
