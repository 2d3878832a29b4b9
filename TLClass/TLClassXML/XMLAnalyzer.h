// Gives a module object its node map: the description named by the module's port URL, parsed by
// GenApi and connected to a CPort that reaches the producer.
#pragma once

#include <memory>
#include <string>

#include <GenApi/GenApi.h>
#include <gentl/GenTL.h>

#include "TLClassXML/Port.h"

class CGenTLLib;

class CXMLAnalyzer {
public:
    explicit CXMLAnalyzer(const CGenTLLib* lib = nullptr) : m_Lib(lib) {}
    ~CXMLAnalyzer() { Reset(); }
    CXMLAnalyzer(const CXMLAnalyzer&) = delete;
    CXMLAnalyzer& operator=(const CXMLAnalyzer&) = delete;

    // The producer whose port functions the loads use; not owned.
    void SetGenTLLib(const CGenTLLib* lib) { m_Lib = lib; }
    // Replaces text, node map and port with the module's own; throws on every failure.
    void LoadXMLFromPortHandle(PORT_HANDLE port, GenApi::EAccessMode access = GenApi::RW);
    std::string GetXMLText() const { return m_XMLText; }
    GenApi::CNodeMapRef* GetNodeMap() const { return m_NodeMap.get(); }
    CPort* GetPort() const { return m_Port.get(); }
    // Clears the text, deletes the node map and then the port.
    void Reset();

private:
    void __TryLoadXMLFromString();
    void __LoadXMLFromString();
    std::string __GetPortName(PORT_HANDLE port) const;

    const CGenTLLib* m_Lib;
    std::string m_XMLText;
    std::unique_ptr<GenApi::CNodeMapRef> m_NodeMap;
    std::unique_ptr<CPort> m_Port;
};
