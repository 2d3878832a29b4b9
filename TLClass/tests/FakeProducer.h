// Test-side handle on the scriptable fake producer (the same loaded instance the client binds).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "TLClassLoadTL/GenTLLib.h"
#include "fake/FakeProducerControl.h"
#include "os/Win32.h"

class CFakeProducer {
public:
    CFakeProducer() : m_Module(ZvOS::LoadLibraryA(ZV_FAKE_TL_PATH)) {
        if (!m_Module) {
            throw std::runtime_error("fake producer missing");
        }
        Reset = Resolve<PFakeTL_Reset>("FakeTL_Reset");
        SetResult = Resolve<PFakeTL_SetResult>("FakeTL_SetResult");
        SetUrl = Resolve<PFakeTL_SetUrl>("FakeTL_SetUrl");
        SetPortName = Resolve<PFakeTL_SetPortName>("FakeTL_SetPortName");
        SetMemory = Resolve<PFakeTL_SetMemory>("FakeTL_SetMemory");
        GetMemory = Resolve<PFakeTL_GetMemory>("FakeTL_GetMemory");
        CallCount = Resolve<PFakeTL_CallCount>("FakeTL_CallCount");
        Reset();
        Lib = std::make_shared<CGenTLLib>(ZV_FAKE_TL_PATH);
    }
    ~CFakeProducer() {
        Lib.reset();
        ZvOS::FreeLibrary(m_Module);
    }

    void SetText(uint64_t address, const std::string& bytes) { SetMemory(address, bytes.data(), bytes.size()); }

    PFakeTL_Reset Reset;
    PFakeTL_SetResult SetResult;
    PFakeTL_SetUrl SetUrl;
    PFakeTL_SetPortName SetPortName;
    PFakeTL_SetMemory SetMemory;
    PFakeTL_GetMemory GetMemory;
    PFakeTL_CallCount CallCount;
    std::shared_ptr<CGenTLLib> Lib;

private:
    template <typename T>
    T Resolve(const char* name) {
        return reinterpret_cast<T>(ZvOS::GetProcAddress(m_Module, name));
    }
    HMODULE m_Module;
};
