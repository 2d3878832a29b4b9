/*
 * Wraps the device-offline event as plain blocking calls that report through return codes and the
 * log; registration alone can throw, for errors other than a missing implementation.
 */
#include "TLClassEvent/NativeDeviceOfflineEvent.h"

#include "TLClassEvent/EventWatcher.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

void CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent(EVENTSRC_HANDLE module) {
    m_Module = module;
    try {
        CEventWatcher::CGCRegisterEventAgency registration(m_Lib, module, EVENT_DEVICE_OFFLINE, m_Event);
        registration.Release();
    } catch (const CNotImplementedError&) {
        // Keeps IsRegistered false, whatever the failed call left in the handle.
        m_Event = nullptr;
        CLogger::GetInstance().Write(FormatLogMessage(GetGenTLLastErrorText(m_Lib), __FILE__, __LINE__,
                                                      "CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent"));
    }
}

int CNativeDeviceOfflineEvent::GetOfflineEvent() {
    size_t size = 0;
    const GC_ERROR result = m_Lib.EventGetData(m_Event, nullptr, &size, GENTL_INFINITE);
    // An abort is the normal end of a wait and stays out of the log; any other failure is logged
    // and still returned to the caller.
    if (result != GC_ERR_SUCCESS && result != GC_ERR_ABORT) {
        ZV_LOG_IF_FAILED(result, m_Lib, "CNativeDeviceOfflineEvent::GetOfflineEvent");
    }
    return result;
}

void CNativeDeviceOfflineEvent::EventKill() {
    ZV_LOG_IF_FAILED(m_Lib.EventKill(m_Event), m_Lib, "CNativeDeviceOfflineEvent::EventKill");
}

void CNativeDeviceOfflineEvent::UnRegisterDeviceOfflineEvent() {
    const char* method = "CNativeDeviceOfflineEvent::UnRegisterDeviceOfflineEvent";
    // Tells a wait still in progress to end before its event goes; joining that thread is left to
    // the caller.
    ZV_LOG_IF_FAILED(m_Lib.EventKill(m_Event), m_Lib, method);
    ZV_LOG_IF_FAILED(m_Lib.GCUnregisterEvent(m_Module, EVENT_DEVICE_OFFLINE), m_Lib, method);
    m_Event = nullptr;
}
