/*
 * Routes register access for an opened camera to its control channel and answers a few addresses
 * itself. Construction builds the channel and then, when bootstrapping, reads entry 0 of the
 * manifest; the kept entry, its valid flag and any stored read error decide later whether an
 * address is the description and what the URL queries report. A description read tries the disk
 * cache first and falls back to the camera, with the entry's SHA-1 checked on both paths. Stacked
 * accesses run through the single ones, so the same special cases hold for them.
 */
#include "DevicePort.h"

#include <cstring>
#include <exception>

#include "DescriptionCache.h"
#include "Device/Device.h"
#include "Module/PortInfo.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "U3V/Control/RequestID.h"
#include "U3V/Control/U3VCtrlPort.h"
#include "U3V/Control/U3VCtrlPortSetup.h"
#include "USB/InterfaceDescriptor.h"
#include "USB/USBAPI.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    ABRM_USER_DEFINED_NAME = 0x0184,
    ABRM_MANIFEST_TABLE_ADDRESS = 0x01D0,
};

// Stands in for the table address when the camera's pointer register cannot be read.
constexpr uint64_t kDefaultManifestTableAddress = 0x34000;
constexpr size_t kUserDefinedNameSize = 64;
constexpr size_t kMaxURLReply = 512;
// A manifest entry naming a larger file is not believed.
constexpr uint64_t kMaxDescriptionSize = 64ull << 20;
constexpr int32_t kStatusBusy = 0x8007;
// Five attempts have four pauses between them, so a camera that stays busy costs at most 200 ms of
// sleep before its BUSY passes on.
constexpr uint32_t kBusyAttempts = 5;
constexpr DWORD kBusyPauseMs = 50;

}  // namespace

// The caller owns the returned port. An exception from the constructor passes through.
CDevicePort* CreateDevicePort(CDevice* device, const U3V_ENDPOINTS& endpoints, bool bootstrap, int32_t accessMode) {
    return new CDevicePort(device, endpoints, bootstrap, accessMode);
}

// Without bootstrap the manifest is not read: the entry stays invalid, so the URL count is 0 and
// no address is treated as the description.
CDevicePort::CDevicePort(CDevice* parent, const U3V_ENDPOINTS& endpoints, bool bootstrap, int32_t accessMode)
    : m_usb(endpoints.device), m_parent(parent), m_accessMode(accessMode) {
    __CreateU3VCtrlPort(bootstrap);
    // Set before the manifest read because a failed __TryRead leaves its target untouched: the
    // table is then taken to be at 0x34000 with one entry.
    m_manifestAddress = kDefaultManifestTableAddress;
    m_manifestCount = 1;
    if (bootstrap) __ReadManifest();
}

CDevicePort::~CDevicePort() = default;

void CDevicePort::EndOpen() { m_ctrlPort->EndOpen(); }

// A camera still busy with its start answers BUSY for a while: the read is tried again after a
// pause. Any other failure, and BUSY to the end, passes on.
template <typename T>
void CDevicePort::__ReadPatiently(uint64_t address, T& value) {
    for (uint32_t attempt = 1;; ++attempt) {
        // Read into a local, so that a failed attempt leaves the caller's value, which may hold a
        // default, as it was.
        T read{};
        size_t size = sizeof(read);
        try {
            m_ctrlPort->ReadData(address, &read, &size);
            value = read;
            return;
        } catch (const CTLException& error) {
            if (error.code() != kStatusBusy || attempt >= kBusyAttempts) throw;
        }
        ZvOS::Sleep(kBusyPauseMs);
    }
}

