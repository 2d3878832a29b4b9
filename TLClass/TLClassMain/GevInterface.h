// A GigE Vision interface (one network adapter): its own addresses, its cameras' addresses, and
// devices reached by IP address alone.
#pragma once

#include "TLClassMain/Interface.h"

class CGevInterface : public CInterface {
public:
    using CInterface::CInterface;

    void UpdateInterfaceInfo(const INTERFACE_MODULE_INFO& info) override;
    void ReadGevInterfaceInfo(IFeatureControl& control) override;
    void ClearGevInterfaceInfo() override;
    void ReadGevDeviceInfoList(IFeatureControl& control) override;
    void ClearGevDeviceInfoList() override { m_GevDevInfos.clear(); }
    std::vector<SPECIAL_INFO*> GetSpecialDeviceInfos(size_t count) override;

    // One device object per address: a known camera with that IP, else a new "IP::a.b.c.d" device.
    virtual std::shared_ptr<IDevice> GetDeviceByIP(uint64_t address);
    GEV_IF_INFO GetGevIfInfo() const;

private:
    std::shared_ptr<IDevice> __FindDeviceByIP(uint64_t address) const;

    GEV_IF_INFO m_GevIfInfo;
    std::vector<GEV_DEV_INFO> m_GevDevInfos;
    CCriticalSection m_GetDeviceByIPLock;
};
