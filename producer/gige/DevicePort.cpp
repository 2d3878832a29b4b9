#include "DevicePort.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "Description/URLParser.h"
#include "Device.h"
#include "Errors/TLException.h"
#include "GVCPCtrlPort.h"
#include "GVTLInfo.h"
#include "InstanceFactory.h"
#include "Module/Helper.h"
#include "RegisterMap/Feature.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t { REG_FIRST_URL = 0x0200, REG_SECOND_URL = 0x0400, REG_STREAM_CHANNELS = 0x0904 };

constexpr size_t kURLRegisterSize = 512;
constexpr size_t kURLListLimit = 1024;

// A status the camera answered; its size tells how far the access got.
bool IsGvcpDeviceStatus(int32_t code) { return code >= 0x8002 && code <= 0xFFFE; }

uint32_t CCPValueOf(uint32_t accessFlags) { return accessFlags == DEVICE_ACCESS_EXCLUSIVE ? 1 : 2; }

void ReplyBool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t flag = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &flag, sizeof(flag));
}

}  // namespace

CDevicePort::CDevicePort(CDevice* device, uint32_t hostAddress, uint32_t deviceAddress, uint32_t accessFlags)
    : m_device(device), m_accessFlags(accessFlags) {
    if (accessFlags != DEVICE_ACCESS_READONLY && !HasWriteAccess())
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Access Device Flag %ld is not implemented", accessFlags);
    m_channel = CInstanceFactory::CreateCtrlPort(hostAddress, deviceAddress);
    try {
        m_feature = new CFeature(m_channel);
        if (HasWriteAccess()) {
            m_channel->SetPrivilege(CCPValueOf(accessFlags));
            m_heldCCP = CCPValueOf(accessFlags);
        }
    } catch (const CTLException&) {
        __ReleaseResource();
        throw;
    } catch (...) {
        __ReleaseResource();
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error!");
    }
    __InitURLCount();
}

CDevicePort::~CDevicePort() {
    if (m_heldCCP != 0 && !m_offline) {
        try {
            m_channel->SetPrivilege(0);
        } catch (...) {
            // The camera takes control back at its heartbeat expiry.
        }
    }
    __ReleaseResource();
}

void CDevicePort::__ReleaseResource() {
    delete m_feature;
    m_feature = nullptr;
    CInstanceFactory::DestroyCtrlPort(m_channel);
    m_channel = nullptr;
}

void CDevicePort::__InitURLCount() {
    try {
        m_urlCount = __GetURLByIndex(1).empty() ? 1 : 2;
    } catch (...) {
        m_urlCount = 1;
    }
}

template <typename Access>
void CDevicePort::__Guarded(const char* function, size_t* piSize, Access&& access) {
    try {
        access();
    } catch (const CTLException& error) {
        if (error.code() == GC_ERR_TIMEOUT) __SetOffline();
        if (!IsGvcpDeviceStatus(error.code())) *piSize = 0;
        throw;
    } catch (...) {
        *piSize = 0;
        throw CTLException(std::string("GenICam::Client::CDevicePort::") + function, __LINE__, GC_ERR_ERROR,
                           "Unexpert Error.");
    }
}

void CDevicePort::__CommonReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_offline) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    __Guarded("__CommonReadData", piSize, [&] { m_feature->ReadData(address, pBuffer, piSize); });
}

void CDevicePort::__CommonWriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_offline) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    __Guarded("__CommonWriteData", piSize, [&] { m_feature->WriteData(address, pBuffer, piSize); });
}

void CDevicePort::ReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    __CommonReadData(address, pBuffer, piSize);
}

void CDevicePort::WriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid point piSize.");
    __CommonWriteData(address, pBuffer, piSize);
}

void CDevicePort::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        ReadData(pEntries[i].Address, pEntries[i].pBuffer, &pEntries[i].Size);
        ++*piNumEntries;
    }
}

void CDevicePort::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        WriteData(pEntries[i].Address, pEntries[i].pBuffer, &pEntries[i].Size);
        ++*piNumEntries;
    }
}

