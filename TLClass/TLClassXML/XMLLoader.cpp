/*
 * Finds and fetches a module's description text. LoadXML reads the first port URL, checks and
 * splits it, then takes the bytes from the port's memory or from a file; both ways end in
 * __GetXMLContent, which unpacks or trims them. Scheme and extension are matched on an upper-case
 * copy, so the URL may use any letter case, while a file path is cut from the original. A URL of
 * another form or a description over the size limit is refused by an exception.
 */
#include "TLClassXML/XMLLoader.h"

#include <cctype>
#include <fstream>
#include <vector>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/XMLUncompress.h"

namespace {

const std::string kLocalLongPrefix = "LOCAL:///";
const std::string kLocalPrefix = "LOCAL:";
const std::string kFileLongPrefix = "FILE:///";
const std::string kFilePrefix = "FILE:";

std::string ToUpper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool HasDescriptionExtension(const std::string& upperName) { return EndsWith(upperName, ".XML") || EndsWith(upperName, ".ZIP"); }

// Drops a query such as ?SchemaVersion=1.1.0; without a question mark find returns npos and substr
// keeps the whole text.
std::string BeforeQuery(const std::string& text) { return text.substr(0, text.find('?')); }

std::string AfterPrefix(const std::string& text, const std::string& upperText, const std::string& longPrefix,
                        const std::string& prefix) {
    return text.substr(StartsWith(upperText, longPrefix) ? longPrefix.size() : prefix.size());
}

// Hexadecimal with an optional 0x; reading stops at the first non-digit. False when it exceeds 64 bits.
bool ParseHex(const std::string& text, uint64_t& value) {
    // An empty text or one without a leading digit gives 0 and counts as read. "0x1F4" starts at
    // position 2 and runs through 1, 31 and 500.
    size_t position = StartsWith(ToUpper(text), "0X") ? 2 : 0;
    value = 0;
    for (; position < text.size() && std::isxdigit(static_cast<unsigned char>(text[position])); ++position) {
        // A bit set in the top four would be shifted out by the next digit, so a seventeenth
        // significant digit is refused while leading zeros are not.
        if (value >> 60) {
            return false;
        }
        const char digit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[position])));
        value = value << 4 | static_cast<uint64_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
    }
    return true;
}

[[noreturn]] void ThrowFormatError(const std::string& url) {
    throw CUnexpectedError(FormatString("XML format error: %s", url.c_str()), __FILE__, __LINE__,
                           "CXMLLoader::__AnalyzeUrl");
}

}  // namespace

std::string CXMLLoader::LoadXML() {
    const XML_URL_INFO info = __AnalyzeUrl(__ReadUrl());
    return info.Kind == XML_URL_INFO::KIND_FILE ? __ReadXMLFromFile(info.FilePath) : __ReadXMLFromRemoteDevice(info);
}

std::string CXMLLoader::__ReadUrl() {
    const char* const method = "CXMLLoader::__ReadUrl";
    uint32_t count = 0;
    ZV_THROW_IF_FAILED(m_Lib.GCGetNumPortURLs(m_Port, &count), m_Lib, method);
    if (count == 0) {
        throw CUnexpectedError("UrlNum <= 0", __FILE__, __LINE__, method);
    }
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    ZV_THROW_IF_FAILED(m_Lib.GCGetPortURLInfo(m_Port, 0u, URL_INFO_URL, &type, nullptr, &size), m_Lib, method);
    std::vector<char> url(size + 1, '\0');
    ZV_THROW_IF_FAILED(m_Lib.GCGetPortURLInfo(m_Port, 0u, URL_INFO_URL, &type, url.data(), &size), m_Lib, method);
    return std::string(url.data());
}

bool CXMLLoader::__IsValidUrl(const std::string& upperUrl) {
    if (StartsWith(upperUrl, kFilePrefix)) {
        return HasDescriptionExtension(BeforeQuery(AfterPrefix(upperUrl, upperUrl, kFileLongPrefix, kFilePrefix)));
    }
    if (StartsWith(upperUrl, kLocalPrefix)) {
        // A local URL needs exactly three parts, which lets __ParseLocalUrl index pieces 0 to 2
        // without a check of its own. "LOCAL:CAM.ZIP;1000;2F4?X=1" gives CAM.ZIP, 1000 and
        // 2F4?X=1.
        const std::vector<std::string> pieces =
            SplitString(AfterPrefix(upperUrl, upperUrl, kLocalLongPrefix, kLocalPrefix), ";");
        return pieces.size() == 3 && HasDescriptionExtension(pieces[0]);
    }
    return false;
}

