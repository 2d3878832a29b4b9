#include "TLClassMain/GevTL.h"

#include "TLClassInfo/GevInfoBuilder.h"

void CGevTL::ReadGevTLInfo(IFeatureControl& control) { ::ReadGevTLInfo(control, m_GevTLInfo); }

void CGevTL::ReadGevInterfaceInfoList(IFeatureControl& control) { m_GevInterfaceInfos = GetAllGevInterfaceInfo(control); }

// One pointer per record the selector walk read, whatever the count asked: the caller compares.
std::vector<SPECIAL_INFO*> CGevTL::GetSpecialInterfaceInfos(size_t /*count*/) {
    std::vector<SPECIAL_INFO*> pointers;
    for (GEV_IF_INFO& info : m_GevInterfaceInfos) {
        pointers.push_back(&info);
    }
    return pointers;
}
