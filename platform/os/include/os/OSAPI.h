// The producer's operating-system interface and its implementation bound to one module.
// Every operation reports failure the Windows way (null, 0, FALSE, with the last error
// set) and throws nothing.
#pragma once

#include <cstdint>
#include <string>

#include "os/Win32.h"

namespace GenICam {
namespace Client {

typedef const void* HRSRC;

class IOSAPI {
public:
    virtual ~IOSAPI() = default;

    virtual HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) = 0;
    virtual void* GlobalLock(HGLOBAL memory) = 0;
    virtual BOOL GlobalUnlock(HGLOBAL memory) = 0;
    virtual HGLOBAL GlobalFree(HGLOBAL memory) = 0;
    virtual size_t GetModuleFileName(char* buffer, size_t size) = 0;
    virtual size_t LoadString(uint32_t id, char* buffer, size_t size) = 0;
    // The product version "%d.%d.%d.%d"; empty when the module has none.
    virtual std::string GetModuleVersion() = 0;
    // Non-zero on success.
    virtual BOOL SetEnvironmentVariable(const char* name, const char* value) = 0;
    // The value's length; 0 when unset or empty; the size needed when the buffer is too small.
    virtual DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size) = 0;
    // A tracer is attached to the process.
    virtual bool IsDebuggerPresent() = 0;
    virtual uint32_t GetCurrentProcessId() = 0;
    virtual BOOL GetProcessFileName(char* buffer, size_t size) = 0;
    virtual HRSRC FindResource(uint16_t id, const std::string& typeName) = 0;
    virtual HGLOBAL LoadResource(HRSRC resource) = 0;
    virtual void* LockResource(HGLOBAL data) = 0;
    virtual uint32_t SizeofResource(HRSRC resource) = 0;
    virtual BOOL FreeResource(HGLOBAL data) = 0;
    virtual HANDLE CreateFile(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                              DWORD flags, HANDLE templateFile) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                                 DWORD outSize, uint32_t* bytesReturned, OVERLAPPED* overlapped) = 0;
};

// Resources, file name and version are those of the module CWinAPI is bound to; the
// resources come from the table compiled into the module that links this library.
class CWinAPI : public IOSAPI {
public:
    explicit CWinAPI(HMODULE module);

    HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) override;
    void* GlobalLock(HGLOBAL memory) override;
    BOOL GlobalUnlock(HGLOBAL memory) override;
    HGLOBAL GlobalFree(HGLOBAL memory) override;
    size_t GetModuleFileName(char* buffer, size_t size) override;
    size_t LoadString(uint32_t id, char* buffer, size_t size) override;
    std::string GetModuleVersion() override;
    BOOL SetEnvironmentVariable(const char* name, const char* value) override;
    DWORD GetEnvironmentVariable(const char* name, char* buffer, DWORD size) override;
    bool IsDebuggerPresent() override;
    uint32_t GetCurrentProcessId() override;
    BOOL GetProcessFileName(char* buffer, size_t size) override;
    HRSRC FindResource(uint16_t id, const std::string& typeName) override;
    HGLOBAL LoadResource(HRSRC resource) override;
    void* LockResource(HGLOBAL data) override;
    uint32_t SizeofResource(HRSRC resource) override;
    BOOL FreeResource(HGLOBAL data) override;
    HANDLE CreateFile(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                      DWORD flags, HANDLE templateFile) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                         DWORD outSize, uint32_t* bytesReturned, OVERLAPPED* overlapped) override;

private:
    HMODULE m_module;
};

// A new CWinAPI bound to the module that links this library (the producer).
IOSAPI* CreateOSAPI();
// Deletes it; null is ignored.
void ReleaseOSAPI(IOSAPI* api);

}  // namespace Client
}  // namespace GenICam
