// The interface of every producer: opens the GenTL interface with its node map and keeps its
// devices in step with what the producer lists.
#pragma once

#include <gentl/GenTL.h>

#include "TLClassMain/IInterface.h"

class CInterface : public IInterface {
public:
    CInterface(const CGenTLLib* lib, const CTLPointer& tl, TL_HANDLE tlHandle, const INTERFACE_MODULE_INFO& info);
    ~CInterface() override = default;

    void DoUpdateDeviceList(uint64_t timeoutMs, bool* changed) override;
    INTERFACE_MODULE_INFO GetInterfaceInfo() const override;
    COMMON_INTERFACE_INFO GetCommonInterfaceInfo() const override;
    std::vector<std::shared_ptr<IDevice>> GetDevices() const override;
    std::vector<std::shared_ptr<IDevice>> GetVanishedOpenDevices() const override;
    bool ListsDevice(const std::string& id, uint64_t timeoutMs) override;
    CTLPointer GetTL() const override { return m_TL; }
    void DoOpenInterface() override;
    void DoCloseInterface() override;
    bool IsOpen() const override { return m_Open; }
    void UpdateInterfaceInfo(const INTERFACE_MODULE_INFO& info) override;
    void ReadGevInterfaceInfo(IFeatureControl&) override {}
    void ClearGevInterfaceInfo() override {}
    void ReadGevDeviceInfoList(IFeatureControl&) override {}
    void ClearGevDeviceInfoList() override {}
    std::vector<SPECIAL_INFO*> GetSpecialDeviceInfos(size_t count) override;

    IF_HANDLE GetInterfaceHandle() const { return m_Handle; }

    // TLOpenInterface, closed again with IFClose unless released.
    class CTLOpenInterfaceAgency {
    public:
        CTLOpenInterfaceAgency(const CGenTLLib& lib, TL_HANDLE tl, const std::string& id);
        ~CTLOpenInterfaceAgency();
        CTLOpenInterfaceAgency(const CTLOpenInterfaceAgency&) = delete;
        CTLOpenInterfaceAgency& operator=(const CTLOpenInterfaceAgency&) = delete;
        IF_HANDLE GetHandle() const { return m_Handle; }
        IF_HANDLE Release();

    private:
        const CGenTLLib& m_Lib;
        IF_HANDLE m_Handle = nullptr;
    };

protected:
    // Guards the records, which a transport-layer update may rewrite while others read them.
    mutable CCriticalSection m_InfoLock;
    void _AppendDevice(const std::shared_ptr<IDevice>& device);
    mutable CCriticalSection m_VanishedLock;

private:
    void __KeepOnlyOpenVanished(const std::vector<std::shared_ptr<IDevice>>& candidates);
    bool __ListsSameDevices(const std::vector<DEVICE_MODULE_INFO>& records) const;
    void __RebuildDeviceList(std::vector<DEVICE_MODULE_INFO>& records);
    std::vector<CGcObjectPointer> __MergeDevices(const std::vector<DEVICE_MODULE_INFO>& records,
                                                 std::vector<std::shared_ptr<IDevice>>& candidates);
    void __ReplaceDeviceList(const std::vector<CGcObjectPointer>& devices,
                             const std::vector<std::shared_ptr<IDevice>>& candidates);

    CTLPointer m_TL;
    TL_HANDLE m_TLHandle;
    IF_HANDLE m_Handle = nullptr;
    INTERFACE_MODULE_INFO m_InterfaceInfo;
    COMMON_INTERFACE_INFO m_CommonInfo;
    std::atomic<bool> m_Open{false};
    CCriticalSection m_UpdateLock;
    // Under the update lock: the last rebuild failed, so the records may not be the producer's.
    bool m_RebuildPending = false;

protected:
    std::vector<std::shared_ptr<IDevice>> m_VanishedOpen;
};
