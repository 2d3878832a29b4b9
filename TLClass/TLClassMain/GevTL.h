// The GigE Vision transport layer: adds the GigE version and the adapters' addresses.
#pragma once

#include "TLClassMain/TL.h"

class CGevTL : public CTL {
public:
    using CTL::CTL;

    void ReadGevTLInfo(IFeatureControl& control) override;
    std::vector<SPECIAL_INFO*> GetSpecialInterfaceInfos(size_t count) override;
    void ClearGevTLInfo() override { m_GevTLInfo = GEV_TL_INFO(); }
    void ReadGevInterfaceInfoList(IFeatureControl& control) override;
    void ClearGevInterfaceInfoList() override { m_GevInterfaceInfos.clear(); }

    GEV_TL_INFO GetGevTLInfo() const { return m_GevTLInfo; }

private:
    std::vector<GEV_IF_INFO> m_GevInterfaceInfos;
    GEV_TL_INFO m_GevTLInfo;
};
