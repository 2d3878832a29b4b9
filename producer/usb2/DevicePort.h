// The camera's own port behind the PORT_HANDLE of DevGetPort: every access goes to the base
// library through the adapter device, on the caller's thread and without a lock, also while a
// frame call waits on the same camera. The camera's description is read at 0x20000.
#pragma once

#include <cstdint>
#include <string>

#include "Module/CommonBase.h"

namespace GenICam {
namespace Client {

class CDevice;

class CDevicePort : public ICommonBase {
public:
    CDevicePort(CDevice* device, uint32_t accessFlags);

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
    std::string __URL() const;

    CDevice* m_device;
    uint32_t m_xmlSize;
    uint32_t m_accessFlags;
};

}  // namespace Client
}  // namespace GenICam
