// The EVENT_REMOTE_DEVICE event of one device module: camera event packets from the device's
// event thread, kept in a bounded first-in-first-out store until a consumer reads them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "EventData.h"
#include "EventObj.h"
#include "U3V/Control/RemoteEventSink.h"

namespace GenICam {
namespace Client {

class CDeviceEventRemote : public CEventObj, public IRemoteEventSink {
public:
    static constexpr size_t POOL_SIZE = 128;
    static constexpr size_t HEADER_SIZE = 12;
    static constexpr size_t EVENT_ID_MIN_SIZE = 24;

    explicit CDeviceEventRemote(uint32_t maxEventTransferLength);
    // Disables the event and waits until every GetData caller has left.
    ~CDeviceEventRemote() override;

    // A null buffer asks for the size of the oldest packet and leaves it queued.
    void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) override;
    void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;

    void EnableEvent();
    // bReport: a disabled event is an error (the consumer's unregistration) rather than a no-op.
    void DisableEvent(bool bReport);

    // From the device's one event thread; dropped uncounted while disabled, counted when full.
    void PushEvent(const uint8_t* data, size_t length) override;

private:
    using RECORD_LIST = std::deque<std::unique_ptr<CEventData>>;

    // Counts one GetData caller while it holds the filled-queue lock, so that the destructor can
    // wait until every caller woken by the last unregistration has left.
    class CGetDataCall {
    public:
        explicit CGetDataCall(CDeviceEventRemote& owner);
        ~CGetDataCall();
        CGetDataCall(const CGetDataCall&) = delete;
        CGetDataCall& operator=(const CGetDataCall&) = delete;

    private:
        CDeviceEventRemote& m_owner;
    };

    // Waits until a packet, a kill or an unregistration arrives; false when the deadline passed.
    bool __WaitForPacket(std::unique_lock<std::mutex>& filledLock, uint64_t iTimeout, uint64_t registration);
    void __RecycleOldest();
    static uint16_t __GetEventDataID(const uint8_t* packet, size_t iInSize);

    std::atomic<bool> m_enabled{false};
    // Raised by every DisableEvent, so a waiter notices an unregistration even after a new one.
    std::atomic<uint64_t> m_registration{0};
    std::shared_mutex m_stateLock;
    RECORD_LIST m_freeList;
    RECORD_LIST m_filledQueue;
    std::mutex m_freeLock;
    std::mutex m_filledLock;
    std::condition_variable m_filledCondition;
    // Written under m_filledLock, so a waiter cannot miss it between its test and its wait.
    std::atomic<bool> m_killRequested{false};
    std::atomic<uint64_t> m_firedCount{0};
    // Guarded by m_filledLock.
    size_t m_activeGetData = 0;
    const uint64_t m_maxEventSize;
};

}  // namespace Client
}  // namespace GenICam
