/*
 * Builds a short-lived reader around a caller's open handle, lets it fill a fresh record and
 * returns that by value, so no reader outlives a call. The stream ID list is the one function here
 * that throws for a failed query: without the count there is nothing to iterate over.
 */
#include "TLClassInfo/ZvInformationAgency.h"

#include "TLClassInfo/ModuleID.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"

TL_MODULE_INFO CZvInformationAgency::GetTLInformationFromHandle(const CGenTLLib& lib, TL_HANDLE tl) {
    TL_MODULE_INFO info;
    CTLInfomationFromHandle(tl, lib).GetTLInformation(info);
    return info;
}

INTERFACE_MODULE_INFO CZvInformationAgency::GetInterfaceInformationFromHandle(const CGenTLLib& lib,
                                                                              IF_HANDLE interfaceHandle) {
    INTERFACE_MODULE_INFO info;
    CInterfaceInformationFromHandle(interfaceHandle, lib).GetInterfaceInformation(info);
    return info;
}

DEVICE_MODULE_INFO CZvInformationAgency::GetDeviceInformationFromHandle(const CGenTLLib& lib, DEV_HANDLE device) {
    DEVICE_MODULE_INFO info;
    CDeviceInformationFromHandle(device, lib).GetDeviceInformation(info);
    return info;
}

PORT_MODULE_INFO CZvInformationAgency::GetPortInformationFromHandle(const CGenTLLib& lib, PORT_HANDLE port) {
    PORT_MODULE_INFO info;
    CPortInformationFromHandle(port, lib).GetPortInformation(info);
    return info;
}

std::vector<std::string> CZvInformationAgency::GetAllDataStreamIDOfDevice(const CGenTLLib& lib, DEV_HANDLE device) {
    uint32_t count = 0;
    ZV_THROW_IF_FAILED(lib.DevGetNumDataStreams(device, &count), lib, "CZvInformationAgency::GetAllDataStreamIDOfDevice");
    std::vector<std::string> ids;
    for (uint32_t index = 0; index < count; ++index) {
        // An unreadable ID still takes its place, so ids[i] belongs to stream index i; with a
        // count of 0 the list is empty.
        ids.push_back(CDataStreamID(device, index, lib).GetID());
    }
    return ids;
}
