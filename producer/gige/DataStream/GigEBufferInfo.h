// One announced buffer of a GigE data stream (BUFFER_HANDLE): the link between the application's
// memory and the filter driver, its flags, and the information and chunk queries answered from
// the driver's completion record.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DataStream/WinDriver.h"
#include "Buffer/BufferModule.h"

namespace GenICam {
namespace Client {

class CBufferInfo : public CBufferModule {
public:
    // Called in the thread that completes the buffer's attach request (the driver's receive thread).
    using COMPLETED = void (*)(void* context, CBufferInfo* buffer);
    explicit CBufferInfo(IDriver* driver, COMPLETED completed = nullptr, void* context = nullptr);
    ~CBufferInfo() override;

    virtual void GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate);
    virtual void AllocAndAnnounceBuffer(size_t iSize, void* pPrivate);
    virtual void RevokeBuffer(void** ppBuffer, void** ppPrivate);
    virtual void UpdateBufferInfo();

    bool IsSameBuffer(const void* address) const { return address == m_base; }
    void AttachBuffer();
    // True when the buffer came back filled (complete or not); false while the driver still
    // holds it, and when it was given back without data (status 4: no longer attached).
    bool WaitBufferFilled(uint32_t timeoutMs);
    void GetBufferChunkData(SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
    uint32_t Status();

    void* Base() const { return m_base; }
    void* UserPointer() const { return m_user; }

    std::atomic<bool> Queued{false}, Attached{false}, NewData{false}, InOutputQueue{false}, Acquiring{false},
        Incomplete{false}, ImagePresent{false};
    bool Filled = false;  // came back filled, waits for those attached before it; the stream's input lock

private:
    static void __Completed(void* context);
    DRIVER_BUFFER_INFO __Record();
    // Reads the driver's record into the one queries answer from, and returns it.
    DRIVER_BUFFER_INFO __FetchRecord();
    // One command's answer from a copy of the driver's record.
    void __Answer(const DRIVER_BUFFER_INFO& record, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                  size_t* piSize);
    ZV_BUFFER_RECORD __WholeRecord(const DRIVER_BUFFER_INFO& driverRecord) const;

    void* m_base = nullptr;
    uint64_t m_driverHandle = 0;
    uint64_t m_size = 0;
    void* m_user = nullptr;
    bool m_allocated = false;
    std::mutex m_recordLock;  // the thread refreshes the record while queries read it
    DRIVER_BUFFER_INFO m_record{};
    IDriver* m_driver;
    COMPLETED m_completed;
    void* m_completedContext;
    OVERLAPPED m_overlapped{};
};

}  // namespace Client
}  // namespace GenICam
