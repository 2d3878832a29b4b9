// Modules: dlopen stands in for LoadLibrary; a module handle is the loader's handle.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "ProcessInfo.h"
#include "os/ModuleChange.h"
#include "os/Win32.h"

namespace ZvOS {

namespace {

void ReportLoaderError() {
    if (const char* text = dlerror()) {
        OutputDebugStringA(text);
    }
}

// The module's file as an absolute path; the main program has an empty loader name.
std::string ModulePath(HMODULE module) {
    if (!module)
        return ExecutablePath();
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return std::string();
    if (!map->l_name || !*map->l_name)
        return ExecutablePath();
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) ? std::string(resolved) : std::string(map->l_name);
}

pthread_mutex_t g_moduleChangeLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
pthread_once_t g_forkWaitArmed = PTHREAD_ONCE_INIT;

void LockModuleChanges() { pthread_mutex_lock(&g_moduleChangeLock); }
void UnlockModuleChanges() { pthread_mutex_unlock(&g_moduleChangeLock); }
void ArmForkWait() { pthread_atfork(LockModuleChanges, UnlockModuleChanges, UnlockModuleChanges); }

}  // namespace

CModuleChangeGuard::CModuleChangeGuard() {
    pthread_once(&g_forkWaitArmed, ArmForkWait);
    LockModuleChanges();
}

CModuleChangeGuard::~CModuleChangeGuard() { UnlockModuleChanges(); }

HMODULE LoadLibraryA(const char* path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const CModuleChangeGuard changing;
    HMODULE module = nullptr;
    // A bare name is looked for in the program's folder first, as Windows does.
    if (!std::strchr(path, '/')) {
        const std::string program = ExecutablePath();
        const std::string inProgramFolder = program.substr(0, program.rfind('/') + 1) + path;
        if (access(inProgramFolder.c_str(), F_OK) == 0)
            module = dlopen(inProgramFolder.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module)
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ReportLoaderError();
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A miss is for the caller to report, as on Windows: loaders look up functions a module may
    // well lack, and every program would repeat the misses.
    FARPROC address = dlsym(module, name);
    if (!address)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

BOOL FreeLibrary(HMODULE module) {
    const CModuleChangeGuard changing;
    if (!module || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE GetModuleHandleOf(const void* addressInModule) {
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return map;  // the loader's handle of a module is its link map
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string path = ModulePath(module);
    if (path.empty()) {
        buffer[0] = '\0';
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (path.size() >= size) {
        // Windows fills the buffer, terminated, and reports its size.
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

}  // namespace ZvOS
