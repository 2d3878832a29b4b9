#include "TLClassLoadTL/GenTLLib.h"

#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"

CGenTLLib::CGenTLLib(const std::string& path) : m_Module(ZvOS::LoadLibraryA(path.c_str())) {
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