std::string CDevicePort::__GetURLByIndex(uint32_t index) {
    if (index > 1) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "URL Index %d is out of range", index);
    std::vector<char> text(kURLRegisterSize, '\0');
    size_t size = text.size();
    __CommonReadData(index == 0 ? REG_FIRST_URL : REG_SECOND_URL, text.data(), &size);
    text.back() = '\0';
    return text.data();
}

void CDevicePort::GetURL(char* pURL, size_t* piSize) {
    std::string list = __GetURLByIndex(0);
    list.push_back('\0');
    if (m_urlCount == 2) {
        list += __GetURLByIndex(1);
        list.push_back('\0');
    }
    if (list.size() >= kURLListLimit) THROW_TL_EXCEPTION(GC_ERR_ERROR, "the length of URL string is too long.");
    list.push_back('\0');
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(pURL, piSize, &type, INFO_DATATYPE_STRING, list.data(), list.size());
}

void CDevicePort::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    *piNumURLs = m_urlCount;
}

void CDevicePort::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (iURLIndex > m_urlCount - 1) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "URL Index %ld is out of range", iURLIndex);
    }
    switch (iInfoCmd) {
        case URL_INFO_URL: return Helper::SetReturnParam(pBuffer, piSize, piType, __GetURLByIndex(iURLIndex));
        case URL_INFO_SCHEMA_VER_MAJOR:
        case URL_INFO_SCHEMA_VER_MINOR: return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{1});
        case URL_INFO_FILE_VER_MAJOR:
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR: {
            const std::string url = __GetURLByIndex(iURLIndex);
            const CURLParser parser(url.c_str(), url.size());
            const int32_t version = iInfoCmd == URL_INFO_FILE_VER_MAJOR   ? parser.GetMajorVersion()
                                    : iInfoCmd == URL_INFO_FILE_VER_MINOR ? parser.GetMinorVersion()
                                                                          : parser.GetSubMinorVersion();
            return Helper::SetReturnParam(pBuffer, piSize, piType, version);
        }
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is implemented", iInfoCmd);
    }
}

void CDevicePort::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const bool littleEndian = (m_device->GetDeviceMode() & 1) == 0;
    switch (iInfoCmd) {
        case PORT_INFO_ID: return m_device->GetPortInfo(PORT_INFO_ID, piType, pBuffer, piSize);
        case PORT_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
        case PORT_INFO_MODEL:
            return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("the model of TLDevciePort Module"));
        case PORT_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case PORT_INFO_MODULE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("Device"));
        case PORT_INFO_LITTLE_ENDIAN: return ReplyBool(pBuffer, piSize, piType, littleEndian);
        case PORT_INFO_BIG_ENDIAN: return ReplyBool(pBuffer, piSize, piType, !littleEndian);
        case PORT_INFO_ACCESS_READ: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_WRITE: return ReplyBool(pBuffer, piSize, piType, HasWriteAccess());
        case PORT_INFO_ACCESS_NA: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_NI: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVersion());
        case PORT_INFO_PORTNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("Device"));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is implemented", iInfoCmd);
    }
}

void CDevicePort::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    if (phEvent == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "phEvent is Invalid Parameter.");
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

void CDevicePort::Unregister(EVENT_TYPE iEventID) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

uint32_t CDevicePort::GetNumStreamChannels() {
    const uint64_t address = REG_STREAM_CHANNELS;
    uint32_t value = 0;
    size_t count = 1;
    m_channel->ReadRegList(&address, &value, &count);
    return ntohl(value);
}

uint32_t CDevicePort::GetCommandRetryCount() const {
    uint32_t count = 0;
    m_channel->GetRetryCount(&count);
    return count;
}

void CDevicePort::SetCommandRetryCount(uint32_t count) { m_channel->SetRetryCount(count); }

uint32_t CDevicePort::GetCommandTimeout() const {
    uint32_t timeoutMs = 0;
    m_channel->GetTimeout(&timeoutMs);
    return timeoutMs;
}

void CDevicePort::SetCommandTimeout(uint32_t timeoutMs) { m_channel->SetTimeout(timeoutMs); }

}  // namespace Client
}  // namespace GenICam
