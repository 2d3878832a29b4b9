/*
 * Fills module records by asking the producer one command at a time and storing each answer with a
 * flag that says whether it came. A reader resets the record and hands parallel lists of commands,
 * value pointers and flag pointers to typed helpers; these call the virtual _DoGetInfo, where a
 * derived class adds the handle or ID it has and picks the GenTL function. Buffers first try a
 * single query for a whole record and fall back to the lists, which point into the object's own
 * m_Record.
 */
#include "TLClassInfo/ZvInformation.h"

#include <type_traits>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/ZvException.h"

namespace {

// Runs before the first query, so on a mismatch the call has written nothing, and afterwards the
// loops can index all three lists by the position in commands.
template <typename T>
void CheckSizes(const std::vector<uint32_t>& commands, const std::vector<T*>& values, const std::vector<bool*>& flags,
                const char* method) {
    if (commands.size() != values.size() || commands.size() != flags.size()) {
        throw CUnexpectedError("Invalid vector size", "ZvInformation", __LINE__, method);
    }
}

}  // namespace

// Fresh type and size per command, so one odd answer cannot spoil the next query.
template <typename T>
bool CZvInformation::__GetOneNumber(INFO_DATATYPE type, uint32_t command, T& value) {
    INFO_DATATYPE askedType = type;
    T holder = T();
    size_t size = sizeof(T);
    const bool ok = _DoGetInfo(command, &askedType, &holder, &size) == GC_ERR_SUCCESS;
    // A failed call may have left part of an answer in holder, so the value is set to zero rather
    // than copied.
    value = ok ? holder : T();
    return ok;
}

