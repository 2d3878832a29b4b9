// Turns the oldest filled raw frame of an acquisition window into an RGB frame and asks the
// drawing thread to show it. The only consumer of QUEUE_RAW_FULL.
#pragma once

#include <QThread>
#include <cstdint>
#include <mutex>

#include "childwindow/QueueManager.h"

class CRawToRgb24;
namespace Plugin {
class IPluginManager;
class CPluginImageProcess;
}  // namespace Plugin

// What the processing thread needs of its window; the acquisition window implements it.
class IProcessOwner {
public:
    virtual ~IProcessOwner() = default;
    virtual CQueueManager& GetQueueManager() = 0;
    // Waits at most the given time for the camera's next frame; true when one came.
    virtual bool WaitNewFrame(uint32_t milliseconds) = 0;
    virtual void SetCurrentFrameNumber(int64_t frameNumber) = 0;
    // Emits SigDispImgValid() for the first frame shown of an acquisition.
    virtual void EmitDispImgValidOnce() = 0;
    // Posts DRAW_CMD_NEW_IMAGE, throttled, to the window's drawing thread.
    virtual void PostNewImage() = 0;
    // The plug-ins that work on this window's frames, or null: the frames are then only converted.
    virtual Plugin::IPluginManager* GetPluginManager() { return nullptr; }
};

class CProcessThread : public QThread {
    Q_OBJECT
public:
    explicit CProcessThread(IProcessOwner* owner);
    ~CProcessThread() override;

    // Starts the loop; the owner calls it once it is complete (and again at each acquisition).
    void Start();
    // Ends the loop and waits for the thread, warning every 200 ms; the stop flag is clear afterwards.
    void Stop();
    void SetValidBits(int validBits);
    int GetValidBits();
    WN_FRAME_DATA* GetLastRawFrame() const { return m_lastRawFrame; }
    void SetLastRawFrame(WN_FRAME_DATA* frame) { m_lastRawFrame = frame; }

protected:
    void run() override;

private:
    // Plug-in stages around the conversion; false when the conversion failed.
    bool __ProcessFrame(WN_FRAME_DATA& raw, WN_FRAME_DATA& rgb, CRawToRgb24& converter,
                        Plugin::CPluginImageProcess& plugins);
    bool __IsStopping();
    void __SetStop(bool stop);

    IProcessOwner* m_owner;
    std::mutex m_stopLock;
    bool m_stop = false;
    std::mutex m_validBitsLock;
    int m_validBits = 4;
    WN_FRAME_DATA* m_lastRawFrame = nullptr;  // read by the window after Stop
    static constexpr uint32_t kFrameWaitMs = 20;
};
