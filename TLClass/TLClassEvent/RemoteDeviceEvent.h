// Listens for one device's camera events and hands each one to the event adapter attached to
// the camera's node map, so event features update on this thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventAdapter.h"
#include "os/CountEvent.h"
#include "os/Thread.h"

class CGenTLLib;

class CRemoteDeviceEvent {
public:
    explicit CRemoteDeviceEvent(const CGenTLLib* lib) : m_Lib(lib), m_Adapter(CreateEventAdapter()) {}
    ~CRemoteDeviceEvent() { StopGetRemoteDeviceEventThread(); }
    CRemoteDeviceEvent(const CRemoteDeviceEvent&) = delete;
    CRemoteDeviceEvent& operator=(const CRemoteDeviceEvent&) = delete;

    // A producer without the event (-1003) is logged and gets no thread; other errors are thrown.
    void StartGetRemoteDeviceEventThread(DEV_HANDLE device, GenApi::CNodeMapRef* nodeMap);
    void StopGetRemoteDeviceEventThread();
    uint64_t GetEventNumInQueue();
    void FlushRemoteDeviceEvent();
    virtual uint32_t GetThreadID() const { return m_Thread.GetThreadId(); }

    class CGCRegisterEventAgency {
    public:
        CGCRegisterEventAgency(const CGenTLLib& lib, EVENTSRC_HANDLE source, EVENT_HANDLE& event);
        ~CGCRegisterEventAgency();
        CGCRegisterEventAgency(const CGCRegisterEventAgency&) = delete;
        CGCRegisterEventAgency& operator=(const CGCRegisterEventAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        EVENTSRC_HANDLE m_Source;
    };

    class CAttachNodeMapAgency {
    public:
        CAttachNodeMapAgency(IEventAdapter& adapter, GenApi::CNodeMapRef* nodeMap);
        ~CAttachNodeMapAgency();
        CAttachNodeMapAgency(const CAttachNodeMapAgency&) = delete;
        CAttachNodeMapAgency& operator=(const CAttachNodeMapAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        IEventAdapter& m_Adapter;
    };

private:
    static DWORD __ThreadEntry(void* self);
    void __OnThreadGetRemoteDeviceEvent();
    void __WaitAndDeliver();
    size_t __GetEventSize(EVENT_INFO_CMD command);
    bool __Failed(GC_ERROR result);

    const CGenTLLib* m_Lib;
    // The flag tells the thread to end; the signal only cuts its pauses short.
    std::atomic<bool> m_StopRequested{false};
    GenICam::Client::CCountEvent m_Stop;
    GenICam::Client::CThread m_Thread;
    std::unique_ptr<IEventAdapter> m_Adapter;
    DEV_HANDLE m_Device = nullptr;
    EVENT_HANDLE m_Event = nullptr;
    bool m_Started = false;
    std::vector<uint8_t> m_Data;
    std::vector<uint8_t> m_Value;
};
