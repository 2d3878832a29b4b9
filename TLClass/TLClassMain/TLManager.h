// Loads, opens, closes and unloads the producers. A producer that fails to load or open is
// reported and left out; the others are used.
#pragma once

#include <memory>

#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/ITLManager.h"

class CGenTLLib;

// One producer that DoInit could not use, and why.
struct TL_LOAD_FAILURE {
    std::string Path;
    std::string Message;
};

class CTLManager : public ITLManager {
public:
    static CTLManager& GetInstance();

    CTLManager() = default;
    ~CTLManager() override = default;
    CTLManager(const CTLManager&) = delete;
    CTLManager& operator=(const CTLManager&) = delete;

    // Fails only when no producer at all could be loaded and opened (with the first producer's error).
    void DoInit(const std::vector<std::string>& producerNames) override;
    void DoUninit() override;
    std::vector<CTLPointer> GetTLs() const override;
    // The producers the last DoInit left out, in search order.
    std::vector<TL_LOAD_FAILURE> GetLoadFailures() const;
    CTLPointer GetTLPointer(const ITL* tl) const;

    // GCInitLib, undone with GCCloseLib unless released.
    class CGCInitLibAgency {
    public:
        explicit CGCInitLibAgency(const CGenTLLib& lib);
        ~CGCInitLibAgency();
        CGCInitLibAgency(const CGCInitLibAgency&) = delete;
        CGCInitLibAgency& operator=(const CGCInitLibAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
    };

private:
    struct TL_ENTRY {
        CTLPointer TL;
        std::shared_ptr<CGenTLLib> Lib;
    };

    void __LoadAllTLs(const std::vector<std::string>& paths);
    void __LoadTL(const std::string& path);
    void __CloseAllTLs();

    std::vector<TL_ENTRY> m_Entries;
    std::vector<TL_LOAD_FAILURE> m_Failures;
    bool m_Initialized = false;
    mutable CCriticalSection m_Lock;
};
