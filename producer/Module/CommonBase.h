// The two faces GenTL gives every module: a port and an event source. Module objects register
// themselves as live while they exist, so that a handle can be checked before it is used (and
// pinned for a call, see CObjectRegistry).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class IPort {
public:
    virtual ~IPort() = default;
    virtual void ReadData(uint64_t address, void* pBuffer, size_t* piSize) = 0;
    virtual void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) = 0;
    virtual void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) = 0;
    virtual void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) = 0;
    virtual void GetURL(char* pURL, size_t* piSize) = 0;
    virtual void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    virtual void GetNumPortURLs(uint32_t* piNumURLs) = 0;
    virtual void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) = 0;
};

class IEventSrc {
public:
    virtual ~IEventSrc() = default;
    virtual void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) = 0;
    virtual void Unregister(EVENT_TYPE iEventID) = 0;
};

// A module's GenTL handle is its ICommonBase address (see ToHandle).
class ICommonBase : public IPort, public IEventSrc {
public:
    ICommonBase();
    ~ICommonBase() override;
    ICommonBase(const ICommonBase&) = delete;
    ICommonBase& operator=(const ICommonBase&) = delete;

    void* ToHandle() { return static_cast<ICommonBase*>(this); }
    // The live module behind a handle, or null for anything else (closed, being closed by another
    // thread, foreign or made up).
    static ICommonBase* FromHandle(const void* handle);
};

}  // namespace Client
}  // namespace GenICam
