// The adapter stream: the frame call of one adapter device, with a running flag, two
// acquisition parameters, two counters and two buffer queues of its own.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "VirtualFG.h"

namespace VirtualFG {

class CDevice;

class CStream : public IStream {
public:
    struct CBufferObject {
        uint64_t length;
        void* data;
        uint32_t count;
    };

    explicit CStream(CDevice* device);

    int32_t Start(int32_t) override;
    int32_t Stop(int32_t) override;
    int32_t GetImage(WNFrameRecord* record, uint32_t timeoutMs, char* text) override;
    int32_t SetParam(int32_t type, const int32_t* value) override;
    int32_t GetParam(int32_t type, void* result) override;
    int32_t Release() override;
    int32_t AddRef() override { return ++m_count; }
    void ClearQueues() override;
    void QueueBuffer(void* data, uint64_t length) override;

private:
    ~CStream() override;

    std::atomic<int32_t> m_count{1};
    CDevice* m_device;
    bool m_running = false;
    std::mutex m_stateLock;
    int32_t m_interval = 20;
    int32_t m_sleep = 1;
    uint64_t m_counters[2] = {0, 0};
    std::deque<std::shared_ptr<CBufferObject>> m_input;
    std::deque<std::shared_ptr<CBufferObject>> m_output;
    std::mutex m_queueLock;
};

}  // namespace VirtualFG
