// Builders of the GigE records from the features of a transport layer's or an interface's node map.
#pragma once

#include <cstdint>
#include <vector>

#include "TLClassInfo/InformationRecords.h"

class IFeatureControl;

void ReadGevTLInfo(IFeatureControl& control, GEV_TL_INFO& info);
void ReadGevInterfaceInfo(IFeatureControl& control, GEV_IF_INFO& info);
// These set the selector first, outside the per-feature guards: a selector failure reaches the caller.
void ReadGevInterfaceInfoBySelector(IFeatureControl& control, uint32_t index, GEV_IF_INFO& info);
void ReadGevDeviceInfoBySelector(IFeatureControl& control, uint32_t index, GEV_DEV_INFO& info);
// Walks "InterfaceSelector" / "DeviceSelector" from 0; an error ends the walk quietly.
std::vector<GEV_IF_INFO> GetAllGevInterfaceInfo(IFeatureControl& control);
std::vector<GEV_DEV_INFO> GetAllGevDeviceInfo(IFeatureControl& control);
