#include "TLClassInfo/ZvInformation.h"

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/ZvException.h"

namespace {

template <typename T>
void CheckSizes(const std::vector<uint32_t>& commands, const std::vector<T*>& values, const std::vector<bool*>& flags,
                const char* method) {
    if (commands.size() != values.size() || commands.size() != flags.size()) {
        throw CUnexpectedError("Invalid vector size", "ZvInformation", __LINE__, method);
    }
}

}  // namespace

template <typename T>
void CZvInformation::__GetNumberInfo(INFO_DATATYPE type, const std::vector<uint32_t>& commands,
                                     const std::vector<T*>& values, const std::vector<bool*>& flags,
                                     const char* method) {
    CheckSizes(commands, values, flags, method);
    for (size_t i = 0; i < commands.size(); ++i) {
        // Fresh type and size per command, so one odd answer cannot spoil the next query.
        INFO_DATATYPE askedType = type;
        T holder = T();
        size_t size = sizeof(T);
        const bool ok = _DoGetInfo(commands[i], &askedType, &holder, &size) == GC_ERR_SUCCESS;
        *values[i] = ok ? holder : T();
        *flags[i] = ok;
    }
}

void CZvInformation::_GetSizetInfo(const std::vector<uint32_t>& commands, const std::vector<size_t*>& values,
                                   const std::vector<bool*>& flags) {
    __GetNumberInfo(INFO_DATATYPE_SIZET, commands, values, flags, "CZvInformation::_GetSizetInfo");
}

void CZvInformation::_GetInt32Info(const std::vector<uint32_t>& commands, const std::vector<int32_t*>& values,
                                   const std::vector<bool*>& flags) {
    __GetNumberInfo(INFO_DATATYPE_INT32, commands, values, flags, "CZvInformation::_GetInt32Info");
}

void CZvInformation::_GetStringInfo(const std::vector<uint32_t>& commands, const std::vector<std::string*>& values,
                                    const std::vector<bool*>& flags) {
    CheckSizes(commands, values, flags, "CZvInformation::_GetStringInfo");
    for (size_t i = 0; i < commands.size(); ++i) {
        *values[i] = __GetString(commands[i], *flags[i]);
    }
}

std::string CZvInformation::__GetString(uint32_t command, bool& valid) {
    valid = false;
    INFO_DATATYPE type = INFO_DATATYPE_STRING;
    size_t size = 0;
    if (_DoGetInfo(command, &type, nullptr, &size) != GC_ERR_SUCCESS) {
        return std::string();
    }
    std::string text(size, '\0');
    type = INFO_DATATYPE_STRING;
    if (size > 0 && _DoGetInfo(command, &type, &text[0], &size) != GC_ERR_SUCCESS) {
        return std::string();
    }
    valid = true;
    // Up to the first NUL, never beyond the buffer.
    return text.substr(0, text.find('\0'));
}

TL_MODULE_INFO& CTLInfomationFromEmpty::GetTLInformation(TL_MODULE_INFO& info) {
    info = TL_MODULE_INFO();
    _GetStringInfo({TL_INFO_VENDOR, TL_INFO_MODEL, TL_INFO_VERSION, TL_INFO_TLTYPE, TL_INFO_NAME, TL_INFO_PATHNAME,
                    TL_INFO_DISPLAYNAME},
                   {&info.Vendor, &info.Model, &info.Version, &info.TLType, &info.Name, &info.PathName,
                    &info.DisplayName},
                   {&info.VendorValid, &info.ModelValid, &info.VersionValid, &info.TLTypeValid, &info.NameValid,
                    &info.PathNameValid, &info.DisplayNameValid});
    return info;
}

GC_ERROR CTLInfomationFromEmpty::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.GCGetInfo(static_cast<TL_INFO_CMD>(command), type, buffer, size);
}

INTERFACE_MODULE_INFO& CInterfaceInformationFromID::GetInterfaceInformation(INTERFACE_MODULE_INFO& info) {
    info = INTERFACE_MODULE_INFO();
    _GetStringInfo({INTERFACE_INFO_ID, INTERFACE_INFO_DISPLAYNAME, INTERFACE_INFO_TLTYPE},
                   {&info.ID, &info.DisplayName, &info.TLType},
                   {&info.IDValid, &info.DisplayNameValid, &info.TLTypeValid});
    return info;
}

GC_ERROR CInterfaceInformationFromID::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.TLGetInterfaceInfo(m_TL, m_ID.c_str(), static_cast<INTERFACE_INFO_CMD>(command), type, buffer, size);
}

DEVICE_MODULE_INFO& CDeviceInformationFromID::GetDeviceInformation(DEVICE_MODULE_INFO& info) {
    info = DEVICE_MODULE_INFO();
    _GetStringInfo({DEVICE_INFO_ID, DEVICE_INFO_VENDOR, DEVICE_INFO_MODEL, DEVICE_INFO_TLTYPE, DEVICE_INFO_DISPLAYNAME},
                   {&info.ID, &info.Vendor, &info.Model, &info.TLType, &info.DisplayName},
                   {&info.IDValid, &info.VendorValid, &info.ModelValid, &info.TLTypeValid, &info.DisplayNameValid});
    _GetInt32Info({DEVICE_INFO_ACCESS_STATUS}, {&info.AccessStatus}, {&info.AccessStatusValid});
    return info;
}

GC_ERROR CDeviceInformationFromID::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.IFGetDeviceInfo(m_Interface, m_ID.c_str(), static_cast<DEVICE_INFO_CMD>(command), type, buffer, size);
}

DATASTREAM_MODULE_INFO& CDataStreamInformationFromHandle::GetDataStreamInformation(DATASTREAM_MODULE_INFO& info) {
    info = DATASTREAM_MODULE_INFO();
    _GetStringInfo({STREAM_INFO_ID}, {&info.ID}, {&info.IDValid});
    _GetSizetInfo({STREAM_INFO_PAYLOAD_SIZE, STREAM_INFO_NUM_CHUNKS_MAX, STREAM_INFO_BUF_ANNOUNCE_MIN,
                   STREAM_INFO_BUF_ALIGNMENT},
                  {&info.PayloadSize, &info.NumChunksMax, &info.BufAnnounceMin, &info.BufAlignment},
                  {&info.PayloadSizeValid, &info.NumChunksMaxValid, &info.BufAnnounceMinValid,
                   &info.BufAlignmentValid});
    return info;
}

GC_ERROR CDataStreamInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer,
                                                      size_t* size) {
    return m_Lib.DSGetInfo(m_Stream, static_cast<STREAM_INFO_CMD>(command), type, buffer, size);
}
