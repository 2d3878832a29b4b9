// A shared object with its own copy of the OS layer, as every producer has.
#include "os/OSAPI.h"
#include "os/Resource.h"
#include "os/Win32.h"

#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT HGLOBAL TestModuleAllocFilled(size_t size, unsigned char fill) {
    HGLOBAL memory = ZvOS::GlobalAlloc(ZvOS::GHND, size);
    auto* bytes = static_cast<unsigned char*>(ZvOS::GlobalLock(memory));
    if (!bytes)
        return nullptr;
    std::memset(bytes, fill, size);
    ZvOS::GlobalUnlock(memory);
    return memory;
}

// The sum of the block's bytes read through a lock in this module; -1 with the error code.
TEST_EXPORT long TestModuleSumBlock(HGLOBAL memory, DWORD* error) {
    const auto* bytes = static_cast<const unsigned char*>(ZvOS::GlobalLock(memory));
    if (!bytes) {
        *error = ZvOS::GetLastError();
        return -1;
    }
    long sum = 0;
    for (size_t i = 0; i < ZvOS::GlobalSize(memory); ++i)
        sum += bytes[i];
    ZvOS::GlobalUnlock(memory);
    return sum;
}

TEST_EXPORT HGLOBAL TestModuleFree(HGLOBAL memory) {
    return ZvOS::GlobalFree(memory);
}

TEST_EXPORT HANDLE TestModuleCreateEvent() {
    return ZvOS::CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// The last error of SetEvent on the handle in this module (ERROR_SUCCESS when it worked).
TEST_EXPORT DWORD TestModuleSetEvent(HANDLE event) {
    ZvOS::SetLastError(ZvOS::ERROR_SUCCESS);
    ZvOS::SetEvent(event);
    return ZvOS::GetLastError();
}

TEST_EXPORT size_t TestModuleFileName(char* buffer, size_t size) {
    GenICam::Client::IOSAPI* api = GenICam::Client::CreateOSAPI();
    const size_t length = api->GetModuleFileName(buffer, size);
    GenICam::Client::ReleaseOSAPI(api);
    return length;
}

// The product version and string 124 of this module's (empty) table.
TEST_EXPORT bool TestModuleHasResources() {
    std::string text;
    return !ZvOS::CResource::ProductVersion().empty() || ZvOS::CResource::LoadString(124, text);
}

TEST_EXPORT BOOL TestModuleCloseHandle(HANDLE handle) {
    return ZvOS::CloseHandle(handle);
}
