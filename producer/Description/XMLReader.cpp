/*
 * Copies a module's embedded register description out of the program's resources on first demand
 * and keeps it for the reader's lifetime. Each getter goes through ReadXML first, which finds the
 * resource for the kind given at construction and fills the buffer and both sizes.
 */
#include "XMLReader.h"

#include <cstring>

#include "Errors/TLException.h"
#include "LocalDescription.h"
#include "Module/Helper.h"
#include "gentl/GenTL.h"
#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

CWinXMLReader::CWinXMLReader(uint32_t kind) : m_kind(kind), m_osAPI(CreateOSAPI(), ReleaseOSAPI) {}

CWinXMLReader::~CWinXMLReader() = default;

void CWinXMLReader::ReadXML() {
    // An empty buffer means "not loaded yet", so after a load that threw, the next call tries
    // again.
    if (m_buffer.empty()) _ReadXML();
}

size_t CWinXMLReader::GetXMLSize() {
    ReadXML();
    return m_size;
}

const char* CWinXMLReader::GetXMLBuffer() {
    ReadXML();
    // Points into m_buffer, so it is valid only while the reader lives. A size that is a multiple
    // of 4 leaves no padding, hence no closing zero.
    return reinterpret_cast<const char*>(m_buffer.data());
}

size_t CWinXMLReader::GetXMLAlignedSize() {
    ReadXML();
    return m_alignedSize;
}

void CWinXMLReader::_ReadXML() {
    const LOCAL_DESCRIPTION* description = FindLocalDescription(m_kind);
    if (description == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Invalid XML Type!");
    _ReadXMLResource(description->resourceId, description->resourceType);
}

void CWinXMLReader::_ReadXMLResource(uint16_t resourceId, const std::string& type) {
    const HRSRC resource = m_osAPI->FindResource(resourceId, type);
    if (resource == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to find Resource, Error %d", ZvOS::GetLastError());
    const HGLOBAL data = m_osAPI->LoadResource(resource);
    if (data == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to load Resource, Error %d", ZvOS::GetLastError());
    const void* bytes = m_osAPI->LockResource(data);
    if (bytes == nullptr) {
        m_osAPI->FreeResource(data);
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable Lock Resource");
    }
    const size_t size = m_osAPI->SizeofResource(resource);
    try {
        // A resource of 10 bytes takes three words; the last two bytes stay zero.
        std::vector<uint32_t> buffer(AlignUp(size, 4) / 4, 0);
        std::memcpy(buffer.data(), bytes, size);
        // Swapped in only after the copy, so a failure leaves the reader unloaded.
        m_buffer.swap(buffer);
    } catch (...) {
        m_osAPI->FreeResource(data);
        throw;
    }
    m_osAPI->FreeResource(data);
    m_size = size;
    m_alignedSize = m_buffer.size() * 4;
}

IXMLReader* CreateXMLReader(uint32_t kind) { return new CWinXMLReader(kind); }

void ReleaseXMLReader(IXMLReader* reader) { delete reader; }

}  // namespace Client
}  // namespace GenICam
