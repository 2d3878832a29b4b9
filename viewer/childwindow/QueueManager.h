// The acquisition window's frame pool: frames made once at acquisition start that circulate
// through three queues between the camera's thread, the processing thread and the drawing thread.
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/FrameData.h"

enum FrameQueueType { QUEUE_RAW_FREE = 1, QUEUE_RAW_FULL = 2, QUEUE_RGB = 3 };

struct FRAME_INFO {
    uint64_t ImageSize = 0;
    uint64_t Width = 0;
    uint64_t Height = 0;
    uint32_t PixelFormat = 0;
    uint8_t IsIncomplete = 0;
};

class CQueueManager {
public:
    CQueueManager() = default;
    virtual ~CQueueManager();
    CQueueManager(const CQueueManager&) = delete;
    CQueueManager& operator=(const CQueueManager&) = delete;

    bool Init(const FRAME_INFO& raw, const FRAME_INFO& rgb, uint64_t rawCount, uint64_t rgbCount, QString& error);
    // Blocks until every borrowed frame is back, then releases the pool.
    virtual void Uninit();

    uint64_t GetNum(int type);
    bool PushBack(int type, WN_FRAME_DATA* frame);
    bool PushFront(int type, WN_FRAME_DATA* frame);
    WN_FRAME_DATA* PopFront(int type);
    WN_FRAME_DATA* PopBack(int type);
    uint64_t GetLiveFrameNum();

protected:
    // A queue never holds more than the pool, so its storage is reserved once in Init and the
    // per-frame path allocates nothing.
    struct FRAME_QUEUE {
        std::mutex Lock;
        std::vector<WN_FRAME_DATA*> Frames;  // head first
    };

    virtual void _FreeQueue(FRAME_QUEUE& queue);
    virtual bool _InitQueue(const FRAME_INFO& info, uint64_t count, int type, QString& error);
    virtual bool _AllocateOneFrame(const FRAME_INFO& info, WN_FRAME_DATA*& frame);
    virtual void _FreeOneFrame(WN_FRAME_DATA*& frame);

    bool _AllocateFrames(const FRAME_INFO& info, uint64_t count, std::vector<WN_FRAME_DATA*>& frames);
    void _FreeFrameList(std::vector<WN_FRAME_DATA*>& frames);

private:
    FRAME_QUEUE* __SelectQueue(int type, const char* method);
    void __ChangeLiveCount(int64_t delta);
    void __ReserveQueues(uint64_t frames);

    FRAME_QUEUE m_rawFree;
    FRAME_QUEUE m_rawFull;
    FRAME_QUEUE m_rgb;
    std::mutex m_liveLock;
    int64_t m_liveFrames = 0;
};
