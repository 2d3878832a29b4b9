#include "TLClassMain/GevTL.h"

#include <algorithm>

#include "TLClassInfo/GevInfoBuilder.h"

void CGevTL::ReadGevTLInfo(IFeatureControl& control) { ::ReadGevTLInfo(control, m_GevTLInfo); }

void CGevTL::ReadGevInterfaceInfoList(IFeatureControl& control) { m_GevInterfaceInfos = GetAllGevInterfaceInfo(control); }

// Interfaces the selector walk did not reach get an empty record instead of failing the update.
std::vector<SPECIAL_INFO*> CGevTL::GetSpecialInterfaceInfos(size_t count) {
    m_GevInterfaceInfos.resize(std::max(count, m_GevInterfaceInfos.size()));
    std::vector<SPECIAL_INFO*> pointers;
    for (size_t i = 0; i < count; ++i) {
        pointers.push_back(&m_GevInterfaceInfos[i]);
    }
    return pointers;
}
