/*
 * Turns a module's port into a usable node map. A load fetches the description text, creates the
 * port and an empty map, parses the text under a process-wide lock, asks the producer for the
 * port's name and connects the map to the port under that name. The map works through a raw
 * pointer to the port, so both are replaced and freed map first.
 */
#include "TLClassXML/XMLAnalyzer.h"

#include <vector>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/CriticalSection.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/XMLLoader.h"

namespace {

// No two node maps of the process parse at the same time.
CCriticalSection& XMLLock() {
    static CCriticalSection lock;
    return lock;
}

}  // namespace

void CXMLAnalyzer::LoadXMLFromPortHandle(PORT_HANDLE port, GenApi::EAccessMode access) {
    const char* const method = "CXMLAnalyzer::LoadXMLFromPortHandle";
    if (!m_Lib) {
        throw CUnexpectedError("The TL library is not complete", __FILE__, __LINE__, method);
    }
    m_XMLText = CXMLLoader(port, *m_Lib).LoadXML();
    // The old map goes before the old port it may still point at.
    auto newPort = std::make_unique<CPort>(port, *m_Lib, access);
    // Both new objects exist before either old one is replaced, so a failing construction leaves
    // the old pair in place.
    auto newNodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
    m_NodeMap = std::move(newNodeMap);
    m_Port = std::move(newPort);
    __TryLoadXMLFromString();
    const std::string portName = __GetPortName(port);
    if (!m_NodeMap->_Connect(m_Port.get(), portName.c_str())) {
        throw CUnexpectedError("CNodeMapRef::_connect failed", __FILE__, __LINE__, method);
    }
}

void CXMLAnalyzer::Reset() {
    m_XMLText.clear();
    m_NodeMap.reset();
    m_Port.reset();
}

void CXMLAnalyzer::__TryLoadXMLFromString() {
    CCriticalSectionGuard guard(XMLLock());
    try {
        __LoadXMLFromString();
    } catch (...) {
        // Whatever the parser throws, GenICam types included, leaves here as CUnexpectedError, a
        // member of the library's own family.
        throw CUnexpectedError("CNodeMapRef::_LoadXMLFromString failed", __FILE__, __LINE__,
                               "CXMLAnalyzer::__ThrowExceptionFromTryExcept");
    }
}

void CXMLAnalyzer::__LoadXMLFromString() { m_NodeMap->_LoadXMLFromString(GenICam::gcstring(m_XMLText)); }

std::string CXMLAnalyzer::__GetPortName(PORT_HANDLE port) const {
    const char* const method = "CXMLAnalyzer::LoadXMLFromPortHandle";
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    ZV_THROW_IF_FAILED(m_Lib->GCGetPortInfo(port, PORT_INFO_PORTNAME, &type, nullptr, &size), *m_Lib, method);
    // The first call only asked for the size; the extra zero byte ends the name even if the
    // producer writes no terminator.
    std::vector<char> name(size + 1, '\0');
    ZV_THROW_IF_FAILED(m_Lib->GCGetPortInfo(port, PORT_INFO_PORTNAME, &type, name.data(), &size), *m_Lib, method);
    return std::string(name.data());
}
