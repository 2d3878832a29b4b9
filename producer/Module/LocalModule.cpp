/*
 * Answers a module's port calls from data held in the module itself. The constructor picks the
 * description for the kind and creates the XML reader; _FinishRegisters then places the XML in the
 * register map and opens the feature port on that map. The four register calls go straight to the
 * feature port, so they need _FinishRegisters to have run first. The URL and information replies
 * need only the description and the reader.
 */
#include "LocalModule.h"

#include <mbedtls/sha1.h>

#include "Errors/ErrorPolicy.h"
#include "Errors/TLException.h"
#include "Helper.h"

namespace GenICam {
namespace Client {

// The port face is shared, so its texts name the method of the module that was called.
#define THROW_MODULE_EXCEPTION(code, ...)                                                                       \
    throw CTLException(std::string("GenICam::Client::") + m_description.moduleClass + "::" + __func__, __LINE__, \
                       static_cast<int32_t>(code), FormatString(__VA_ARGS__))

namespace {

// Counts the two closing zeros, so the longest URL that can be returned has 510 characters.
constexpr size_t kMaxURLReply = 512;
constexpr int32_t kSchemaMajor = 1;
constexpr int32_t kSchemaMinor = 1;

// Runs in the constructor's initializer list, so an unknown kind throws before the register map or
// the reader is made.
const LOCAL_DESCRIPTION& DescriptionOfKind(uint32_t kind) {
    const LOCAL_DESCRIPTION* description = FindLocalDescription(kind);
    if (description == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Invalid XML Type!");
    return *description;
}

}  // namespace

CLocalModule::CLocalModule(uint32_t descriptionKind)
    : m_description(DescriptionOfKind(descriptionKind)),
      m_registerMap(100),
      m_reader(CreateXMLReader(descriptionKind), ReleaseXMLReader) {}

CLocalModule::~CLocalModule() = default;

// The map gets the aligned size, while the URL and the hash use the plain XML size. m_feature
// points into m_registerMap and is declared after it, so the port is released before the map is
// destroyed.
void CLocalModule::_FinishRegisters() {
    m_registerMap.AddRegBlock(m_description.mapAddress, RO, reinterpret_cast<const uint32_t*>(m_reader->GetXMLBuffer()),
                              m_reader->GetXMLAlignedSize(), false, nullptr, nullptr, nullptr);
    m_feature = std::make_shared<CFeature>(&m_registerMap);
}

std::string CLocalModule::_URL() { return LocalURL(m_description, m_reader->GetXMLSize()); }

void CLocalModule::ReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    m_feature->ReadData(address, pBuffer, piSize);
}

void CLocalModule::WriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    m_feature->WriteData(address, pBuffer, piSize);
}

void CLocalModule::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    m_feature->ReadDataStacked(pEntries, piNumEntries);
}

void CLocalModule::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    m_feature->WriteDataStacked(pEntries, piNumEntries);
}

void CLocalModule::GetURL(char* pURL, size_t* piSize) {
    const Helper::URL_REPLY_RULES rules{kMaxURLReply, GC_ERR_INVALID_PARAMETER, ErrorPolicy().bufferTooSmall,
                                ErrorPolicy().bufferTooSmallText};
    // ReplyURL does the throwing, so it is handed the full method name, built from the called
    // module's class as in the exception macro.
    Helper::ReplyURL(std::string("GenICam::Client::") + m_description.moduleClass + "::GetURL", [this] { return _URL(); },
                     rules, pURL, piSize);
}

void CLocalModule::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_MODULE_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    *piNumURLs = 1;
}

void CLocalModule::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                  size_t* piSize) {
    // Checked before the command, so index 1 with an unknown command reports the index. Index 0 is
    // the one URL that GetNumPortURLs counts.
    if (iURLIndex != 0) THROW_MODULE_EXCEPTION(GC_ERR_INVALID_INDEX, "URL Index %ld is out of range", iURLIndex);
    switch (iInfoCmd) {
        // An ordinary string reply with one closing zero, without GetURL's second zero or its
        // 512-byte limit.
        case URL_INFO_URL: return Helper::SetReturnParam(pBuffer, piSize, piType, _URL());
        case URL_INFO_SCHEMA_VER_MAJOR: return Helper::SetReturnParam(pBuffer, piSize, piType, kSchemaMajor);
        case URL_INFO_SCHEMA_VER_MINOR: return Helper::SetReturnParam(pBuffer, piSize, piType, kSchemaMinor);
        case URL_INFO_FILE_VER_MAJOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, m_description.versionMajor);
        case URL_INFO_FILE_VER_MINOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, m_description.versionMinor);
        case URL_INFO_FILE_VER_SUBMINOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, m_description.versionSubMinor);
        // Hashes the XML over its plain size, so bytes added by alignment do not change the
        // result. The 20-byte digest is computed anew for each query, even one that only asks for
        // the size.
        case URL_INFO_FILE_SHA1_HASH: {
            unsigned char digest[20];
            mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(m_reader->GetXMLBuffer()), m_reader->GetXMLSize(),
                             digest);
            return Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BUFFER, digest, sizeof(digest));
        }
        default: THROW_MODULE_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is not implemented", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam
