// Whole information records of open modules, read through the modules' own handles.
#pragma once

#include <string>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassInfo/InformationRecords.h"

class CGenTLLib;

class CZvInformationAgency {
public:
    // Values the producer cannot give stay empty with their flags false; nothing is thrown for them.
    static TL_MODULE_INFO GetTLInformationFromHandle(const CGenTLLib& lib, TL_HANDLE tl);
    static INTERFACE_MODULE_INFO GetInterfaceInformationFromHandle(const CGenTLLib& lib, IF_HANDLE interfaceHandle);
    static DEVICE_MODULE_INFO GetDeviceInformationFromHandle(const CGenTLLib& lib, DEV_HANDLE device);
    static PORT_MODULE_INFO GetPortInformationFromHandle(const CGenTLLib& lib, PORT_HANDLE port);
    // The stream IDs in index order; an unreadable ID is empty. Throws when the count is unreadable.
    static std::vector<std::string> GetAllDataStreamIDOfDevice(const CGenTLLib& lib, DEV_HANDLE device);
};
