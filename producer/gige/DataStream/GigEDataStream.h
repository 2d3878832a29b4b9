// The GigE data stream behind a DS_HANDLE: the announced buffers and the four lists they move
// through, the stream's registers (buffer-handling settings passed to the filter driver, the
// channel statistics), its new-buffer event, and the acquisition thread that hands queued buffers
// to the driver when their callers could not; the driver's receive thread delivers them filled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DataStream/GigEBufferInfo.h"
#include "DataStream/StreamSettings.h"
#include "DataStream/WinDriver.h"
#include "Module/LocalModule.h"
#include "os/Thread.h"
#include "Transfer/RingDeque.h"

namespace GenICam {
namespace Client {

class CTL;
class CInterface;
class CDevice;
class CUdpComm;
class CDataStreamEventNewBuffer;

class CDataStream : public CLocalModule {
public:
    CDataStream(CTL* system, CInterface* parent, CDevice* device, const std::string& id, uint32_t index);
    ~CDataStream() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual void AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
    virtual void AllocAndAnnounceBuffer(size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer);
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
    // The oldest filled buffer as the new-buffer event's 16 bytes (handle, user pointer).
    virtual void GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout);
    // Ends the filled-buffer wait in progress, or else the next one.
    virtual void KillWait();
    // Wakes the frame waits once the camera is lost (the port calls it): frames that still come
    // are not delivered and would wake nobody.
    void WakeWaitsWhenOffline();
    virtual bool IsSameID(const std::string& id) const { return id == m_id; }
    const std::string& GetID() const { return m_id; }
    uint16_t GetHostPort() const { return m_hostPort; }
    void SetPacketSize(uint32_t size);
    uint32_t GetIndex() const { return m_index; }
    uint64_t GetFiredCount() const { return m_fired; }
    CDevice* GetParentDevice() const { return m_device; }

private:
    using BUFFER_LIST = CRingDeque<CBufferInfo*>;

    static void __SettingsWrite(uint64_t address, uint32_t* pValue, void* context);
    static void __StatisticsRead(uint64_t address, uint32_t* pValue, void* context);
    static void __ThreadWakesRead(uint64_t address, uint32_t* pValue, void* context);
    void __FillRegisters();
    void __OpenChannel();
    void __TearDown();
    void __SetAnnouncedCount();
    BUFFER_HANDLE __AddAnnounced(std::unique_ptr<CBufferInfo> buffer);
    // This stream's buffer behind the handle; -1006 "Invalid buffer handle." for any other.
    CBufferInfo* __Announced(BUFFER_HANDLE hBuffer);
    void __SetDestination();
    void __RefreshStatistics();
    STREAM_STATISTIC_INFO __FreshStatistics();
    void __JoinThread();

    // Acquisition thread.
    static DWORD __ThreadEntry(void* parameter);
    void __ThreadProc();
    bool __AttachFromInput(bool traceFailures);
    void __WakeThread();
    void __MarkAcquiring();
    void __ExitThread();
    // The driver's receive thread, as each attach request completes.
    static void __BufferCompleted(void* context, CBufferInfo* buffer);
    void __Completed(CBufferInfo* buffer);
    void __Unattach(CBufferInfo* buffer);
    void __DeliverInOrder();
    void __Deliver(CBufferInfo* buffer);

    CTL* m_system;
    CInterface* m_parent;
    CDevice* m_device;
    std::string m_id;
    uint32_t m_index;
    uint32_t m_adapterIp = 0;
    uint16_t m_hostPort = 0;
    CUdpComm* m_socket = nullptr;
    IDriverInfo* m_driverInfo = nullptr;
    IDriver* m_driver = nullptr;
    bool m_channelOpen = false;
    std::unique_ptr<CDataStreamEventNewBuffer> m_event;
    std::unique_ptr<CStreamSettings> m_settings;
    std::unique_ptr<CStatisticsCache> m_statistics;

    std::atomic<bool> m_acquiring{false};
    std::atomic<uint64_t> m_remaining{UINT64_MAX};
    std::atomic<uint64_t> m_fired{0};
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_threadWakes{0};  // returns from the acquisition thread's waits

    std::mutex m_announcedLock;
    std::vector<std::unique_ptr<CBufferInfo>> m_announced;
    std::mutex m_inputLock;
    std::condition_variable m_inputCondition;
    BUFFER_LIST m_input;
    BUFFER_LIST m_attached;  // in attach order, which is the order of delivery
    bool m_attachDue = false;    // the thread has input buffers to attach
    bool m_callersAttach = false;  // while the thread runs, queued buffers are attached at once
    std::mutex m_outputLock;
    std::condition_variable m_outputCondition;
    BUFFER_LIST m_output;
    bool m_kill = false;

    std::mutex m_startStopLock;
    CThread m_thread;
    std::mutex m_stateLock;
    std::condition_variable m_stateCondition;
    bool m_threadStarted = false;
    bool m_threadEnded = false;
};

}  // namespace Client
}  // namespace GenICam
