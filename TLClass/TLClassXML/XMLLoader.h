// Reads a module's register description through its port: the first port URL names it, either
// in the port's own memory ("Local:name;address;length") or in a file ("file:path").
#pragma once

#include <cstdint>
#include <string>

#include <gentl/GenTL.h>

class CGenTLLib;

struct XML_URL_INFO {
    enum EKind : int32_t { KIND_NONE = 0, KIND_LOCAL = 1, KIND_FILE = 2 };
    int32_t Kind = KIND_NONE;
    std::string FileName;  // upper case: the first part of a local URL
    uint64_t Address = 0;
    uint64_t Length = 0;
    std::string FilePath;  // as given: file systems here tell letter case apart
};

class CXMLLoader {
public:
    CXMLLoader(PORT_HANDLE port, const CGenTLLib& lib) : m_Port(port), m_Lib(lib) {}

    // The description text, unpacked when its name ends in ".zip". Throws on every failure.
    std::string LoadXML();

private:
    std::string __ReadUrl();
    static XML_URL_INFO __AnalyzeUrl(const std::string& url);
    static bool __IsValidUrl(const std::string& upperUrl);
    static void __ParseLocalUrl(const std::string& rest, const std::string& url, XML_URL_INFO& info);
    static void __ParseFileUrl(const std::string& rest, XML_URL_INFO& info);
    std::string __ReadXMLFromRemoteDevice(const XML_URL_INFO& info);
    static std::string __ReadXMLFromFile(const std::string& path);
    static std::string __GetXMLContent(const std::string& name, const std::string& data);

    PORT_HANDLE m_Port;
    const CGenTLLib& m_Lib;
};
