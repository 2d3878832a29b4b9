/*
 * Turns GenTL handles into lists and single records that describe the producer's modules. Both
 * list builders ask for the count, then go from index to ID and from ID to the record at the same
 * index. The free functions wrap these steps in temporary objects, which hold the library by
 * reference only for the length of the call.
 */
#include "TLClassInfo/AllModuleInformation.h"

#include "TLClassInfo/ModuleID.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"

std::vector<INTERFACE_MODULE_INFO> CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation() {
    uint32_t count = 0;
    // The count reflects the producer's last interface-list update, which has to have run before;
    // this method does not start one.
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(m_Lib.TLGetNumInterfaces(m_TL, &count), m_Lib,
                                                    "AllInterfaceInformationFromTLHandle", __LINE__,
                                                    "CAllInterfaceInformationFromTLHandle::GetAllInterfaceInformation");
    // Sized up front so that list[index] exists for each record; a count of 0 returns an empty
    // list.
    std::vector<INTERFACE_MODULE_INFO> list(count);
    for (uint32_t index = 0; index < count; ++index) {
        const std::string id = CInterfaceID(m_TL, index, m_Lib).GetID();
        CInterfaceInformationFromID(m_TL, id, m_Lib).GetInterfaceInformation(list[index]);
    }
    return list;
}

std::vector<DEVICE_MODULE_INFO> CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation() {
    uint32_t count = 0;
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(m_Lib.IFGetNumDevices(m_Interface, &count), m_Lib,
                                                    "AllDeviceInformationFromIFHandle", __LINE__,
                                                    "CAllDeviceInformationFromIFHandle::GetAllDeviceInfomation");
    std::vector<DEVICE_MODULE_INFO> list(count);
    for (uint32_t index = 0; index < count; ++index) {
        // GenTL's device information call takes a device ID, not an index, hence the lookup first.
        const std::string id = CDeviceID(m_Interface, index, m_Lib).GetID();
        CDeviceInformationFromID(m_Interface, id, m_Lib).GetDeviceInformation(list[index]);
    }
    return list;
}

TL_MODULE_INFO GetTLModuleInfo(const CGenTLLib& lib) {
    TL_MODULE_INFO info;
    return CTLInfomationFromEmpty(lib).GetTLInformation(info);
}

std::vector<INTERFACE_MODULE_INFO> GetAllInterfaceModuleInfo(const CGenTLLib& lib, TL_HANDLE tl) {
    return CAllInterfaceInformationFromTLHandle(tl, lib).GetAllInterfaceInformation();
}

std::vector<DEVICE_MODULE_INFO> GetAllDeviceModuleInfo(const CGenTLLib& lib, IF_HANDLE interfaceHandle) {
    return CAllDeviceInformationFromIFHandle(interfaceHandle, lib).GetAllDeviceInfomation();
}

DATASTREAM_MODULE_INFO GetDataStreamModuleInfo(const CGenTLLib& lib, DS_HANDLE stream) {
    DATASTREAM_MODULE_INFO info;
    return CDataStreamInformationFromHandle(stream, lib).GetDataStreamInformation(info);
}

// GenTL addresses a buffer by stream handle and buffer handle together, so the buffer must belong
// to the given stream.
BUFFER_MODULE_INFO GetBufferModuleInfo(const CGenTLLib& lib, DS_HANDLE stream, BUFFER_HANDLE buffer) {
    BUFFER_MODULE_INFO info;
    return CBufferInformationFromHandle(stream, buffer, lib).GetBufferInformation(info);
}
