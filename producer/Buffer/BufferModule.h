// The port and event-source face every producer's buffer module shows: a buffer has no registers,
// no description and no events, and answers only whether its port is implemented. Refusals name
// the buffer class itself, as its own methods would.
#pragma once

#include <string>

#include "Module/CommonBase.h"

namespace GenICam {
namespace Client {

// What one producer's buffer module does differently.
struct BUFFER_PORT_RULES {
    // The buffer class the refusals name, e.g. "GenICam::Client::CBufferInfo".
    const char* className;
    // A missing count in GetNumPortURLs fails as a bad parameter instead of being ignored.
    bool refuseMissingURLCount;
    // A missing size in GetPortInfo fails before the command is looked at.
    bool refuseMissingInfoSize;
};

class CBufferModule : public ICommonBase {
public:
    explicit CBufferModule(const BUFFER_PORT_RULES& rules);
    ~CBufferModule() override;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void GetURL(char* pURL, size_t* piSize) override;
    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

private:
    // Throws as the buffer class's own `method` would.
    [[noreturn]] void __Refuse(const char* method, int line, int32_t code, const std::string& text) const;

    const BUFFER_PORT_RULES m_rules;
};

}  // namespace Client
}  // namespace GenICam
