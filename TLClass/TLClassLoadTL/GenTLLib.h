// The binding of one loaded producer: the library handle and its GenTL functions, resolved by
// name. Every call into a producer goes through here; a function the producer does not export
// is never called and answers FUNCTION_MISSING instead.
#pragma once

#include <map>
#include <string>

#include <gentl/GenTL.h>

#include "os/Win32.h"

class CGenTLLib {
public:
    // The client's own marker for a function the producer lacks; no GenTL code.
    static constexpr GC_ERROR FUNCTION_MISSING = -1;

    explicit CGenTLLib(const std::string& path);
    virtual ~CGenTLLib();
    CGenTLLib(const CGenTLLib&) = delete;
    CGenTLLib& operator=(const CGenTLLib&) = delete;

#define ZV_TLCLASS_GUARDED_CALL(name, args)                                  \
    template <typename... A>                                                 \
    GC_ERROR name(A... arguments) const {                                    \
        return m_##name ? m_##name(arguments...) : FUNCTION_MISSING;         \
    }
    ZV_GENTL_FUNCTIONS(ZV_TLCLASS_GUARDED_CALL)
#undef ZV_TLCLASS_GUARDED_CALL

    bool HasFunction(const std::string& name) const;
    // The port and last-error functions handed to plug-ins; null for any other name.
    FARPROC GetFunctionByName(const std::string& name) const;

private:
    HMODULE __Load(const std::string& path);
    std::string __OpenedName() const;
    bool __IsResident() const;
    void __ResolveFunctions();
    FARPROC __Resolve(const char* name);

    int m_Descriptor = -1;  // the judged folder a privileged program loaded from, open while loaded
    std::string m_Name;     // the producer's name in that folder
    HMODULE m_Module;
#define ZV_TLCLASS_POINTER(name, args) P##name m_##name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_TLCLASS_POINTER)
#undef ZV_TLCLASS_POINTER
    std::map<std::string, FARPROC> m_Resolved;
    std::map<std::string, FARPROC> m_PluginFunctions;
};