// For values that have a usable default: a failure is reported as false and the value keeps what
// it held.
template <typename T>
bool CDevicePort::__TryRead(uint64_t address, T& value) {
    try {
        __ReadPatiently(address, value);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void CDevicePort::__CreateU3VCtrlPort(bool bootstrap) {
    if (!m_usb) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    const std::shared_ptr<USB::CInterfaceDescriptor> controlInterface = m_usb->GetControlInterface();
    // Handed to the factory and read back after it; the values are kept because the upgrade
    // derives its piece length from them.
    U3V::U3V_CTRL_LIMITS limits{};
    m_ctrlPort = U3V::CreateU3VCtrlPort(m_usb->GetControlEndpoint(), controlInterface->GetBulkInEndpointByIndex(0),
                                        controlInterface->GetBulkOutEndpointByIndex(0), m_usb->IsSuperSpeed(),
                                        bootstrap, std::make_shared<U3V::CRequestID>(), limits);
    m_maxCommandLength = limits.MaxCommandTransferLength;
    m_maxAcknowledgeLength = limits.MaxAckTransferLength;
    m_maxResponseTime = limits.MaxResponseTimeMs;
}

// The order matters: the first read may move the table address that the next two use. The count is
// the 64-bit word at the table's start and entry 0 follows 8 bytes on, so with the default address
// they are read at 0x34000 and 0x34008.
void CDevicePort::__ReadManifest() {
    __TryRead(ABRM_MANIFEST_TABLE_ADDRESS, m_manifestAddress);
    __TryRead(m_manifestAddress, m_manifestCount);
    MANIFEST_ENTRY entry{};
    try {
        __ReadPatiently(m_manifestAddress + 8, entry);
    } catch (const std::exception&) {
        // The open goes on; whoever asks for the description gets the camera's answer.
        m_manifestError = std::current_exception();
        return;
    }
    m_entry = entry;
    // Only an entry that names a plausible file takes over its address; ABRM lives at 0.
    const bool fileFits = entry.fileSize > 0 && entry.fileSize <= kMaxDescriptionSize &&
                          entry.registerAddress + entry.fileSize > entry.registerAddress;
    // The size test refuses an empty file, one over 64 MiB and a range that wraps: address
    // 0xFFFFFFFFFFFFFFF0 with size 0x20 would end at 0x10, below its start.
    m_entryValid = m_manifestCount >= 1 && entry.registerAddress != 0 && fileFits;
}

// Matches the start address alone. A read that begins further inside the description goes to the
// camera as an ordinary register read.
bool CDevicePort::__IsDescriptionAddress(uint64_t address) const {
    return m_entryValid && address == m_entry.registerAddress;
}

void CDevicePort::ReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    if (address == REG_COLOR_CORRECT_PARAM) return __GetColorCorrectParam(pBuffer, piSize);
    if (__IsDescriptionAddress(address)) return __ReadXML(pBuffer, piSize);
    m_ctrlPort->ReadData(address, pBuffer, piSize);
}

// Hands out the handle of the block, not the matrix. The block is built on the first read and
// reused afterwards; if the camera read throws, nothing has been stored and the next caller tries
// again.
void CDevicePort::__GetColorCorrectParam(void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize < sizeof(HGLOBAL))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // One lock over read and build: two first readers must not build two blocks.
    std::lock_guard<std::mutex> guard(m_colorLock);
    HGLOBAL handle = m_colorManager.GetHandle();
    if (handle == nullptr) {
        COLOR_CORRECT_MATRIX matrix{};
        size_t size = sizeof(matrix);
        m_ctrlPort->ReadData(REG_COLOR_CORRECT_PARAM, matrix.data(), &size);
        handle = m_colorManager.GenerateColorCorrectParam(matrix);
    }
    std::memcpy(pBuffer, &handle, sizeof(handle));
}

void CDevicePort::__ReadXML(void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // Tested before the cache or the camera is touched, so a short buffer costs no transfer. The
    // description is delivered whole or not at all.
    if (*piSize < m_entry.fileSize) THROW_TL_EXCEPTION(GC_ERR_BUFFER_TOO_SMALL, "User's buffer is too small");
    const CDescriptionCache cache(m_entry.sha1);
    std::vector<uint8_t> bytes;
    // A miss covers an absent file, a wrong size and a wrong digest alike. The camera's bytes have
    // passed the digest check before they are stored.
    if (!cache.Load(m_entry.fileSize, bytes)) {
        bytes = __ReadDescriptionFromCamera();
        cache.Store(bytes);
    }
    // SetReturnParam reports a data type, which a port read has no way to return, so it ends in
    // this local.
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(pBuffer, piSize, &type, INFO_DATATYPE_BUFFER, bytes.data(), bytes.size());
}

// Reached only for a valid entry, which bounds the allocation to 64 MiB.
std::vector<uint8_t> CDevicePort::__ReadDescriptionFromCamera() {
    std::vector<uint8_t> bytes(m_entry.fileSize, 0);
    size_t size = bytes.size();
    m_ctrlPort->ReadData(m_entry.registerAddress, bytes.data(), &size);
    if (!CDescriptionCache::HasDigest(bytes, m_entry.sha1))
        THROW_TL_EXCEPTION(GC_ERR_IO, "The remote device's XML and its SHA1 do not match");
    return bytes;
}

void CDevicePort::WriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (m_accessMode == DEVICE_ACCESS_READONLY) {
        if (piSize != nullptr) *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "Can not write data to remote device because it is read only");
    }
    if (address != ABRM_USER_DEFINED_NAME) return m_ctrlPort->WriteData(address, pBuffer, piSize);
    // Runs before anything is sent, so a refused name leaves both the camera and the cached name
    // unchanged.
    __IsUserDefineNameValid(pBuffer, piSize);
    // Copied first because the write receives piSize by pointer and may change it; the cache
    // update needs the length the caller gave.
    size_t nameSize = *piSize;
    m_ctrlPort->WriteData(address, pBuffer, piSize);
    // Comes after the write, so a write that throws does not change the cached name.
    m_usb->ReUpdateCacheUserDefineName(static_cast<const char*>(pBuffer), &nameSize);
}

