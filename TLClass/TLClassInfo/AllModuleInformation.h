// Every interface of a transport layer, every device of an interface, as lists of module records
// in the producer's index order. The count failing throws; everything else fills flags.
#pragma once

#include <vector>

#include <gentl/GenTL.h>

#include "TLClassInfo/InformationRecords.h"

class CGenTLLib;

class CAllInterfaceInformationFromTLHandle {
public:
    CAllInterfaceInformationFromTLHandle(TL_HANDLE tl, const CGenTLLib& lib) : m_TL(tl), m_Lib(lib) {}
    std::vector<INTERFACE_MODULE_INFO> GetAllInterfaceInformation();

private:
    TL_HANDLE m_TL;
    const CGenTLLib& m_Lib;
};

class CAllDeviceInformationFromIFHandle {
public:
    CAllDeviceInformationFromIFHandle(IF_HANDLE interfaceHandle, const CGenTLLib& lib)
        : m_Interface(interfaceHandle), m_Lib(lib) {}
    std::vector<DEVICE_MODULE_INFO> GetAllDeviceInfomation();

private:
    IF_HANDLE m_Interface;
    const CGenTLLib& m_Lib;
};

TL_MODULE_INFO GetTLModuleInfo(const CGenTLLib& lib);
std::vector<INTERFACE_MODULE_INFO> GetAllInterfaceModuleInfo(const CGenTLLib& lib, TL_HANDLE tl);
std::vector<DEVICE_MODULE_INFO> GetAllDeviceModuleInfo(const CGenTLLib& lib, IF_HANDLE interfaceHandle);
DATASTREAM_MODULE_INFO GetDataStreamModuleInfo(const CGenTLLib& lib, DS_HANDLE stream);
BUFFER_MODULE_INFO GetBufferModuleInfo(const CGenTLLib& lib, DS_HANDLE stream, BUFFER_HANDLE buffer);
