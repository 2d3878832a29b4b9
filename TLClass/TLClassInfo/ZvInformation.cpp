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

void CZvInformation::_GetUint64Info(const std::vector<uint32_t>& commands, const std::vector<uint64_t*>& values,
                                    const std::vector<bool*>& flags) {
    __GetNumberInfo(INFO_DATATYPE_UINT64, commands, values, flags, "CZvInformation::_GetUint64Info");
}

void CZvInformation::_GetPtrInfo(const std::vector<uint32_t>& commands, const std::vector<void**>& values,
                                 const std::vector<bool*>& flags) {
    __GetNumberInfo(INFO_DATATYPE_PTR, commands, values, flags, "CZvInformation::_GetPtrInfo");
}

// GenTL's bool8 is one byte wide, whatever the platform's bool is.
void CZvInformation::_GetBoolInfo(const std::vector<uint32_t>& commands, const std::vector<bool*>& values,
                                  const std::vector<bool*>& flags) {
    CheckSizes(commands, values, flags, "CZvInformation::_GetBoolInfo");
    std::vector<bool8_t> holders(commands.size());
    std::vector<bool8_t*> pointers;
    for (bool8_t& holder : holders) {
        pointers.push_back(&holder);
    }
    __GetNumberInfo(INFO_DATATYPE_BOOL8, commands, pointers, flags, "CZvInformation::_GetBoolInfo");
    for (size_t i = 0; i < commands.size(); ++i) {
        *values[i] = holders[i] != 0;
    }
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
    return _ReadTLRecord(info);
}

GC_ERROR CTLInfomationFromEmpty::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.GCGetInfo(static_cast<TL_INFO_CMD>(command), type, buffer, size);
}

INTERFACE_MODULE_INFO& CInterfaceInformationFromID::GetInterfaceInformation(INTERFACE_MODULE_INFO& info) {
    return _ReadInterfaceRecord(info);
}

GC_ERROR CInterfaceInformationFromID::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.TLGetInterfaceInfo(m_TL, m_ID.c_str(), static_cast<INTERFACE_INFO_CMD>(command), type, buffer, size);
}

DEVICE_MODULE_INFO& CDeviceInformationFromID::GetDeviceInformation(DEVICE_MODULE_INFO& info) {
    return _ReadDeviceRecord(info);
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

BUFFER_MODULE_INFO& CBufferInformationFromHandle::GetBufferInformation(BUFFER_MODULE_INFO& info) {
    info = BUFFER_MODULE_INFO();
    _GetSizetInfo({BUFFER_INFO_SIZE, BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_WIDTH, BUFFER_INFO_HEIGHT, BUFFER_INFO_XOFFSET,
                   BUFFER_INFO_YOFFSET, BUFFER_INFO_XPADDING, BUFFER_INFO_YPADDING, BUFFER_INFO_IMAGEOFFSET,
                   BUFFER_INFO_PAYLOADTYPE},
                  {&info.BufferSize, &info.SizeFilled, &info.Width, &info.Height, &info.XOffset, &info.YOffset,
                   &info.XPadding, &info.YPadding, &info.ImageOffset, &info.PayloadType},
                  {&info.BufferSizeValid, &info.SizeFilledValid, &info.WidthValid, &info.HeightValid,
                   &info.XOffsetValid, &info.YOffsetValid, &info.XPaddingValid, &info.YPaddingValid,
                   &info.ImageOffsetValid, &info.PayloadTypeValid});
    _GetUint64Info({BUFFER_INFO_TIMESTAMP, BUFFER_INFO_FRAMEID, BUFFER_INFO_PIXELFORMAT,
                    BUFFER_INFO_PIXELFORMAT_NAMESPACE},
                   {&info.TimeStamp, &info.FrameID, &info.PixelFormat, &info.PixelFormatNamespace},
                   {&info.TimeStampValid, &info.FrameIDValid, &info.PixelFormatValid, &info.PixelFormatNamespaceValid});
    _GetPtrInfo({BUFFER_INFO_BASE, BUFFER_INFO_USER_PTR}, {&info.Base, &info.UserPointer},
                {&info.BaseValid, &info.UserPointerValid});
    _GetBoolInfo({BUFFER_INFO_IS_INCOMPLETE}, {&info.IsIncomplete}, {&info.IsIncompleteValid});
    return info;
}

GC_ERROR CBufferInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.DSGetBufferInfo(m_Stream, m_Buffer, static_cast<BUFFER_INFO_CMD>(command), type, buffer, size);
}

