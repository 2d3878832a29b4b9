/*
 * Turns a device's events into node map updates on a thread of its own. A start attaches the node
 * map to the adapter, registers the event, sizes two buffers from the producer's answers and then
 * creates the thread; guards undo the first two steps if a later one fails. The thread waits in
 * bounded steps, fetches the event's id and value, and delivers them under the feature control's
 * callback lock. A stop ends the watching before it empties the buffers and detaches the node map,
 * because the thread uses both.
 */
#include "TLClassEvent/RemoteDeviceEvent.h"

#include <algorithm>
#include <exception>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

namespace {

// Longest single wait for an event, so an idle thread looks at the stop request about once a
// second even when nothing wakes it.
const uint32_t kWaitStepMs = 1000;

// Rethrows the exception being handled to sort it by type, so it may be called only inside a catch
// block; elsewhere the bare throw would terminate the program.
void LogException(const char* method) {
    try {
        throw;
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(FormatLogMessage(error.what(), __FILE__, __LINE__, method));
    } catch (...) {
        CLogger::GetInstance().Write(FormatLogMessage("Unknown exception", __FILE__, __LINE__, method));
    }
}

}  // namespace

CRemoteDeviceEvent::CAttachNodeMapAgency::CAttachNodeMapAgency(IEventAdapter& adapter, GenApi::CNodeMapRef* nodeMap)
    : m_Adapter(adapter) {
    m_Adapter.AttachNodeMap(nodeMap);
}

// Undoes the attachment unless Release was called. A destructor must not let an exception out, so
// a failing detach is only logged.
CRemoteDeviceEvent::CAttachNodeMapAgency::~CAttachNodeMapAgency() {
    if (!m_Armed) {
        return;
    }
    try {
        m_Adapter.DetachNodeMap();
    } catch (...) {
        LogException("CRemoteDeviceEvent::CAttachNodeMapAgency::~CAttachNodeMapAgency");
    }
}

