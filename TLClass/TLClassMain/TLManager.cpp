/*
 * Turns a list of producer names into opened transport layers and takes them down again. DoInit
 * walks the producer paths and keeps one entry per usable producer, pairing the transport layer
 * with the library it calls into; DoUninit closes the entries in load order. A further DoInit is
 * refused until DoUninit has run. One lock covers the entries, the failures and the initialized
 * flag, so queries wait while loading or closing is under way.
 */
#include "TLClassMain/TLManager.h"

#include <exception>

#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassLoadTL/CtiRetrival.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/Environment.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/GevTL.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

CTLManager& CTLManager::GetInstance() {
    static CTLManager manager;
    return manager;
}

CTLManager::CGCInitLibAgency::CGCInitLibAgency(const CGenTLLib& lib) : m_Lib(lib) {
    ZV_THROW_IF_FAILED(m_Lib.GCInitLib(), m_Lib, "CTLManager::CGCInitLibAgency::CGCInitLibAgency");
}

CTLManager::CGCInitLibAgency::~CGCInitLibAgency() {
    if (m_Armed) {
        ZV_LOG_IF_FAILED(m_Lib.GCCloseLib(), m_Lib, "CTLManager::CGCInitLibAgency::~CGCInitLibAgency");
    }
}

void CTLManager::DoInit(const std::vector<std::string>& producerNames) {
    CCriticalSectionGuard guard(m_Lock);
    if (m_Initialized) {
        throw CUnexpectedError("Can not initialize again without uninitialization", __FILE__, __LINE__,
                               "CTLManager::DoInit");
    }
    // Cleared only after the check above, so a refused second call keeps the failures of the
    // first.
    m_Failures.clear();
    CopyGenICamEnvironment();
    __LoadAllTLs(CCtiRetrival::GetTLFilePaths(producerNames));
    m_Initialized = true;
}

// A producer that fails is undone and reported; the walk goes on. Only when none is usable does
// the first failure reach the caller.
void CTLManager::__LoadAllTLs(const std::vector<std::string>& paths) {
    std::exception_ptr firstError;
    for (const std::string& path : paths) {
        try {
            __LoadTL(path);
        } catch (const std::exception& error) {
            CLogger::GetInstance().Write(path + ": " + error.what());
            m_Failures.push_back({path, error.what()});
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    // One usable producer out of three is a success with two recorded failures. No paths at all is
    // a success too, with an empty list.
    if (m_Entries.empty() && firstError) {
        std::rethrow_exception(firstError);
    }
}

void CTLManager::__LoadTL(const std::string& path) {
    // Declared first so that it is destroyed last: on failure the agency below still calls
    // GCCloseLib on a loaded library.
    const std::shared_ptr<CGenTLLib> lib = std::make_shared<CGenTLLib>(path);
    CGCInitLibAgency initLib(*lib);
    const TL_MODULE_INFO info = GetTLModuleInfo(*lib);
    CTLPointer tl;
    if (info.TLType == "GEV") {
        tl = std::make_shared<CGevTL>(lib.get(), info);
    } else {
        tl = std::make_shared<CTL>(lib.get(), info);
    }
    // Stored before opening, so that running out of memory here cannot strand an opened transport
    // layer.
    m_Entries.push_back({tl, lib});
    try {
        tl->DoOpenTL();
    } catch (...) {
        m_Entries.pop_back();
        throw;
    }
    // From now on __CloseAllTLs owes the library its GCCloseLib call.
    initLib.Release();
}

void CTLManager::DoUninit() {
    CCriticalSectionGuard guard(m_Lock);
    if (!m_Initialized) {
        return;
    }
    __CloseAllTLs();
    m_Initialized = false;
}

void CTLManager::__CloseAllTLs() {
    while (!m_Entries.empty()) {
        TL_ENTRY& first = m_Entries.front();
        // The transport layer holds only a raw pointer to the library, so it must be closed before
        // GCCloseLib and before the entry lets the library go.
        first.TL->DoCloseTL();
        first.Lib->GCCloseLib();
        m_Entries.erase(m_Entries.begin());
    }
}

std::vector<CTLPointer> CTLManager::GetTLs() const {
    CCriticalSectionGuard guard(m_Lock);
    std::vector<CTLPointer> tls;
    for (const TL_ENTRY& entry : m_Entries) {
        // The copies keep the objects alive beyond DoUninit, but not open.
        tls.push_back(entry.TL);
    }
    return tls;
}

std::vector<TL_LOAD_FAILURE> CTLManager::GetLoadFailures() const {
    CCriticalSectionGuard guard(m_Lock);
    return m_Failures;
}

CTLPointer CTLManager::GetTLPointer(const ITL* tl) const {
    CCriticalSectionGuard guard(m_Lock);
    for (const TL_ENTRY& entry : m_Entries) {
        // The argument is only compared, not dereferenced; an unknown pointer gives an empty
        // result.
        if (entry.TL.get() == tl) {
            return entry.TL;
        }
    }
    return CTLPointer();
}
