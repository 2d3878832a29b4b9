/*
 * Owns the frames of an acquisition window and passes them between threads through three locked
 * queues. Init allocates raw frames into the free queue and RGB frames into theirs; popping a
 * frame lends it to the caller, who must push it back to some queue. A live count covers queued
 * and lent frames alike, and Uninit waits on it until each frame has come home and been freed. The
 * count has its own lock, separate from those of the queues.
 */
#include "childwindow/QueueManager.h"

#include <QCoreApplication>
#include <chrono>
#include <new>
#include <thread>

#include "mainwindow/Diagnostics.h"

CQueueManager::~CQueueManager() { CQueueManager::Uninit(); }

// Any earlier set of frames is released first, which waits for lent ones. On failure the frames
// already queued are freed again, so the manager is left empty and error holds the text.
bool CQueueManager::Init(const FRAME_INFO& raw, const FRAME_INFO& rgb, uint64_t rawCount, uint64_t rgbCount,
                         QString& error) {
    Uninit();
    // Each queue gets room for the total, for example 8 places for 5 raw and 3 RGB frames, so
    // pushing these frames never has to reallocate.
    __ReserveQueues(rawCount + rgbCount);
    if (_InitQueue(raw, rawCount, QUEUE_RAW_FREE, error) && _InitQueue(rgb, rgbCount, QUEUE_RGB, error)) {
        return true;
    }
    Uninit();
    return false;
}

void CQueueManager::Uninit() {
    using Clock = std::chrono::steady_clock;
    auto nextWarning = Clock::now() + std::chrono::seconds(1);
    // Queues may be empty while a frame is still lent out, so the live count decides, not the
    // queue sizes. With no live frames this returns at once.
    while (GetLiveFrameNum() != 0) {
        _FreeQueue(m_rawFree);
        _FreeQueue(m_rawFull);
        _FreeQueue(m_rgb);
        if (GetLiveFrameNum() == 0) {
            return;
        }
        // A borrower still holds a frame; releasing it under its feet would be worse than waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Clock::now() >= nextWarning) {
            ZV_WARNING << "CQueueManager::Uninit cost more than one second";
            nextWarning += std::chrono::seconds(1);
        }
    }
}