void CDevicePort::__IsUserDefineNameValid(const void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize == 0 || *piSize > kUserDefinedNameSize)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const auto* name = static_cast<const uint8_t*>(pBuffer);
    // Checks up to the first NUL or the given size, whichever comes first. A name that fills all
    // 64 bytes without a NUL is accepted, and bytes behind a NUL are not looked at.
    for (size_t i = 0; i < *piSize && name[i] != 0; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7E) {
            *piSize = 0;
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "the string of User Define Name should be all ASCII.");
        }
    }
}

namespace {

// Runs one port access per entry, each updating its entry's size; the count tells the entries done.
template <typename Access>
void ForEachStackEntry(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, Access&& access) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    // The count grows only after an access returns. If the third of five entries throws, the
    // caller gets that exception with the count at 2, and the last two entries are not tried.
    for (size_t i = 0; i < count; ++i) {
        access(pEntries[i]);
        ++*piNumEntries;
    }
}

}  // namespace

void CDevicePort::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    ForEachStackEntry(pEntries, piNumEntries, [this](PORT_REGISTER_STACK_ENTRY& entry) {
        ReadData(entry.Address, entry.pBuffer, &entry.Size);
    });
}

// On a read-only port the first entry is already refused, leaving the count at 0.
void CDevicePort::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    ForEachStackEntry(pEntries, piNumEntries, [this](PORT_REGISTER_STACK_ENTRY& entry) {
        WriteData(entry.Address, entry.pBuffer, &entry.Size);
    });
}

std::string CDevicePort::__BuildURL() const {
    // The shift drops the two low bits: 0x03 still means xml, while 0x04 gives 1 and so zip.
    // Address and size are written in hexadecimal without a prefix.
    const bool xml = (m_entry.fileTypeBits >> 2) == 0;
    return FormatString("Local:ZvU3VTL_Device_Version_%d_%d_%d.%s;%I64X;%I64X", m_entry.fileVersionMajor,
                        m_entry.fileVersionMinor, m_entry.fileVersionSubminor, xml ? "xml" : "zip",
                        m_entry.registerAddress, m_entry.fileSize);
}

void CDevicePort::GetURL(char* pURL, size_t* piSize) {
    const Helper::URL_REPLY_RULES rules{0, GC_ERR_ERROR, GC_ERR_BUFFER_TOO_SMALL, "TL Error: not enough buffer to store URL"};
    Helper::ReplyURL(ZV_FUNCTION_NAME, [this] { return __BuildURL(); }, rules, pURL, piSize);
}

void CDevicePort::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // A manifest read that failed during the open surfaces here, and again on each later query,
    // including those through GetPortURLInfo.
    if (m_manifestError) std::rethrow_exception(m_manifestError);
    // Only entry 0 is ever served, and only when it names a file.
    *piNumURLs = m_entryValid ? 1 : 0;
}

void CDevicePort::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    uint32_t count = 0;
    // Asked before the index is judged, so a stored manifest error takes precedence over a bad
    // index. With a count of 0 even index 0 is out of range.
    GetNumPortURLs(&count);
    if (iURLIndex >= count) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_INDEX, "URL Index %ld is out of range", iURLIndex);
    }
    switch (iInfoCmd) {
        case URL_INFO_URL: {
            char url[kMaxURLReply] = {};
            size_t size = sizeof(url);
            GetURL(url, &size);
            return Helper::SetReturnParam(pBuffer, piSize, piType, std::string(url));
        }
        // The version fields are one or two bytes wide in the entry and are widened to int32_t for
        // the reply.
        case URL_INFO_SCHEMA_VER_MAJOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{m_entry.schemaVersionMajor});
        case URL_INFO_SCHEMA_VER_MINOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{m_entry.schemaVersionMinor});
        case URL_INFO_FILE_VER_MAJOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{m_entry.fileVersionMajor});
        case URL_INFO_FILE_VER_MINOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{m_entry.fileVersionMinor});
        case URL_INFO_FILE_VER_SUBMINOR:
            return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{m_entry.fileVersionSubminor});
        // The digest goes out as its 20 raw bytes, not as hexadecimal text.
        case URL_INFO_FILE_SHA1_HASH:
            return Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BUFFER, m_entry.sha1,
                                          sizeof(m_entry.sha1));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is not implemented", iInfoCmd);
    }
}

void CDevicePort::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // The ID comes from the parent device, so that port and device answer with the same one.
    if (iInfoCmd == PORT_INFO_ID) return m_parent->GetPortInfo(PORT_INFO_ID, piType, pBuffer, piSize);
    ReplyPortInfo({std::string(), "Device", "Device", ZV_FUNCTION_NAME}, iInfoCmd, piType, pBuffer, piSize);
}

// This port offers no events: both calls throw, and the caller's event handle is left unwritten.
void CDevicePort::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

void CDevicePort::Unregister(EVENT_TYPE iEventID) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

}  // namespace Client
}  // namespace GenICam