// The records' readers: the same commands whichever way a source asks.
TL_MODULE_INFO& CZvInformation::_ReadTLRecord(TL_MODULE_INFO& info) {
    info = TL_MODULE_INFO();
    _GetStringInfo({TL_INFO_VENDOR, TL_INFO_MODEL, TL_INFO_VERSION, TL_INFO_TLTYPE, TL_INFO_NAME, TL_INFO_PATHNAME,
                    TL_INFO_DISPLAYNAME},
                   {&info.Vendor, &info.Model, &info.Version, &info.TLType, &info.Name, &info.PathName,
                    &info.DisplayName},
                   {&info.VendorValid, &info.ModelValid, &info.VersionValid, &info.TLTypeValid, &info.NameValid,
                    &info.PathNameValid, &info.DisplayNameValid});
    return info;
}

INTERFACE_MODULE_INFO& CZvInformation::_ReadInterfaceRecord(INTERFACE_MODULE_INFO& info) {
    info = INTERFACE_MODULE_INFO();
    _GetStringInfo({INTERFACE_INFO_ID, INTERFACE_INFO_DISPLAYNAME, INTERFACE_INFO_TLTYPE},
                   {&info.ID, &info.DisplayName, &info.TLType},
                   {&info.IDValid, &info.DisplayNameValid, &info.TLTypeValid});
    return info;
}

DEVICE_MODULE_INFO& CZvInformation::_ReadDeviceRecord(DEVICE_MODULE_INFO& info) {
    info = DEVICE_MODULE_INFO();
    _GetStringInfo({DEVICE_INFO_ID, DEVICE_INFO_VENDOR, DEVICE_INFO_MODEL, DEVICE_INFO_TLTYPE, DEVICE_INFO_DISPLAYNAME},
                   {&info.ID, &info.Vendor, &info.Model, &info.TLType, &info.DisplayName},
                   {&info.IDValid, &info.VendorValid, &info.ModelValid, &info.TLTypeValid, &info.DisplayNameValid});
    _GetInt32Info({DEVICE_INFO_ACCESS_STATUS}, {&info.AccessStatus}, {&info.AccessStatusValid});
    return info;
}

TL_MODULE_INFO& CTLInfomationFromHandle::GetTLInformation(TL_MODULE_INFO& info) {
    return _ReadTLRecord(info);
}

GC_ERROR CTLInfomationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.TLGetInfo(m_TL, static_cast<TL_INFO_CMD>(command), type, buffer, size);
}

INTERFACE_MODULE_INFO& CInterfaceInformationFromHandle::GetInterfaceInformation(INTERFACE_MODULE_INFO& info) {
    return _ReadInterfaceRecord(info);
}

GC_ERROR CInterfaceInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer,
                                                     size_t* size) {
    return m_Lib.IFGetInfo(m_Interface, static_cast<INTERFACE_INFO_CMD>(command), type, buffer, size);
}

DEVICE_MODULE_INFO& CDeviceInformationFromHandle::GetDeviceInformation(DEVICE_MODULE_INFO& info) {
    return _ReadDeviceRecord(info);
}

GC_ERROR CDeviceInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.DevGetInfo(m_Device, static_cast<DEVICE_INFO_CMD>(command), type, buffer, size);
}

PORT_MODULE_INFO& CPortInformationFromHandle::GetPortInformation(PORT_MODULE_INFO& info) {
    info = PORT_MODULE_INFO();
    _GetStringInfo({PORT_INFO_ID, PORT_INFO_PORTNAME}, {&info.ID, &info.PortName}, {&info.IDValid, &info.PortNameValid});
    return info;
}

GC_ERROR CPortInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.GCGetPortInfo(m_Port, static_cast<PORT_INFO_CMD>(command), type, buffer, size);
}