// T must match the data type constant, since sizeof(T) is the buffer size the producer is told;
// the wrappers below fix these pairs.
template <typename T>
void CZvInformation::__GetNumberInfo(INFO_DATATYPE type, const std::vector<uint32_t>& commands,
                                     const std::vector<T*>& values, const std::vector<bool*>& flags,
                                     const char* method) {
    CheckSizes(commands, values, flags, method);
    for (size_t i = 0; i < commands.size(); ++i) {
        *flags[i] = __GetOneNumber(type, commands[i], *values[i]);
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
    for (size_t i = 0; i < commands.size(); ++i) {
        // Asked into a bool8_t and then converted, since the helper would otherwise tell the
        // producer the size of bool; on failure holder is zero, so the value becomes false.
        bool8_t holder = 0;
        *flags[i] = __GetOneNumber(INFO_DATATYPE_BOOL8, commands[i], holder);
        *values[i] = holder != 0;
    }
}

void CZvInformation::_GetStringInfo(const std::vector<uint32_t>& commands, const std::vector<std::string*>& values,
                                    const std::vector<bool*>& flags) {
    CheckSizes(commands, values, flags, "CZvInformation::_GetStringInfo");
    for (size_t i = 0; i < commands.size(); ++i) {
        *values[i] = __GetString(commands[i], *flags[i]);
    }
}

// Asks for the size first and then for the text; valid turns true only after both steps, so each
// early return leaves it false.
std::string CZvInformation::__GetString(uint32_t command, bool& valid) {
    valid = false;
    INFO_DATATYPE type = INFO_DATATYPE_STRING;
    size_t size = 0;
    if (_DoGetInfo(command, &type, nullptr, &size) != GC_ERR_SUCCESS) {
        return std::string();
    }
    std::string text(size, '\0');
    // Set again because the first query may have overwritten it with the producer's own type.
    type = INFO_DATATYPE_STRING;
    // A size of 0 is a valid empty answer: the second query is skipped, valid becomes true and the
    // text is empty.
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

// A system-level query: it needs no handle, so the record can be read before a TL is opened.
GC_ERROR CTLInfomationFromEmpty::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.GCGetInfo(static_cast<TL_INFO_CMD>(command), type, buffer, size);
}

INTERFACE_MODULE_INFO& CInterfaceInformationFromID::GetInterfaceInformation(INTERFACE_MODULE_INFO& info) {
    return _ReadInterfaceRecord(info);
}

// Asks the parent TL about the interface named by m_ID, so the interface itself need not be open.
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
    // Drops what the caller's record held before, so members that no command below fills keep
    // their defaults.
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

// The lists are matched by position: the third size command, BUFFER_INFO_WIDTH, fills
// m_Record.Width and m_Record.WidthValid, so a new field needs an entry at the same place in all
// three lists. They hold addresses inside this object's m_Record, which is why copying is deleted:
// a copy's lists would point into the source object.
CBufferInformationFromHandle::CBufferInformationFromHandle(DS_HANDLE stream, BUFFER_HANDLE buffer, const CGenTLLib& lib)
    : CZvInformation(lib),
      m_Stream(stream),
      m_Buffer(buffer),
      m_SizeCommands{BUFFER_INFO_SIZE,     BUFFER_INFO_SIZE_FILLED, BUFFER_INFO_WIDTH,    BUFFER_INFO_HEIGHT,
                     BUFFER_INFO_XOFFSET,  BUFFER_INFO_YOFFSET,     BUFFER_INFO_XPADDING, BUFFER_INFO_YPADDING,
                     BUFFER_INFO_IMAGEOFFSET, BUFFER_INFO_PAYLOADTYPE},
      m_SizeValues{&m_Record.BufferSize, &m_Record.SizeFilled, &m_Record.Width,    &m_Record.Height,
                   &m_Record.XOffset,    &m_Record.YOffset,    &m_Record.XPadding, &m_Record.YPadding,
                   &m_Record.ImageOffset, &m_Record.PayloadType},
      m_SizeFlags{&m_Record.BufferSizeValid, &m_Record.SizeFilledValid, &m_Record.WidthValid,
                  &m_Record.HeightValid,     &m_Record.XOffsetValid,    &m_Record.YOffsetValid,
                  &m_Record.XPaddingValid,   &m_Record.YPaddingValid,   &m_Record.ImageOffsetValid,
                  &m_Record.PayloadTypeValid},
      m_Uint64Commands{BUFFER_INFO_TIMESTAMP, BUFFER_INFO_FRAMEID, BUFFER_INFO_PIXELFORMAT,
                       BUFFER_INFO_PIXELFORMAT_NAMESPACE},
      m_Uint64Values{&m_Record.TimeStamp, &m_Record.FrameID, &m_Record.PixelFormat, &m_Record.PixelFormatNamespace},
      m_Uint64Flags{&m_Record.TimeStampValid, &m_Record.FrameIDValid, &m_Record.PixelFormatValid,
                    &m_Record.PixelFormatNamespaceValid},
      m_PtrCommands{BUFFER_INFO_BASE, BUFFER_INFO_USER_PTR},
      m_PtrValues{&m_Record.Base, &m_Record.UserPointer},
      m_PtrFlags{&m_Record.BaseValid, &m_Record.UserPointerValid},
      m_BoolCommands{BUFFER_INFO_IS_INCOMPLETE},
      m_BoolValues{&m_Record.IsIncomplete},
      m_BoolFlags{&m_Record.IsIncompleteValid} {}

// Works in m_Record, because the query lists write there, and then copies to the caller. It takes
// no lock, so threads that share an object must go through Describe.
BUFFER_MODULE_INFO& CBufferInformationFromHandle::GetBufferInformation(BUFFER_MODULE_INFO& info) {
    // Assigned in place, so the addresses held in the lists stay valid while the previous buffer's
    // values are cleared.
    m_Record = BUFFER_MODULE_INFO();
    if (!__ReadWholeRecord()) {
        _GetSizetInfo(m_SizeCommands, m_SizeValues, m_SizeFlags);
        _GetUint64Info(m_Uint64Commands, m_Uint64Values, m_Uint64Flags);
        _GetPtrInfo(m_PtrCommands, m_PtrValues, m_PtrFlags);
        _GetBoolInfo(m_BoolCommands, m_BoolValues, m_BoolFlags);
    }
    info = m_Record;
    return info;
}

// A producer that answers the vendor record query with anything but such a record, or not at
// all, is not asked again for this stream; a buffer revoked meanwhile says nothing about that.
bool CBufferInformationFromHandle::__ReadWholeRecord() {
    // Just one stream is remembered: if A and then B give no whole record, A is asked once more
    // when it comes back. The marker starts as nullptr, so a null stream goes straight to the
    // field queries.
    if (m_Stream == m_StreamWithoutWholeRecord) {
        return false;
    }
    ZV_BUFFER_RECORD record{};
    INFO_DATATYPE type = INFO_DATATYPE_BUFFER;
    size_t size = sizeof(record);
    const GC_ERROR status = m_Lib.DSGetBufferInfo(m_Stream, m_Buffer, BUFFER_INFO_ZV_RECORD, &type, &record, &size);
    // The producer may answer this number with something else, so type, size and the record's own
    // marks must all fit before m_Record is touched.
    if (status == GC_ERR_SUCCESS && type == INFO_DATATYPE_BUFFER && size == sizeof(record) && IsWholeRecord(record)) {
        m_Record = FromWholeRecord(record);
        return true;
    }
    // After an invalid handle the stream stays unmarked and the next buffer tries the whole record
    // again; this buffer still goes through the field queries.
    if (status != GC_ERR_INVALID_HANDLE) {
        m_StreamWithoutWholeRecord = m_Stream;
    }
    return false;
}

// Size must equal this build's sizeof, so a record laid out with another length is refused even
// when Magic matches.
bool CBufferInformationFromHandle::IsWholeRecord(const ZV_BUFFER_RECORD& record) {
    return record.Magic == ZV_BUFFER_RECORD_MAGIC && record.Size == sizeof(record);
}

BUFFER_MODULE_INFO CBufferInformationFromHandle::FromWholeRecord(const ZV_BUFFER_RECORD& record) {
    // Valid is a bit mask indexed by command number: for a command numbered 3, a mask of 8 shifted
    // right by 3 gives 1 and the field is taken, while a mask of 4 gives 0 and the field gets its
    // zero value. The decay strips the reference from field's type so that a plain value can be
    // built.
    const auto take = [&record](BUFFER_INFO_CMD command, auto& field, const auto& value, bool& valid) {
        valid = (record.Valid >> command & 1u) != 0;
        field = valid ? value : std::decay_t<decltype(field)>();
    };
    BUFFER_MODULE_INFO info;
// Each entry of the field list becomes one take call; the name must exist in both records, and
// info needs a matching member with Valid appended.
#define ZV_TAKE_FIELD(command, name) take(command, info.name, record.name, info.name##Valid);
    ZV_BUFFER_RECORD_FIELDS(ZV_TAKE_FIELD)
#undef ZV_TAKE_FIELD
    return info;
}

// The lock covers setting the handles, the queries and the copy into info, since callers share
// m_Stream, m_Buffer and m_Record. The result is a value, so the next call cannot change it.
BUFFER_MODULE_INFO CBufferInformationFromHandle::Describe(DS_HANDLE stream, BUFFER_HANDLE buffer) {
    CCriticalSectionGuard guard(m_Lock);
    m_Stream = stream;
    m_Buffer = buffer;
    BUFFER_MODULE_INFO info;
    return GetBufferInformation(info);
}

GC_ERROR CBufferInformationFromHandle::_DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return m_Lib.DSGetBufferInfo(m_Stream, m_Buffer, static_cast<BUFFER_INFO_CMD>(command), type, buffer, size);
}

// The records' readers: the same commands whichever way a source asks.
TL_MODULE_INFO& CZvInformation::_ReadTLRecord(TL_MODULE_INFO& info) {
    info = TL_MODULE_INFO();
    // Swapping two entries in one list would store a text under the wrong name without an error,
    // as the length check still passes.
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

// Here and in the device variant below, the module's own handle replaces the parent handle and ID.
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
