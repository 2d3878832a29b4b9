/*
 * Fills the GigE records from integer features of a node map. The plain readers take a map's own
 * features, while those by selector first choose an entry and then read it; the list builders
 * repeat the latter for each index through WalkSelector. A feature that fails leaves its value 0
 * and its flag false, and the remaining ones are still read.
 */
#include "TLClassInfo/GevInfoBuilder.h"

#include "TLClassInfo/FeatureReading.h"

// The reader assigns a default-constructed record over this object, which uses the other
// constructor and so does not recurse.
GEV_TL_INFO::GEV_TL_INFO(IFeatureControl& control) { ReadGevTLInfo(control, *this); }

GEV_IF_INFO::GEV_IF_INFO(IFeatureControl& control) { ReadGevInterfaceInfo(control, *this); }

void ReadGevTLInfo(IFeatureControl& control, GEV_TL_INFO& info) {
    info = GEV_TL_INFO();
    ReadIntFeature(control, "GevVersionMajor", info.GevVersionMajor, info.GevVersionMajorValid);
    ReadIntFeature(control, "GevVersionMinor", info.GevVersionMinor, info.GevVersionMinorValid);
}

void ReadGevInterfaceInfo(IFeatureControl& control, GEV_IF_INFO& info) {
    info = GEV_IF_INFO();
    ReadIntFeature(control, "GevInterfaceGateway", info.Gateway, info.GatewayValid);
    ReadIntFeature(control, "GevInterfaceSubnetIPAddress", info.IP, info.IPValid);
    ReadIntFeature(control, "GevInterfaceMACAddress", info.MAC, info.MACValid);
    ReadIntFeature(control, "GevInterfaceSubnetMask", info.SubnetMask, info.SubnetMaskValid);
}

void ReadGevInterfaceInfoBySelector(IFeatureControl& control, uint32_t index, GEV_IF_INFO& info) {
    // Selected before the reset, so info keeps its old contents when this throws.
    control.DoSetInt("InterfaceSelector", index);
    info = GEV_IF_INFO();
    ReadIntFeature(control, "GevInterfaceDefaultGateway", info.Gateway, info.GatewayValid);
    ReadIntFeature(control, "GevInterfaceDefaultIPAddress", info.IP, info.IPValid);
    ReadIntFeature(control, "GevInterfaceDefaultSubnetMask", info.SubnetMask, info.SubnetMaskValid);
    ReadIntFeature(control, "GevInterfaceMACAddress", info.MAC, info.MACValid);
}

void ReadGevDeviceInfoBySelector(IFeatureControl& control, uint32_t index, GEV_DEV_INFO& info) {
    control.DoSetInt("DeviceSelector", index);
    info = GEV_DEV_INFO();
    ReadIntFeature(control, "GevDeviceGateway", info.Gateway, info.GatewayValid);
    ReadIntFeature(control, "GevDeviceIPAddress", info.IP, info.IPValid);
    ReadIntFeature(control, "GevDeviceMACAddress", info.MAC, info.MACValid);
    ReadIntFeature(control, "GevDeviceSubnetMask", info.SubnetMask, info.SubnetMaskValid);
}

std::vector<GEV_IF_INFO> GetAllGevInterfaceInfo(IFeatureControl& control) {
    std::vector<GEV_IF_INFO> list;
    WalkSelector(control, "InterfaceSelector", [&](uint32_t index) {
        GEV_IF_INFO info;
        ReadGevInterfaceInfoBySelector(control, index, info);
        // Reached only when the selector was set, so a failing index adds no empty record.
        list.push_back(info);
    });
    return list;
}

std::vector<GEV_DEV_INFO> GetAllGevDeviceInfo(IFeatureControl& control) {
    std::vector<GEV_DEV_INFO> list;
    // A Max of 2 gives indices 0 to 2; a Max of -1 wraps to a count of 0 and an empty list.
    WalkSelector(control, "DeviceSelector", [&](uint32_t index) {
        GEV_DEV_INFO info;
        ReadGevDeviceInfoBySelector(control, index, info);
        list.push_back(info);
    });
    return list;
}
