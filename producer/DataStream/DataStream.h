// The data stream module behind a DS_HANDLE: the announced buffers and the four lists they move
// through, the stream's own registers, its new-buffer event, and the acquisition thread that
// fills queued buffers from the camera's streaming endpoint.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Buffer/BufferInfo.h"
#include "Module/AutoReleaseResource.h"
#include "Module/LocalModule.h"
#include "SafeWriteBool.h"
#include "StreamStatistics.h"
#include "Transfer/RingDeque.h"
#include "os/Thread.h"

namespace GenICam {
namespace USB {
class CUSBAPI;
class CBulkEndpoint;
class CControlEndpoint;
class CNotifyEvent;
}  // namespace USB

namespace Client {

class CDevice;
class CDevicePort;
class CTransferLayout;
class CDataStreamEventNewBuffer;

class CDataStream : public CLocalModule {
public:
    CDataStream(CDevice* parent, const std::shared_ptr<USB::CUSBAPI>& usb, const char* streamID,
                uint32_t streamIndex);
    ~CDataStream() override;

    void GetURL(char* pURL, size_t* piSize) override;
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
    virtual CDevice* GetParentDevice() const { return m_parent; }
    // Hands out the oldest filled buffer, waiting up to iTimeout ms for one.
    virtual void GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout);
    // Ends one filled-buffer wait: the one in progress, or else the next.
    virtual void KillWait();
    virtual bool IsSameID(const std::string& id) const { return id == m_streamID; }

    void LimitTransferNumberUrb();
    uint32_t GetStreamIndex() const { return m_streamIndex; }
    uint64_t GetFiredCount() const { return m_statistics.fired; }

private:
    using BUFFER_LIST = CRingDeque<CBufferInfo*>;

    class CAutoPrepareAcquireResource : public CAutoReleaseResource {
    public:
        explicit CAutoPrepareAcquireResource(CDataStream& stream);
        ~CAutoPrepareAcquireResource() override;

    private:
        CDataStream& m_stream;
    };

    class CAutoSetFlag : public CAutoReleaseResource {
    public:
        explicit CAutoSetFlag(std::atomic<bool>& flag);
        ~CAutoSetFlag() override;

    private:
        std::atomic<bool>& m_flag;
    };

    static void __RegCBParamAccessWrite(uint64_t address, uint32_t* pValue, void* context);
    static DWORD __ThreadEntry(void* parameter);
    void __InitRegisterMap();
    void __SetAnnouncedCount();
    CBufferInfo* __AddAnnounced(std::unique_ptr<CBufferInfo> buffer, BUFFER_HANDLE* phBuffer);
    CBufferInfo* __FindAnnounced(BUFFER_HANDLE hBuffer);
    void __CheckStartable(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire);
    void __ResetStatistics(uint64_t iNumToAcquire);

    // Acquisition thread.
    void __ThreadProc();
    bool __PrepareAcquisition();
    void __AcquireLoop(CBufferInfo*& current);
    DWORD __WaitForLeader(CBufferInfo* current);
    bool __LaterRequestHasData();
    void __FinishAcquisition(CBufferInfo* current);
    void __Deliver(CBufferInfo* buffer);
    void __PrepareBuffer(CBufferInfo* buffer);
    void __TakeInputBuffers(bool wait);
    void __SubmitTransfers(bool passErrors);
    void __NodeEnded();
    void __CancelTransfers();
    // Cancels every node within one time limit; those the driver still holds become abandoned.
    void __CancelWithin(TRANSFER_QUEUE& nodes);
    // Tries the abandoned requests again; true once the driver holds none of them.
    bool __ReleaseAbandoned();
    // Frees nothing the driver may still write into, for as long as the process runs.
    void __KeepAbandonedAlive();
    void __WriteStreamControl(uint32_t value);
    void __StopStreaming();
    void __DisableCameraStream();
    void __ReturnInFlightBuffers();
    void __ApplyTransferLayout();
    void __FitWindowToMemory();
    // Takes the share of the cameras open now when that changed since the window was set.
    void __FollowMemoryShare();
    void __ReportWindow() const;
    void __ReleaseTransferResources();
    void __RepostInFlightBuffers();
    void __Resynchronize();
    void __ReportDeviceLost();
    void __UpdateStatistics(CBufferInfo* buffer);
    void __UpdateStatisticRegisters();

    CDevice* m_parent;
    CDevicePort* m_port = nullptr;
    std::shared_ptr<USB::CUSBAPI> m_usb;
    std::shared_ptr<USB::CBulkEndpoint> m_endpoint;
    std::shared_ptr<USB::CControlEndpoint> m_control;
    std::shared_ptr<CTransferLayout> m_layout;
    std::string m_streamID;
    uint32_t m_streamIndex;
    std::atomic<bool> m_acquiring{false};
    uint32_t m_stopMode = 2;
    std::vector<std::unique_ptr<CBufferInfo>> m_announced;
    BUFFER_LIST m_inputPool;
    BUFFER_LIST m_outputQueue;
    BUFFER_LIST m_inFlight;
    std::shared_ptr<CThread> m_thread;
    std::shared_ptr<CDataStreamEventNewBuffer> m_newBufferEvent;
    std::recursive_mutex m_announcedLock;
    std::recursive_mutex m_inputLock;
    std::condition_variable_any m_inputCondition;
    std::recursive_mutex m_outputLock;
    std::condition_variable_any m_outputCondition;
    CSafeWriteBool m_waitTerminated{false};
    // Set, under the output lock, when the camera's transfers end with "no device".
    bool m_deviceLost = false;
    // Consumers inside GetFilledBuffer; closing waits until every one has left.
    std::atomic<uint32_t> m_waiters{0};
    std::shared_ptr<USB::CNotifyEvent> m_startedEvent;
    std::shared_ptr<USB::CNotifyEvent> m_stopEvent;
    std::shared_ptr<USB::CNotifyEvent> m_killDoneEvent;
    std::atomic<uint32_t> m_stopFlags{0};
    std::atomic<uint32_t> m_numTransfers{64};
    std::atomic<uint32_t> m_transferSize;
    // Requests kept in flight during this acquisition: a share of the usbfs memory limit, which
    // follows the cameras open in the process (the share generation) for requests of that size.
    uint32_t m_window = 0;
    uint32_t m_windowWanted = 0;
    uint32_t m_windowRequestSize = 0;
    uint32_t m_shareGeneration = 0;
    std::atomic<uint64_t> m_remaining{UINT64_MAX};
    STREAM_STATISTICS m_statistics;
    int32_t m_startError = 0;
    TRANSFER_QUEUE m_pending;
    TRANSFER_QUEUE m_submitted;
    // Requests the driver kept past their cancel; their buffers stay in flight until it lets go.
    TRANSFER_QUEUE m_abandoned;
    // One start or stop at a time.
    std::mutex m_startStopLock;
};

}  // namespace Client
}  // namespace GenICam
