/*
 * Gives the GenICam client code its operating-system interface by forwarding to the ZvOS functions
 * of similar name. Beyond forwarding, it turns results into the form the interface expects: it
 * clamps sizes, normalises the version text and sets the last error where a lookup comes back
 * empty. Resource handles are plain pointers to table entries, so FindResource, LoadResource,
 * LockResource and SizeofResource pass one pointer along and nothing has to be released.
 * CreateOSAPI and ReleaseOSAPI begin and end the object's life.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ProcessInfo.h"
#include "os/OSAPI.h"
#include "os/Resource.h"

namespace GenICam {
namespace Client {

namespace {

// A resource handle and its data handle are both the table entry.
const ZvOS::RESOURCE_BINARY* EntryOf(const void* handle) {
    return static_cast<const ZvOS::RESOURCE_BINARY*>(handle);
}

// The version text "a.b.c.d" as four 16-bit numbers, missing parts 0.
std::string FormatProductVersion(const std::string& version) {
    unsigned parts[4] = {0, 0, 0, 0};
    const char* cursor = version.c_str();
    for (unsigned& part : parts) {
        char* end = nullptr;
        // Only the low 16 bits are kept, so 65537 becomes 1. Text without digits yields 0 and
        // leaves end at cursor.
        part = static_cast<unsigned>(std::strtoul(cursor, &end, 10)) & 0xFFFFu;
        if (*end != '.')
            break;
        cursor = end + 1;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                  static_cast<int>(parts[2]), static_cast<int>(parts[3]));
    // The return type is std::string, so the local buffer is copied before it goes away.
    return text;
}

}  // namespace

CWinAPI::CWinAPI(HMODULE module) : m_module(module) {}

HGLOBAL CWinAPI::GlobalAlloc(uint32_t flags, size_t bytes) {
    return ZvOS::GlobalAlloc(flags, bytes);
}

void* CWinAPI::GlobalLock(HGLOBAL memory) {
    return ZvOS::GlobalLock(memory);
}

BOOL CWinAPI::GlobalUnlock(HGLOBAL memory) {
    return ZvOS::GlobalUnlock(memory);
}

HGLOBAL CWinAPI::GlobalFree(HGLOBAL memory) {
    return ZvOS::GlobalFree(memory);
}

size_t CWinAPI::GetModuleFileName(char* buffer, size_t size) {
    // A plain cast would wrap a size beyond 32 bits, turning 0x100000000 into 0, so the size is
    // capped first.
    return ZvOS::GetModuleFileNameA(m_module, buffer, static_cast<DWORD>(std::min<size_t>(size, UINT32_MAX)));
}

size_t CWinAPI::LoadString(uint32_t id, char* buffer, size_t size) {
    const size_t length = ZvOS::CResource::LoadString(id, buffer, size);
    if (length == 0)
        ZvOS::SetLastError(ZvOS::ERROR_RESOURCE_NAME_NOT_FOUND);
    return length;
}

std::string CWinAPI::GetModuleVersion() {
    const std::string version = ZvOS::CResource::ProductVersion();
    return version.empty() ? std::string() : FormatProductVersion(version);
}

BOOL CWinAPI::SetEnvironmentVariable(const char* name, const char* value) {
    return ZvOS::SetEnvironmentVariableA(name, value);
}

DWORD CWinAPI::GetEnvironmentVariable(const char* name, char* buffer, DWORD size) {
    return ZvOS::GetEnvironmentVariableA(name, buffer, size);
}

bool CWinAPI::IsDebuggerPresent() { return ZvOS::IsDebuggerPresent() != FALSE; }

uint32_t CWinAPI::GetCurrentProcessId() {
    return ZvOS::GetCurrentProcessId();
}

BOOL CWinAPI::GetProcessFileName(char* buffer, size_t size) {
    if (!buffer || size == 0) {
        ZvOS::SetLastError(ZvOS::ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const std::string path = ZvOS::ExecutablePath();
    if (path.empty()) {
        ZvOS::SetLastError(ZvOS::ERROR_GEN_FAILURE);
        return FALSE;
    }
    // One byte is kept for the terminator; size is at least 1 here, so the subtraction cannot
    // wrap. A longer path is cut and the call still returns TRUE.
    const size_t copied = std::min(path.size(), size - 1);
    std::memcpy(buffer, path.data(), copied);
    buffer[copied] = '\0';
    return TRUE;
}

HRSRC CWinAPI::FindResource(uint16_t id, const std::string& typeName) {
    const ZvOS::RESOURCE_BINARY* entry = ZvOS::CResource::FindBinary(id, typeName);
    if (!entry)
        ZvOS::SetLastError(ZvOS::ERROR_RESOURCE_NAME_NOT_FOUND);
    return entry;
}

HGLOBAL CWinAPI::LoadResource(HRSRC resource) {
    if (!resource)
        ZvOS::SetLastError(ZvOS::ERROR_INVALID_HANDLE);
    // The handle is itself the loaded data's handle. A null one comes back as null, with the error
    // set above.
    return const_cast<void*>(resource);
}

void* CWinAPI::LockResource(HGLOBAL data) {
    // The const is cast away only to fit the interface; the bytes belong to the resource table.
    return data ? const_cast<unsigned char*>(EntryOf(data)->data) : nullptr;
}

uint32_t CWinAPI::SizeofResource(HRSRC resource) {
    if (!resource) {
        ZvOS::SetLastError(ZvOS::ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<uint32_t>(EntryOf(resource)->size);
}

// Resources live as long as the module; as on 32-bit and later Windows this frees nothing.
BOOL CWinAPI::FreeResource(HGLOBAL) {
    return FALSE;
}

HANDLE CWinAPI::CreateFile(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                           DWORD flags, HANDLE templateFile) {
    return ZvOS::CreateFileA(name, access, shareMode, security, disposition, flags, templateFile);
}

BOOL CWinAPI::CloseHandle(HANDLE handle) {
    return ZvOS::CloseHandle(handle);
}

BOOL CWinAPI::DeviceIoControl(HANDLE device, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                              DWORD outSize, uint32_t* bytesReturned, OVERLAPPED* overlapped) {
    return ZvOS::DeviceIoControl(device, controlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned,
                                 overlapped);
}

IOSAPI* CreateOSAPI() {
    // The address of this very function selects the module that GetModuleFileName later reports
    // on.
    return new CWinAPI(ZvOS::GetModuleHandleOf(reinterpret_cast<const void*>(&CreateOSAPI)));
}

// Takes only what CreateOSAPI made with new, and once; null is accepted, as delete ignores it.
void ReleaseOSAPI(IOSAPI* api) {
    delete api;
}

}  // namespace Client
}  // namespace GenICam