// A snapshot: another thread may push or pop right after the lock is released, so a caller must
// still check the popped pointer for null. An invalid type counts as empty.
uint64_t CQueueManager::GetNum(int type) {
    FRAME_QUEUE* queue = __SelectQueue(type, "CQueueManager::GetNum");
    if (queue == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(queue->Lock);
    return queue->Frames.size();
}

// False means the frame was not queued and still belongs to the caller.
bool CQueueManager::PushBack(int type, WN_FRAME_DATA* frame) {
    FRAME_QUEUE* queue = __SelectQueue(type, "CQueueManager::PushBack");
    if (queue == nullptr || frame == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(queue->Lock);
    queue->Frames.push_back(frame);
    return true;
}

// Puts a popped frame back as the oldest, so a consumer that cannot use it yet keeps the order.
bool CQueueManager::PushFront(int type, WN_FRAME_DATA* frame) {
    FRAME_QUEUE* queue = __SelectQueue(type, "CQueueManager::PushFront");
    if (queue == nullptr || frame == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(queue->Lock);
    queue->Frames.insert(queue->Frames.begin(), frame);
    return true;
}

WN_FRAME_DATA* CQueueManager::PopFront(int type) {
    FRAME_QUEUE* queue = __SelectQueue(type, "CQueueManager::PopFront");
    if (queue == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(queue->Lock);
    if (queue->Frames.empty()) {
        return nullptr;
    }
    WN_FRAME_DATA* frame = queue->Frames.front();
    queue->Frames.erase(queue->Frames.begin());
    return frame;
}

// Takes the most recently appended frame, where PopFront takes the oldest. Null means an empty
// queue or an invalid type.
WN_FRAME_DATA* CQueueManager::PopBack(int type) {
    FRAME_QUEUE* queue = __SelectQueue(type, "CQueueManager::PopBack");
    if (queue == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(queue->Lock);
    if (queue->Frames.empty()) {
        return nullptr;
    }
    WN_FRAME_DATA* frame = queue->Frames.back();
    queue->Frames.pop_back();
    return frame;
}

uint64_t CQueueManager::GetLiveFrameNum() {
    std::lock_guard<std::mutex> lock(m_liveLock);
    return static_cast<uint64_t>(m_liveFrames);
}

// Holds the lock only to take one frame out and frees it afterwards, so other threads are not held
// up by the release of large buffers.
void CQueueManager::_FreeQueue(FRAME_QUEUE& queue) {
    for (;;) {
        WN_FRAME_DATA* frame = nullptr;
        {
            std::lock_guard<std::mutex> lock(queue.Lock);
            if (queue.Frames.empty()) {
                return;
            }
            frame = queue.Frames.front();
            queue.Frames.erase(queue.Frames.begin());
        }
        _FreeOneFrame(frame);
        // Counted down after the release, so a count of zero means the memory is really gone.
        __ChangeLiveCount(-1);
    }
}

// Allocates the whole set before queueing any of it; if memory runs out, the queue is left as it
// was.
bool CQueueManager::_InitQueue(const FRAME_INFO& info, uint64_t count, int type, QString& error) {
    std::vector<WN_FRAME_DATA*> frames;
    if (!_AllocateFrames(info, count, frames)) {
        error = QCoreApplication::translate("CQueueManager", "Not enough memory.");
        return false;
    }
    for (WN_FRAME_DATA* frame : frames) {
        if (!PushBack(type, frame)) {
            MakeErrorText(__FILE__, __LINE__, "CQueueManager::_InitQueue", "Failed to push frame to queue!");
        }
    }
    return true;
}

bool CQueueManager::_AllocateOneFrame(const FRAME_INFO& info, WN_FRAME_DATA*& frame) {
    // A failed allocation of the record gives null and one of the buffer is caught below, so both
    // end in the same error path and no exception leaves here.
    frame = new (std::nothrow) WN_FRAME_DATA;
    if (frame != nullptr) {
        frame->ImageSize = info.ImageSize;
        frame->Width = info.Width;
        frame->Height = info.Height;
        frame->PixelFormat = info.PixelFormat;
        try {
            frame->Buffer = MainSpace::AllocFrameBuffer(info.ImageSize);
        } catch (const std::bad_alloc&) {
            frame->Buffer = nullptr;
        }
    }
    if (frame == nullptr || frame->Buffer == nullptr) {
        MakeErrorText(__FILE__, __LINE__, "CQueueManager::_AllocateOneFrame", "Not enuough memeory");
        _FreeOneFrame(frame);
        return false;
    }
    return true;
}

// Takes the pointer by reference and clears it, so the caller is not left with a dangling one.
void CQueueManager::_FreeOneFrame(WN_FRAME_DATA*& frame) {
    if (frame == nullptr) {
        return;
    }
    MainSpace::FreeFrameBuffer(frame->Buffer);
    delete frame;
    frame = nullptr;
}

// All or nothing. If the third of four frames fails, the first two are freed, the live count drops
// back by two and the list is empty. The failed frame was never counted.
bool CQueueManager::_AllocateFrames(const FRAME_INFO& info, uint64_t count, std::vector<WN_FRAME_DATA*>& frames) {
    frames.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        WN_FRAME_DATA* frame = nullptr;
        if (!_AllocateOneFrame(info, frame)) {
            _FreeFrameList(frames);
            return false;
        }
        __ChangeLiveCount(1);
        frames.push_back(frame);
    }
    return true;
}

void CQueueManager::_FreeFrameList(std::vector<WN_FRAME_DATA*>& frames) {
    for (WN_FRAME_DATA*& frame : frames) {
        _FreeOneFrame(frame);
        __ChangeLiveCount(-1);
    }
    frames.clear();
}

// The one place that maps a type to its queue. An unknown type gives null, which callers must
// check; method only names the caller in the error text.
CQueueManager::FRAME_QUEUE* CQueueManager::__SelectQueue(int type, const char* method) {
    switch (type) {
    case QUEUE_RAW_FREE:
        return &m_rawFree;
    case QUEUE_RAW_FULL:
        return &m_rawFull;
    case QUEUE_RGB:
        return &m_rgb;
    default:
        MakeErrorText(__FILE__, __LINE__, method, "Invalid queue type\n");
        return nullptr;
    }
}

void CQueueManager::__ChangeLiveCount(int64_t delta) {
    std::lock_guard<std::mutex> lock(m_liveLock);
    m_liveFrames += delta;
}

// Changes capacity only; the number of frames in each queue stays the same.
void CQueueManager::__ReserveQueues(uint64_t frames) {
    for (FRAME_QUEUE* queue : {&m_rawFree, &m_rawFull, &m_rgb}) {
        std::lock_guard<std::mutex> lock(queue->Lock);
        queue->Frames.reserve(frames);
    }
}
