// The adapter interface: one loaded base library, the cameras its last enumeration listed and
// the devices opened through it. The library is "<name>.so" in the producer's own folder.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "VirtualFG.h"

namespace VirtualFG {

class CSystem;

// The base library's entry points; a missing one stays null.
struct BASE_FUNCTIONS {
    PFN_WNEnumerate Enumerate = nullptr;
    PFN_WNOpen Open = nullptr;
    PFN_WNClose Close = nullptr;
    PFN_WNSetParam SetParam = nullptr;
    PFN_WNGetParam GetParam = nullptr;
    PFN_WNGetImage GetImage = nullptr;
    PFN_WNGetStatusDescription GetStatusDescription = nullptr;
    PFN_WNSnapCallbackReg SnapCallbackReg = nullptr;
    PFN_WNSnapCallbackUnReg SnapCallbackUnReg = nullptr;
    PFN_WNUtiCallbackRegister UtiCallbackRegister = nullptr;
    PFN_WNUtiCallbackUnRegister UtiCallbackUnRegister = nullptr;
    PFN_WNIPConfig IPConfig = nullptr;
};

// Throws the vendor error "Base DLL do not support <name>" for a missing function.
template <typename F>
F Require(F function, const char* name) {
    if (function == nullptr) throw VFGExceptionVendorError(std::string("Base DLL do not support ") + name);
    return function;
}

class CInterface : public IInterface {
public:
    CInterface(const std::string& name, CSystem* system);

    int32_t GetNumDevices(int32_t* count) override;
    int32_t GetDeviceName(uint32_t index, char* buffer, size_t* size) override;
    int32_t OpenDevice(const char* deviceID, IDevice** device, uint32_t access, const char* baseName) override;
    int32_t SetParam(int32_t type, const char* text) override;
    int32_t GetParam(int32_t type, char* buffer, size_t* size) override;
    int32_t IsDeviceOpen(const char* baseName, bool* open) override;
    int32_t UpdateDeviceList(uint32_t timeoutMs) override;
    int32_t Release() override;
    int32_t AddRef() override { return ++m_count; }

    int32_t OnDeviceClosed(IDevice* device);
    std::string GetStatusText(int32_t status);
    const BASE_FUNCTIONS& Functions() const { return m_functions; }

private:
    ~CInterface() override;
    void __Load();

    std::atomic<int32_t> m_count{1};
    CSystem* m_system;
    std::vector<IDevice*> m_devices;
    std::vector<std::string> m_names;
    std::mutex m_lock;  // both lists: devices close on other threads than the enumeration
    std::string m_name;
    std::string m_displayName;
    void* m_module = nullptr;
    BASE_FUNCTIONS m_functions;
};

}  // namespace VirtualFG
