// The transport layer of every producer: opens the system module with its node map and keeps
// the interface list in step with the producer.
#pragma once

#include <gentl/GenTL.h>

#include "TLClassMain/ITL.h"

class CInterface;

class CTL : public ITL {
public:
    CTL(const CGenTLLib* lib, const TL_MODULE_INFO& info);
    ~CTL() override = default;

    void DoUpdateInterfaceList(uint64_t timeoutMs, bool* changed) override;
    TL_MODULE_INFO GetTLInfo() const override { return m_TLInfo; }
    std::vector<std::shared_ptr<IInterface>> GetInterfaces() const override;
    std::vector<std::shared_ptr<IInterface>> GetVanishedInterfaces() const override;
    void DoOpenTL() override;
    void DoCloseTL() override;
    bool IsOpen() const override { return m_Open; }
    void ReadGevTLInfo(IFeatureControl&) override {}
    std::vector<SPECIAL_INFO*> GetSpecialInterfaceInfos(size_t count) override;
    void ClearGevTLInfo() override {}
    void ReadGevInterfaceInfoList(IFeatureControl&) override {}
    void ClearGevInterfaceInfoList() override {}

    // TLOpen, closed again with TLClose unless released.
    class CTLOpenAgency {
    public:
        explicit CTLOpenAgency(const CGenTLLib& lib);
        ~CTLOpenAgency();
        CTLOpenAgency(const CTLOpenAgency&) = delete;
        CTLOpenAgency& operator=(const CTLOpenAgency&) = delete;
        TL_HANDLE GetHandle() const { return m_Handle; }
        TL_HANDLE Release();

    private:
        const CGenTLLib& m_Lib;
        TL_HANDLE m_Handle = nullptr;
    };

private:
    void __RebuildInterfaceList();
    std::vector<INTERFACE_MODULE_INFO> __ReadInterfaceRecords();
    std::shared_ptr<CInterface> __TakeKnownInterface(std::vector<std::shared_ptr<CInterface>>& known,
                                                     const std::string& id);
    std::shared_ptr<CInterface> __CreateInterface(const INTERFACE_MODULE_INFO& record);
    void __OpenInterfaces(std::vector<std::shared_ptr<CInterface>>& interfaces);
    void __CloseInterfaces(const std::vector<std::shared_ptr<CInterface>>& interfaces);

    TL_MODULE_INFO m_TLInfo;
    TL_HANDLE m_Handle = nullptr;
    std::atomic<bool> m_Open{false};
    CCriticalSection m_UpdateLock;
    // Under the update lock: the last rebuild failed, so the list may not be the producer's.
    bool m_RebuildPending = false;
    std::vector<std::shared_ptr<CInterface>> m_Vanished;
    mutable CCriticalSection m_VanishedLock;
};
