// The port face shared by the modules that serve their own registers (system, interface,
// device, data stream): register access through the feature port, and the module's one local
// URL with its version and SHA-1 information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CommonBase.h"
#include "Description/LocalDescription.h"
#include "Description/XMLReader.h"
#include "RegisterMap/Feature.h"
#include "RegisterMap/RegisterMap.h"

namespace GenICam {
namespace Client {

class CLocalModule : public ICommonBase {
public:
    ~CLocalModule() override;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override;
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override;
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) override;
    void GetURL(char* pURL, size_t* piSize) override;
    void GetNumPortURLs(uint32_t* piNumURLs) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;

protected:
    explicit CLocalModule(uint32_t descriptionKind);

    // Stores the description as read-only registers at its address and opens the feature port;
    // the module calls it once its own registers exist.
    void _FinishRegisters();

    CRegisterMap& _RegisterMap() { return m_registerMap; }
    std::string _URL();

private:
    const LOCAL_DESCRIPTION& m_description;
    CRegisterMap m_registerMap;
    std::shared_ptr<CFeature> m_feature;
    std::shared_ptr<IXMLReader> m_reader;
};

}  // namespace Client
}  // namespace GenICam
