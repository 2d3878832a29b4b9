#include "TLClassLoadTL/GenTLLib.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "os/FileUtil.h"

#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"

namespace {

// Folders that producers which stayed resident were loaded from, open for good: the loader knows
// each such module by a name through its folder's descriptor.
std::mutex g_residentLock;
std::vector<int> g_residentFolders;

bool SameFolder(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A folder kept for a resident producer stands in for a fresh descriptor of the same folder, so
// that loading again reaches that module by its name and each round adds no descriptor.
int UseKeptFolder(int fresh) {
    std::lock_guard<std::mutex> guard(g_residentLock);
    for (const int kept : g_residentFolders) {
        if (SameFolder(kept, fresh)) {
            close(fresh);
            return kept;
        }
    }
    return fresh;
}

bool IsKeptFolder(int descriptor) {
    std::lock_guard<std::mutex> guard(g_residentLock);
    for (const int kept : g_residentFolders) {
        if (kept == descriptor) return true;
    }
    return false;
}

void KeepFolder(int descriptor) {
    std::lock_guard<std::mutex> guard(g_residentLock);
    g_residentFolders.push_back(descriptor);
}

}  // namespace

CGenTLLib::CGenTLLib(const std::string& path) : m_Module(__Load(path)) {
    if (!m_Module) {
        throw CUnexpectedError(FormatString("Failed to load file %s\n", path.c_str()), __FILE__, __LINE__,
                               "CGenTLLib::CGenTLLib");
    }
    __ResolveFunctions();
    for (const char* name : {"GCReadPort", "GCWritePort", "GCReadPortStacked", "GCWritePortStacked", "GCGetLastError"}) {
        m_PluginFunctions[name] = m_Resolved[name];
    }
}

CGenTLLib::~CGenTLLib() {
    if (m_Module && !ZvOS::FreeLibrary(m_Module)) {
        CLogger::GetInstance().Write("FreeLibrary failed");
    }
    // A module that stays resident keeps the descriptor its name refers to: the loader matches
    // names first, so a later file under a reused descriptor number would get this module.
    if (m_Descriptor < 0 || IsKeptFolder(m_Descriptor)) {
        return;
    }
    if (__IsResident()) {
        KeepFolder(m_Descriptor);
    } else {
        close(m_Descriptor);
    }
}

// Run privileged, the producer is loaded from the folder that was opened and judged, never by its
// path again: a link or folder on the way swapped in the meantime reaches nothing.
HMODULE CGenTLLib::__Load(const std::string& path) {
    if (!GenICam::Client::RunsPrivileged()) {
        return ZvOS::LoadLibraryA(path.c_str());
    }
    m_Descriptor = GenICam::Client::OpenTrustedFolderOf(path, m_Name);
    if (m_Descriptor < 0) {
        return nullptr;
    }
    m_Descriptor = UseKeptFolder(m_Descriptor);
    const HMODULE module = ZvOS::LoadLibraryA(__OpenedName().c_str());
    if (!module) {
        if (!IsKeptFolder(m_Descriptor)) {
            close(m_Descriptor);
        }
        m_Descriptor = -1;
    }
    return module;
}

std::string CGenTLLib::__OpenedName() const {
    return "/proc/self/fd/" + std::to_string(m_Descriptor) + "/" + m_Name;
}

bool CGenTLLib::__IsResident() const {
    void* module = dlopen(__OpenedName().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module) {
        dlclose(module);
    }
    return module != nullptr;
}

void CGenTLLib::__ResolveFunctions() {
#define ZV_TLCLASS_RESOLVE(name, args) m_##name = reinterpret_cast<P##name>(__Resolve(#name));
    ZV_GENTL_FUNCTIONS(ZV_TLCLASS_RESOLVE)
#undef ZV_TLCLASS_RESOLVE
}

FARPROC CGenTLLib::__Resolve(const char* name) {
    FARPROC function = ZvOS::GetProcAddress(m_Module, name);
    if (!function) {
        CLogger::GetInstance().Write(FormatString("Failed to get ProcAddress %s\n", name));
    }
    m_Resolved[name] = function;
    return function;
}

bool CGenTLLib::HasFunction(const std::string& name) const {
    const auto found = m_Resolved.find(name);
    return found != m_Resolved.end() && found->second;
}

FARPROC CGenTLLib::GetFunctionByName(const std::string& name) const {
    const auto found = m_PluginFunctions.find(name);
    return found == m_PluginFunctions.end() ? nullptr : found->second;
}
