// Listens for one device's camera events and hands each one to the event adapter attached to
// the camera's node map, so event features update on this thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventAdapter.h"
#include "TLClassEvent/EventWatcher.h"
#include "TLClassFeature/FeatureControl.h"

class CRemoteDeviceEvent : public CEventWatcher {
public:
    explicit CRemoteDeviceEvent(const CGenTLLib* lib)
        : CEventWatcher(lib, EVENT_REMOTE_DEVICE), m_Adapter(CreateEventAdapter()) {}
    ~CRemoteDeviceEvent() { StopGetRemoteDeviceEventThread(); }

    // A producer without the event (-1003) is logged and gets no thread; other errors are thrown.
    // Each event is delivered under callbackLock, the feature control's lock for its callbacks.
    void StartGetRemoteDeviceEventThread(DEV_HANDLE device, GenApi::CNodeMapRef* nodeMap,
                                         CFeatureCallbackLock& callbackLock);
    void StopGetRemoteDeviceEventThread();
    uint64_t GetEventNumInQueue();
    void FlushRemoteDeviceEvent();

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

protected:
    void _DoRunThread() override { __OnThreadGetRemoteDeviceEvent(); }

private:
    void __OnThreadGetRemoteDeviceEvent();
    void __WaitAndDeliver();
    size_t __GetEventSize(EVENT_INFO_CMD command);
    bool __Failed(GC_ERROR result);

    std::unique_ptr<IEventAdapter> m_Adapter;
    DEV_HANDLE m_Device = nullptr;
    CFeatureCallbackLock* m_CallbackLock = nullptr;
    std::vector<uint8_t> m_Data;
    std::vector<uint8_t> m_Value;
};
