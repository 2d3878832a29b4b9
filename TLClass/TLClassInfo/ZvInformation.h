// Module records from the producer's GenTL information queries. A command the producer cannot
// answer leaves its member empty and its flag false; nothing is thrown for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/CriticalSection.h"

class CGenTLLib;

class CZvInformation {
public:
    explicit CZvInformation(const CGenTLLib& lib) : m_Lib(lib) {}
    virtual ~CZvInformation() = default;

protected:
    virtual GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;

    // The three lists must have the same length, else "Invalid vector size".
    void _GetSizetInfo(const std::vector<uint32_t>& commands, const std::vector<size_t*>& values,
                       const std::vector<bool*>& flags);
    void _GetInt32Info(const std::vector<uint32_t>& commands, const std::vector<int32_t*>& values,
                       const std::vector<bool*>& flags);
    void _GetStringInfo(const std::vector<uint32_t>& commands, const std::vector<std::string*>& values,
                        const std::vector<bool*>& flags);
    void _GetUint64Info(const std::vector<uint32_t>& commands, const std::vector<uint64_t*>& values,
                        const std::vector<bool*>& flags);
    void _GetPtrInfo(const std::vector<uint32_t>& commands, const std::vector<void**>& values,
                     const std::vector<bool*>& flags);
    void _GetBoolInfo(const std::vector<uint32_t>& commands, const std::vector<bool*>& values,
                      const std::vector<bool*>& flags);

    TL_MODULE_INFO& _ReadTLRecord(TL_MODULE_INFO& info);
    INTERFACE_MODULE_INFO& _ReadInterfaceRecord(INTERFACE_MODULE_INFO& info);
    DEVICE_MODULE_INFO& _ReadDeviceRecord(DEVICE_MODULE_INFO& info);

    const CGenTLLib& m_Lib;

private:
    // One query; false leaves the value zero.
    template <typename T>
    bool __GetOneNumber(INFO_DATATYPE type, uint32_t command, T& value);
    template <typename T>
    void __GetNumberInfo(INFO_DATATYPE type, const std::vector<uint32_t>& commands, const std::vector<T*>& values,
                         const std::vector<bool*>& flags, const char* method);
    std::string __GetString(uint32_t command, bool& valid);
};

class CTLInfomationFromEmpty : public CZvInformation {
public:
    using CZvInformation::CZvInformation;
    TL_MODULE_INFO& GetTLInformation(TL_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;
};

class CInterfaceInformationFromID : public CZvInformation {
public:
    CInterfaceInformationFromID(TL_HANDLE tl, const std::string& id, const CGenTLLib& lib)
        : CZvInformation(lib), m_TL(tl), m_ID(id) {}
    INTERFACE_MODULE_INFO& GetInterfaceInformation(INTERFACE_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    TL_HANDLE m_TL;
    std::string m_ID;
};

class CDeviceInformationFromID : public CZvInformation {
public:
    CDeviceInformationFromID(IF_HANDLE interfaceHandle, const std::string& id, const CGenTLLib& lib)
        : CZvInformation(lib), m_Interface(interfaceHandle), m_ID(id) {}
    DEVICE_MODULE_INFO& GetDeviceInformation(DEVICE_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    IF_HANDLE m_Interface;
    std::string m_ID;
};

class CDataStreamInformationFromHandle : public CZvInformation {
public:
    CDataStreamInformationFromHandle(DS_HANDLE stream, const CGenTLLib& lib) : CZvInformation(lib), m_Stream(stream) {}
    DATASTREAM_MODULE_INFO& GetDataStreamInformation(DATASTREAM_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    DS_HANDLE m_Stream;
};

// Its query lists point into a record of its own, built once: a stream keeps one object and
// describes every frame with it, so describing a frame allocates nothing.
class CBufferInformationFromHandle : public CZvInformation {
public:
    CBufferInformationFromHandle(DS_HANDLE stream, BUFFER_HANDLE buffer, const CGenTLLib& lib);
    CBufferInformationFromHandle(const CBufferInformationFromHandle&) = delete;
    CBufferInformationFromHandle& operator=(const CBufferInformationFromHandle&) = delete;
    // The producer's whole record in one query where it offers one, else seventeen queries, one
    // per field; the image size is left to the stream.
    BUFFER_MODULE_INFO& GetBufferInformation(BUFFER_MODULE_INFO& info);
    // GetBufferInformation for another buffer, serialised, for an object that several threads share.
    BUFFER_MODULE_INFO Describe(DS_HANDLE stream, BUFFER_HANDLE buffer);
    // The description a producer's whole record gives; the image size is left to the stream.
    static BUFFER_MODULE_INFO FromWholeRecord(const ZV_BUFFER_RECORD& record);
    // The record's own marks: not some other producer's answer to the same number.
    static bool IsWholeRecord(const ZV_BUFFER_RECORD& record);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    bool __ReadWholeRecord();

    DS_HANDLE m_Stream;
    BUFFER_HANDLE m_Buffer;
    // The last stream whose producer gave no whole record; its buffers are asked field by field.
    DS_HANDLE m_StreamWithoutWholeRecord = nullptr;
    BUFFER_MODULE_INFO m_Record;
    const std::vector<uint32_t> m_SizeCommands;
    const std::vector<size_t*> m_SizeValues;
    const std::vector<bool*> m_SizeFlags;
    const std::vector<uint32_t> m_Uint64Commands;
    const std::vector<uint64_t*> m_Uint64Values;
    const std::vector<bool*> m_Uint64Flags;
    const std::vector<uint32_t> m_PtrCommands;
    const std::vector<void**> m_PtrValues;
    const std::vector<bool*> m_PtrFlags;
    const std::vector<uint32_t> m_BoolCommands;
    const std::vector<bool*> m_BoolValues;
    const std::vector<bool*> m_BoolFlags;
    CCriticalSection m_Lock;
};

// Sources that ask an open module by its own handle.
class CTLInfomationFromHandle : public CZvInformation {
public:
    CTLInfomationFromHandle(TL_HANDLE tl, const CGenTLLib& lib) : CZvInformation(lib), m_TL(tl) {}
    TL_MODULE_INFO& GetTLInformation(TL_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    TL_HANDLE m_TL;
};

class CInterfaceInformationFromHandle : public CZvInformation {
public:
    CInterfaceInformationFromHandle(IF_HANDLE interfaceHandle, const CGenTLLib& lib)
        : CZvInformation(lib), m_Interface(interfaceHandle) {}
    INTERFACE_MODULE_INFO& GetInterfaceInformation(INTERFACE_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    IF_HANDLE m_Interface;
};

class CDeviceInformationFromHandle : public CZvInformation {
public:
    CDeviceInformationFromHandle(DEV_HANDLE device, const CGenTLLib& lib) : CZvInformation(lib), m_Device(device) {}
    DEVICE_MODULE_INFO& GetDeviceInformation(DEVICE_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    DEV_HANDLE m_Device;
};

class CPortInformationFromHandle : public CZvInformation {
public:
    CPortInformationFromHandle(PORT_HANDLE port, const CGenTLLib& lib) : CZvInformation(lib), m_Port(port) {}
    PORT_MODULE_INFO& GetPortInformation(PORT_MODULE_INFO& info);

protected:
    GC_ERROR _DoGetInfo(uint32_t command, INFO_DATATYPE* type, void* buffer, size_t* size) override;

private:
    PORT_HANDLE m_Port;
};
