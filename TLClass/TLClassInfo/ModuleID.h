// Module IDs by index: size query, then the text; an empty text when the producer cannot give it.
#pragma once

#include <cstdint>
#include <string>

#include <gentl/GenTL.h>

class CGenTLLib;

// GetID is the one public step and asks through _DoGetID, so a derived class adds a parent handle
// and a producer function and inherits the size handling.
class CModuleID {
public:
    std::string GetID();

protected:
    CModuleID(uint32_t index, const CGenTLLib& lib) : m_Index(index), m_Lib(lib) {}
    // Protected and not virtual, so outside code cannot delete a derived object through a
    // CModuleID pointer.
    ~CModuleID() = default;
    // Called with a null buffer for the size, then with a buffer of that size.
    virtual GC_ERROR _DoGetID(char* buffer, size_t* size) = 0;

    uint32_t m_Index;
    // Held by reference, so the library object must outlive this one.
    const CGenTLLib& m_Lib;

private:
    std::string __ReadID(size_t size);
};

class CInterfaceID : public CModuleID {
public:
    CInterfaceID(TL_HANDLE tl, uint32_t index, const CGenTLLib& lib) : CModuleID(index, lib), m_TL(tl) {}

protected:
    GC_ERROR _DoGetID(char* buffer, size_t* size) override;

private:
    TL_HANDLE m_TL;
};

class CDeviceID : public CModuleID {
public:
    CDeviceID(IF_HANDLE interfaceHandle, uint32_t index, const CGenTLLib& lib)
        : CModuleID(index, lib), m_Interface(interfaceHandle) {}

protected:
    GC_ERROR _DoGetID(char* buffer, size_t* size) override;

private:
    IF_HANDLE m_Interface;
};

class CDataStreamID : public CModuleID {
public:
    CDataStreamID(DEV_HANDLE device, uint32_t index, const CGenTLLib& lib) : CModuleID(index, lib), m_Device(device) {}

protected:
    GC_ERROR _DoGetID(char* buffer, size_t* size) override;

private:
    DEV_HANDLE m_Device;
};
