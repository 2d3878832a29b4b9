// The USB2 producer's data-stream module behind a DS_HANDLE: the announced buffers, an input pool
// and an output queue, the stream's own registers, its new-buffer event, and one acquisition
// thread that has the base library write whole frames straight into queued buffers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BufferInfo.h"
#include "DataStream/DataStreamEventNewBuffer.h"
#include "Module/LocalModule.h"
#include "Transfer/RingDeque.h"
#include "VirtualFG/VirtualFG.h"
#include "os/Thread.h"

namespace GenICam {
namespace Client {

class CDevice;

class CDataStream : public CLocalModule {
public:
    CDataStream(CDevice* parent, const char* streamID, uint32_t streamIndex);
    ~CDataStream() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual void AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
    virtual void AllocAndAnnounceBuffer(size_t iBufferSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
    virtual void RevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate);
    virtual void QueueBuffer(BUFFER_HANDLE hBuffer);
    virtual void FlushQueue(ACQ_QUEUE_TYPE iOperation);
    virtual void StartAcquisition(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire);
    virtual void StopAcquisition(ACQ_STOP_FLAGS iStopFlags);
    virtual void GetInfo(STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void GetBufferInfo(BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize);
    virtual void GetBufferID(uint32_t iIndex, BUFFER_HANDLE* phBuffer);
    virtual void GetBufferChunkData(BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
    // Hands out the oldest filled buffer (16 bytes: handle, user pointer), waiting up to iTimeout ms.
    virtual void GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout);
    // Ends one filled-buffer wait: the one in progress, or else the next.
    virtual void KillWait();

    const std::string& GetID() const { return m_streamID; }
    bool IsSameID(const std::string& id) const { return id == m_streamID; }
    uint64_t GetFiredCount() const { return m_fired; }
    CDevice* GetParentDevice() const { return m_parent; }

private:
    using BUFFER_LIST = CRingDeque<CBufferInfo*>;

    static void __StatisticsHook(uint64_t address, uint32_t* pValue, void* context);
    static DWORD __ThreadEntry(void* parameter);
    void __InitRegisterMap();
    void __AddAnnounced(std::unique_ptr<CBufferInfo> buffer, BUFFER_HANDLE* phBuffer);
    CBufferInfo* __FindAnnounced(BUFFER_HANDLE hBuffer);
    void __SetAnnouncedCount();
    void __RefreshStatistics();
    void __DiscardAll();
    void __WaitForThread();

    // Acquisition thread.
    void __AcqThreadFun();
    CBufferInfo* __TakeInput();
    void __ReturnToInput(CBufferInfo* buffer);
    bool __FillOne(CBufferInfo* buffer);
    void __Deliver(CBufferInfo* buffer, const WNFrameRecord& record);
    void __ReportDeviceLost();

    CDevice* m_parent;
    std::string m_streamID;
    uint32_t m_streamIndex;
    VirtualFG::IStream* m_adapter = nullptr;
    std::atomic<bool> m_running{false};
    std::vector<std::unique_ptr<CBufferInfo>> m_announced;
    std::mutex m_announcedLock;
    BUFFER_LIST m_inputPool;
    BUFFER_LIST m_outputQueue;
    std::mutex m_inputLock;
    std::condition_variable m_inputCondition;
    std::mutex m_outputLock;
    std::condition_variable m_outputCondition;
    bool m_killWait = false;  // under the output lock
    bool m_deviceLost = false;  // under the output lock: the camera was unplugged while acquiring
    std::unique_ptr<CDataStreamEventNewBuffer> m_newBufferEvent;
    CThread m_thread;
    std::mutex m_threadLock;
    std::condition_variable m_threadCondition;
    bool m_threadEnded = true;  // under the thread lock
    std::atomic<int64_t> m_framesLeft{-1};
    std::atomic<uint64_t> m_frameCounter{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_fired{0};
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_incomplete{0};
    std::mutex m_statisticsLock;
    int64_t m_lastRefreshMs = -1;  // under the statistics lock
    // One start or stop at a time.
    std::mutex m_startStopLock;
};

}  // namespace Client
}  // namespace GenICam
