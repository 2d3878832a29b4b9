// Test-side handle on the scriptable fake producer (the same loaded instance the client binds).
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TLClassLoadTL/GenTLLib.h"
#include "fake/FakeProducerControl.h"
#include "os/Win32.h"

// The calls of a call log that are among `steps`, ","-separated in the order the producer saw them;
// with `foldRepeats` a run of the same call counts once.
inline std::string KeepCalls(const std::string& log, const std::vector<std::string>& steps, bool foldRepeats = false) {
    std::istringstream calls(log);
    std::string kept;
    // The last call that was kept, not the last one read. With foldRepeats, a log "A,X,A" filtered
    // for A gives "A", since the dropped X doesn't break the run; without it the result is "A,A".
    std::string last;
    for (std::string call; std::getline(calls, call, ',');) {
        if (std::find(steps.begin(), steps.end(), call) != steps.end() && !(foldRepeats && call == last)) {
            // The comma goes in front of every kept call but the first, so a log without matches
            // gives an empty string.
            kept += (kept.empty() ? "" : ",") + call;
            last = call;
        }
    }
    return kept;
}

// Loads the producer library, looks up its control functions and, on request, binds the client's
// library object to the same path. Script and client then work on one loaded instance, so what a
// test sets here is what the client's calls meet.
class CFakeProducer {
public:
    // Each copy of the file at another path is a producer of its own.
    explicit CFakeProducer(const std::string& path = ZV_FAKE_TL_PATH, bool bind = true)
        : m_Module(ZvOS::LoadLibraryA(path.c_str())) {
        if (!m_Module) {
            // Thrown before anything is looked up. The destructor doesn't run after a throwing
            // constructor, and there is no module to free.
            throw std::runtime_error("fake producer missing");
        }
        Reset = Resolve<PFakeTL_Reset>("FakeTL_Reset");
        SetResult = Resolve<PFakeTL_SetResult>("FakeTL_SetResult");
        SetUrl = Resolve<PFakeTL_SetUrl>("FakeTL_SetUrl");
        SetPortName = Resolve<PFakeTL_SetPortName>("FakeTL_SetPortName");
        SetMemory = Resolve<PFakeTL_SetMemory>("FakeTL_SetMemory");
        GetMemory = Resolve<PFakeTL_GetMemory>("FakeTL_GetMemory");
        CallCount = Resolve<PFakeTL_CallCount>("FakeTL_CallCount");
        SetResultAfter = Resolve<PFakeTL_SetResultAfter>("FakeTL_SetResultAfter");
        ClearResult = Resolve<PFakeTL_ClearResult>("FakeTL_ClearResult");
        TakeCallLog = Resolve<PFakeTL_TakeCallLog>("FakeTL_TakeCallLog");
        SetTLType = Resolve<PFakeTL_SetTLType>("FakeTL_SetTLType");
        AddInterface = Resolve<PFakeTL_AddInterface>("FakeTL_AddInterface");
        RemoveInterface = Resolve<PFakeTL_RemoveInterface>("FakeTL_RemoveInterface");
        SetDevices = Resolve<PFakeTL_SetDevices>("FakeTL_SetDevices");
        SetInterfaceOption = Resolve<PFakeTL_SetInterfaceOption>("FakeTL_SetInterfaceOption");
        GetStopCount = Resolve<PFakeTL_GetStopCount>("FakeTL_GetStopCount");
        GetInterfaceRegister = Resolve<PFakeTL_GetInterfaceRegister>("FakeTL_GetInterfaceRegister");
        SetStreamCount = Resolve<PFakeTL_SetStreamCount>("FakeTL_SetStreamCount");
        SetOfflineEventSupported = Resolve<PFakeTL_SetOfflineEventSupported>("FakeTL_SetOfflineEventSupported");
        FireEvent = Resolve<PFakeTL_FireEvent>("FakeTL_FireEvent");
        CountRegisteredEvents = Resolve<PFakeTL_CountRegisteredEvents>("FakeTL_CountRegisteredEvents");
        SetStreamInfo = Resolve<PFakeTL_SetStreamInfo>("FakeTL_SetStreamInfo");
        SetBufferRecord = Resolve<PFakeTL_SetBufferRecord>("FakeTL_SetBufferRecord");
        FillBuffer = Resolve<PFakeTL_FillBuffer>("FakeTL_FillBuffer");
        StreamState = Resolve<PFakeTL_StreamState>("FakeTL_StreamState");
        // The library may still be loaded from earlier use with its old script, so the state is
        // reset before the client binds to it.
        Reset();
        if (bind) {
            Lib = std::make_shared<CGenTLLib>(path);
        }
    }
    ~CFakeProducer() {
        // The client's reference goes before this object's own hold on the module. Afterwards the
        // control pointers must not be called, as the library may be unloaded.
        Lib.reset();
        ZvOS::FreeLibrary(m_Module);
    }

    // The length is passed along, so zero bytes inside the text are written too.
    void SetText(uint64_t address, const std::string& bytes) { SetMemory(address, bytes.data(), bytes.size()); }
    // Event threads may call in between: room to spare, and again when that was not enough.
    std::string CallLog() {
        for (;;) {
            // The call without a buffer asks for the size needed; the extra 4096 bytes take up
            // what event threads log before the second call.
            std::string text(TakeCallLog(nullptr, 0) + 4096, '\0');
            if (TakeCallLog(&text[0], text.size()) <= text.size()) {
                // Going through c_str() cuts the text at its first zero byte, so the unused room
                // doesn't end up in the result.
                return text.c_str();
            }
        }
    }

    // These are plain function pointers, called by tests as if they were methods. They are filled
    // in the constructor's body because m_Module is declared last and so is initialised after
    // them.
    PFakeTL_Reset Reset;
    PFakeTL_SetResult SetResult;
    PFakeTL_SetUrl SetUrl;
    PFakeTL_SetPortName SetPortName;
    PFakeTL_SetMemory SetMemory;
    PFakeTL_GetMemory GetMemory;
    PFakeTL_CallCount CallCount;
    PFakeTL_SetResultAfter SetResultAfter;
    PFakeTL_ClearResult ClearResult;
    PFakeTL_TakeCallLog TakeCallLog;
    PFakeTL_SetTLType SetTLType;
    PFakeTL_AddInterface AddInterface;
    PFakeTL_RemoveInterface RemoveInterface;
    PFakeTL_SetDevices SetDevices;
    PFakeTL_SetInterfaceOption SetInterfaceOption;
    PFakeTL_GetStopCount GetStopCount;
    PFakeTL_GetInterfaceRegister GetInterfaceRegister;
    PFakeTL_SetStreamCount SetStreamCount;
    PFakeTL_SetOfflineEventSupported SetOfflineEventSupported;
    PFakeTL_FireEvent FireEvent;
    PFakeTL_CountRegisteredEvents CountRegisteredEvents;
    PFakeTL_SetStreamInfo SetStreamInfo;
    PFakeTL_SetBufferRecord SetBufferRecord;
    PFakeTL_FillBuffer FillBuffer;
    PFakeTL_StreamState StreamState;
    // Stays empty when the constructor is told not to bind.
    std::shared_ptr<CGenTLLib> Lib;

private:
    template <typename T>
    T Resolve(const char* name) {
        // The cast isn't checked, so T has to match the signature of the exported function of that
        // name.
        return reinterpret_cast<T>(ZvOS::GetProcAddress(m_Module, name));
    }
    HMODULE m_Module;
};