XML_URL_INFO CXMLLoader::__AnalyzeUrl(const std::string& url) {
    const std::string upperUrl = ToUpper(url);
    if (!__IsValidUrl(upperUrl)) {
        ThrowFormatError(url);
    }
    XML_URL_INFO info;
    if (StartsWith(upperUrl, kFilePrefix)) {
        // "file:///abs/path" keeps its leading slash: the path is absolute here.
        const size_t cut = StartsWith(upperUrl, kFileLongPrefix) ? kFileLongPrefix.size() - 1 : kFilePrefix.size();
        __ParseFileUrl(url.substr(cut), info);
    } else {
        // The upper-case text will do here: the name is used only for its extension, and
        // hexadecimal digits read alike in either case. The original url goes along only for the
        // error message.
        __ParseLocalUrl(AfterPrefix(upperUrl, upperUrl, kLocalLongPrefix, kLocalPrefix), url, info);
    }
    return info;
}

void CXMLLoader::__ParseFileUrl(const std::string& rest, XML_URL_INFO& info) {
    info.Kind = XML_URL_INFO::KIND_FILE;
    info.FilePath = BeforeQuery(rest);
}

void CXMLLoader::__ParseLocalUrl(const std::string& rest, const std::string& url, XML_URL_INFO& info) {
    const std::vector<std::string> pieces = SplitString(rest, ";");
    info.Kind = XML_URL_INFO::KIND_LOCAL;
    info.FileName = pieces[0];
    // The length comes from the producer or the camera: it must fit a description before memory is taken.
    if (!ParseHex(pieces[1], info.Address) || !ParseHex(BeforeQuery(pieces[2]), info.Length) ||
        info.Length > MAX_XML_DESCRIPTION_SIZE) {
        ThrowFormatError(url);
    }
}

std::string CXMLLoader::__ReadXMLFromRemoteDevice(const XML_URL_INFO& info) {
    // __ParseLocalUrl has held Length to MAX_XML_DESCRIPTION_SIZE, so the casts cannot truncate
    // it.
    std::string data(static_cast<size_t>(info.Length) + 1, '\0');
    size_t count = static_cast<size_t>(info.Length);
    ZV_THROW_IF_FAILED(m_Lib.GCReadPort(m_Port, info.Address, &data[0], &count), m_Lib,
                       "CXMLLoader::__ReadXMLFromRemoteDevice");
    data.resize(static_cast<size_t>(info.Length));
    return __GetXMLContent(info.FileName, data);
}

std::string CXMLLoader::__ReadXMLFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw CUnexpectedError("Failed to read XML from file", __FILE__, __LINE__, "CXMLLoader::__ReadXMLFromFile");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg gives -1 when the size cannot be had, so the sign is tested before the cast, which
    // would turn it into a huge number.
    if (size < 0 || static_cast<uint64_t>(size) > MAX_XML_DESCRIPTION_SIZE) {
        throw CUnexpectedError("Failed to read XML from file", __FILE__, __LINE__, "CXMLLoader::__ReadXMLFromFile");
    }
    std::string data(static_cast<size_t>(size), '\0');
    file.read(&data[0], size);
    return __GetXMLContent(path, data);
}

std::string CXMLLoader::__GetXMLContent(const std::string& name, const std::string& data) {
    // The extension only decides whether to try: UncompressXMLFile hands back data that does not
    // unpack unchanged, so a plain description named .zip still comes through.
    if (EndsWith(ToUpper(name), "ZIP")) {
        std::string text;
        if (!UncompressXMLFile(data, text)) {
            throw CUnexpectedError("Uncompress zip file failed", __FILE__, __LINE__, "CXMLLoader::__GetXMLContent");
        }
        return text;
    }
    // Going through c_str ends the text at its first zero byte, which drops the padding of a
    // register area longer than the description.
    return std::string(data.c_str());
}
