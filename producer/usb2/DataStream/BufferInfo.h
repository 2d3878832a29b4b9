// The USB2 producer's buffer module behind a BUFFER_HANDLE: the consumer's memory (or its own),
// the user pointer, the description of the last frame written into it and its state flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Buffer/BufferModule.h"
#include "VirtualFG/VirtualFG.h"

namespace GenICam {
namespace Client {

// What the acquisition thread learned of one frame.
struct FRAME_DESCRIPTION {
    uint64_t width;
    uint64_t height;
    uint64_t pixelFormat;
    uint64_t bytesWritten;
    uint64_t frameID;
    uint64_t timestamp;
    bool incomplete;
};

class CBufferInfo : public CBufferModule {
public:
    // Over the consumer's memory.
    CBufferInfo(void* memory, size_t size, void* userPointer);
    // Over memory of its own; -1001 when it cannot be had.
    CBufferInfo(size_t size, void* userPointer);
    ~CBufferInfo() override;

    virtual void GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void Revoke(void** ppBuffer, void** ppPrivate);

    void* Buffer() const { return m_memory; }
    size_t GetSize() const { return m_size; }
    char* StatusText() { return m_statusText; }
    bool IsSameBuffer(const void* memory) const { return memory == m_memory; }
    void* GetUserPointer() const { return m_userPointer; }
    bool IsQueued() const { return m_queued; }
    void SetQueued(bool queued) { m_queued = queued; }
    void SetNewData(bool newData) { m_newData = newData; }
    bool IsInOutputQueue() const { return m_inOutput; }
    void SetInOutputQueue(bool inOutput) { m_inOutput = inOutput; }
    bool IsAcquiring() const { return m_acquiring; }
    void SetAcquiring(bool acquiring) { m_acquiring = acquiring; }
    // Stores the frame and marks the buffer delivered (new data, in the output queue).
    void SetFrame(const FRAME_DESCRIPTION& frame);

private:
    // The buffer record in one pass, with the rules of the single answers.
    ZV_BUFFER_RECORD __WholeRecord() const;

    void* m_memory;
    size_t m_size;
    void* m_userPointer;
    bool m_ownMemory;
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_newData{false};
    std::atomic<bool> m_inOutput{false};
    std::atomic<bool> m_acquiring{false};
    std::atomic<bool> m_incomplete{false};
    std::atomic<bool> m_imagePresent{false};
    // Frame values: written by the acquisition thread while it owns the buffer, read by queries.
    std::atomic<uint64_t> m_width{768};
    std::atomic<uint64_t> m_height{480};
    std::atomic<uint64_t> m_pixelFormat{0};
    std::atomic<uint64_t> m_filled{0};
    std::atomic<uint64_t> m_frameID{0};
    std::atomic<uint64_t> m_timestamp{0};
    char m_statusText[VirtualFG::STREAM_TEXT_SIZE] = {};
};

}  // namespace Client
}  // namespace GenICam