void CRemoteDeviceEvent::StartGetRemoteDeviceEventThread(DEV_HANDLE device, GenApi::CNodeMapRef* nodeMap,
                                                         CFeatureCallbackLock& callbackLock) {
    if (m_Started) {
        return;
    }
    m_Device = device;
    m_CallbackLock = &callbackLock;
    // Declared before the registration, so on a failure the registration is undone first and the
    // node map is detached after it.
    CAttachNodeMapAgency attachment(*m_Adapter, nodeMap);
    std::unique_ptr<CGCRegisterEventAgency> registration;
    try {
        registration = _Register(device);
    } catch (const CNotImplementedError&) {
        ZV_LOG_IF_FAILED(GC_ERR_NOT_IMPLEMENTED, *m_Lib, "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
        return;
    }
    m_Data.assign(__GetEventSize(EVENT_SIZE_MAX), 0);
    m_Value.assign(__GetEventSize(EVENT_INFO_DATA_SIZE_MAX), 0);
    _ResetStop();
    if (!_CreateThread()) {
        m_Data.clear();
        m_Value.clear();
        throw CUnexpectedError("Failed to start __OnThreadGetRemoteDeviceEvent", __FILE__, __LINE__,
                               "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
    }
    // The thread runs now, so undoing the registration and the attachment passes from the guards
    // to the stop.
    registration->Release();
    attachment.Release();
    m_Started = true;
}

size_t CRemoteDeviceEvent::__GetEventSize(EVENT_INFO_CMD command) {
    INFO_DATATYPE type = INFO_DATATYPE_SIZET;
    size_t value = 0;
    size_t size = sizeof(value);
    ZV_THROW_IF_FAILED(m_Lib->EventGetInfo(m_Event, command, &type, &value, &size), *m_Lib,
                       "CRemoteDeviceEvent::StartGetRemoteDeviceEventThread");
    return value;
}

void CRemoteDeviceEvent::StopGetRemoteDeviceEventThread() {
    // The thread fills both buffers and delivers through the adapter, so they are let go only
    // after this call reports that watching has ended.
    if (!_StopWatching(m_Device, "CRemoteDeviceEvent::StopGetRemoteDeviceEventThread")) {
        return;
    }
    m_Data.clear();
    m_Value.clear();
    try {
        m_Adapter->DetachNodeMap();
    } catch (...) {
        LogException("CRemoteDeviceEvent::StopGetRemoteDeviceEventThread");
    }
}

void CRemoteDeviceEvent::__OnThreadGetRemoteDeviceEvent() {
    while (!_IsStopRequested()) {
        try {
            __WaitAndDeliver();
        } catch (...) {
            LogException("CRemoteDeviceEvent::__OnThreadGetRemoteDeviceEvent");
            _PauseAfterFailure();
        }
    }
}

// Time-outs and kills are the normal rhythm; any other failure pauses before the next wait.
bool CRemoteDeviceEvent::__Failed(GC_ERROR result) {
    if (result == GC_ERR_SUCCESS) {
        return false;
    }
    if (result != GC_ERR_TIMEOUT && result != GC_ERR_ABORT) {
        ZV_LOG_IF_FAILED(result, *m_Lib, "CRemoteDeviceEvent::__OnThreadGetRemoteDeviceEvent");
        _PauseAfterFailure();
    }
    return true;
}

void CRemoteDeviceEvent::__WaitAndDeliver() {
    // Goes in as the buffer's capacity and comes back as the size of this event's data, which both
    // queries below need.
    size_t dataSize = m_Data.size();
    if (__Failed(m_Lib->EventGetData(m_Event, m_Data.data(), &dataSize, kWaitStepMs))) {
        return;
    }
    INFO_DATATYPE type = INFO_DATATYPE_UINT64;
    uint64_t eventID = 0;
    size_t idSize = sizeof(eventID);
    if (__Failed(m_Lib->EventGetDataInfo(m_Event, m_Data.data(), dataSize, EVENT_DATA_NUMID, &type, &eventID, &idSize))) {
        return;
    }
    type = INFO_DATATYPE_BUFFER;
    size_t valueSize = m_Value.size();
    if (__Failed(m_Lib->EventGetDataInfo(m_Event, m_Data.data(), dataSize, EVENT_DATA_VALUE, &type, m_Value.data(),
                                         &valueSize))) {
        return;
    }
    m_CallbackLock->LockForEvent();
    // The lock is already held, so the guard adopts it and only releases it; locking again would
    // leave the recursive mutex held once too often.
    const std::lock_guard<CFeatureCallbackLock> running(*m_CallbackLock, std::adopt_lock);
    // A close may have asked for the stop while this thread waited for the lock: the event it
    // took stays undelivered.
    if (_IsStopRequested()) {
        return;
    }
    // The reported size is capped at the buffer: with 64 bytes allotted and 80 reported, 64 are
    // delivered.
    m_Adapter->DeliverMessage(m_Value.data(), static_cast<uint32_t>(std::min(valueSize, m_Value.size())), eventID);
}

// Without a registered event (a producer that has none, or watching turned off) nothing can be
// queued: the producer is not asked about a null event handle.
uint64_t CRemoteDeviceEvent::GetEventNumInQueue() {
    if (m_Event == nullptr) {
        return 0;
    }
    INFO_DATATYPE type = INFO_DATATYPE_UINT64;
    uint64_t count = 0;
    size_t size = sizeof(count);
    ZV_THROW_IF_FAILED(m_Lib->EventGetInfo(m_Event, EVENT_NUM_IN_QUEUE, &type, &count, &size), *m_Lib,
                       "CRemoteDeviceEvent::GetEventNumInQueue");
    return count;
}

void CRemoteDeviceEvent::FlushRemoteDeviceEvent() {
    if (m_Event == nullptr) {
        return;
    }
    ZV_THROW_IF_FAILED(m_Lib->EventFlush(m_Event), *m_Lib, "CRemoteDeviceEvent::FlushRemoteDeviceEvent");
}
