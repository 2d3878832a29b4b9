/*
 * Runs the loop that turns raw frames into displayable ones. Each pass takes the oldest raw frame
 * and the front RGB frame, lets the plug-ins work before, instead of and after the built-in
 * conversion, then returns both frames to their queues and wakes the drawing thread. The stop flag
 * and the valid bits are shared with other threads, each under its own lock.
 */
#include "childwindow/ProcessThread.h"

#include <chrono>
#include <exception>
#include <thread>

#include "plugin/PluginImageProcess.h"
#include "childwindow/RawToRgb24.h"
#include "mainwindow/Diagnostics.h"

CProcessThread::CProcessThread(IProcessOwner* owner) : m_owner(owner) {}

CProcessThread::~CProcessThread() { Stop(); }

void CProcessThread::Start() {
    __SetStop(false);
    start(QThread::InheritPriority);
}

// The wait is repeated until run returns, however long a frame takes, so the owner's queues are no
// longer touched by this thread afterwards.
void CProcessThread::Stop() {
    __SetStop(true);
    while (!wait(200)) {
        ZV_WARNING << "Processing thread has waited for more than 200 ms to exit";
    }
    __SetStop(false);
}

void CProcessThread::SetValidBits(int validBits) {
    std::lock_guard<std::mutex> lock(m_validBitsLock);
    m_validBits = validBits;
}

int CProcessThread::GetValidBits() {
    std::lock_guard<std::mutex> lock(m_validBitsLock);
    return m_validBits;
}

void CProcessThread::run() {
    CRawToRgb24 converter;
    Plugin::CPluginImageProcess plugins;
    CQueueManager& queues = m_owner->GetQueueManager();
    while (!__IsStopping()) {
        // Waits only when no raw frame is queued, so a backlog is worked off without delay. The 20
        // ms limit lets the loop notice a stop request when no frames arrive.
        if (queues.GetNum(QUEUE_RAW_FULL) == 0 && !m_owner->WaitNewFrame(kFrameWaitMs)) {
            continue;
        }
        WN_FRAME_DATA* raw = queues.PopFront(QUEUE_RAW_FULL);
        WN_FRAME_DATA* rgb = queues.PopFront(QUEUE_RGB);
        if (raw == nullptr || rgb == nullptr) {
            // The drawing thread holds the RGB frames (or the event came without a frame): the raw
            // frame stays the oldest. No event marks an RGB frame's return, so pause briefly.
            queues.PushFront(QUEUE_RAW_FULL, raw);
            // One of the two may be null here; PushFront ignores null, so only the frame really
            // taken goes back.
            queues.PushFront(QUEUE_RGB, rgb);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        try {
            // Read again for each frame, so a change by SetValidBits takes effect from the next
            // one.
            converter.m_validBits = GetValidBits();
            if (!__ProcessFrame(*raw, *rgb, converter, plugins)) {
                ZV_WARNING << "Failed to convert raw image to RGB image ";  // the frame is shown all the same
            }
        } catch (const std::exception& error) {
            queues.PushFront(QUEUE_RAW_FULL, raw);
            queues.PushFront(QUEUE_RGB, rgb);
            ZV_WARNING << error.what();
            continue;
        }
        m_lastRawFrame = raw;
        m_owner->EmitDispImgValidOnce();
        // Copied while this thread still holds the raw frame; once queued as free it may be
        // refilled.
        rgb->FrameNumber = raw->FrameNumber;
        // The frame number is visible before the drawing thread is woken for it.
        queues.PushBack(QUEUE_RAW_FREE, raw);
        // Going to the back makes this the newest picture: from A, B, C, filling A leaves B, C, A.
        queues.PushBack(QUEUE_RGB, rgb);
        m_owner->SetCurrentFrameNumber(rgb->FrameNumber);
        m_owner->PostNewImage();
    }
}

bool CProcessThread::__ProcessFrame(WN_FRAME_DATA& raw, WN_FRAME_DATA& rgb, CRawToRgb24& converter,
                                    Plugin::CPluginImageProcess& plugins) {
    Plugin::IPluginManager* manager = m_owner->GetPluginManager();
    if (manager == nullptr) {
        return converter.ConverImage(&raw, &rgb);
    }
    bool converted = false;
    {
        const Plugin::PluginAgencyList agencies = manager->GetAllPluginAgencies();
        plugins.ProcessRawImage(agencies, raw);
        plugins.ConvertRaw2RGB(agencies, raw, rgb, converted);
    }
    // A plug-in that did the conversion replaces the built-in one. The RGB stage below runs either
    // way, even if the conversion failed.
    const bool ok = converted || converter.ConverImage(&raw, &rgb);
    plugins.ProcessRGBImage(manager->GetAllPluginAgencies(), rgb);
    return ok;
}

bool CProcessThread::__IsStopping() {
    std::lock_guard<std::mutex> lock(m_stopLock);
    return m_stop;
}

void CProcessThread::__SetStop(bool stop) {
    std::lock_guard<std::mutex> lock(m_stopLock);
    m_stop = stop;
}
