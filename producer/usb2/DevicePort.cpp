/*
 * Serves register access and description queries for one camera, passing reads and writes on to
 * the adapter device. A single access is checked against the 32-bit address space and run inside
 * WholeOrNothing, which zeroes the caller's size on failure and decides which error leaves. The
 * stacked calls repeat the single ones entry by entry and stop at the first exception. URL and
 * version queries are answered from constants and the description size taken at construction.
 */
#include "DevicePort.h"

#include "Device.h"
#include "Errors/ErrorPolicy.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

namespace {

constexpr size_t kMaxURLReply = 512;
constexpr uint64_t kAddressSpace = 0x100000000ull;  // the base library takes 32-bit addresses
const int32_t kURLVersions[] = {1, 1, 1, 0, 2};     // schema major, minor; file major, minor, subminor

// An access that would pass 4 GiB is refused rather than cut to another register.
uint32_t Checked32(uint64_t address, size_t size) {
    // The second test subtracts instead of adding, so a huge size cannot wrap past it. At
    // 0xFFFFFFFC four bytes remain: size 4 passes and size 5 is refused.
    if (address >= kAddressSpace || size > kAddressSpace - address)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "Address 0x%I64X with size %I64u is beyond the camera's 4 GiB",
                           address, static_cast<uint64_t>(size));
    return static_cast<uint32_t>(address);
}

// The camera's own status codes (0x8003 for an invalid address) have the top bit of 16 set; the
// base library's are small numbers.
bool IsCameraStatus(int32_t status) { return status >= 0x8000 && status <= 0xFFFF; }

// The base library moves a parameter whole or not at all: a failed access did no bytes. A camera's
// refusal keeps the camera's number, as the other producers pass it on.
template <typename Access>
void WholeOrNothing(size_t* piSize, Access&& access) {
    // Checks placed inside the access, such as the address range and the read-only refusal, also
    // pass through here and leave the size at 0. Null pointers have to be refused before the call,
    // since the handlers write through piSize.
    try {
        access();
    } catch (const VirtualFG::VFGExceptionVendorError& error) {
        *piSize = 0;
        // Status 0x8003 (32771) lies in 0x8000 to 0xFFFF and becomes the thrown error code itself;
        // a small or negative status leaves as the adapter's own exception.
        if (IsCameraStatus(error.Status())) THROW_TL_EXCEPTION(error.Status(), "%s", error.what());
        throw;
    } catch (...) {
        *piSize = 0;
        throw;
    }
}

}  // namespace

// The description size is read from the adapter here and kept, so the device must have its adapter
// before it creates the port. The device pointer is not owned and must stay valid as long as the
// port is used.
CDevicePort::CDevicePort(CDevice* device, uint32_t accessFlags)
    : m_device(device), m_xmlSize(device->Adapter().GetXMLSize()), m_accessFlags(accessFlags) {}

void CDevicePort::ReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    WholeOrNothing(piSize, [&] {
        // The adapter takes a 32-bit size, hence the local copy; the caller's size is updated only
        // after the read has succeeded.
        uint32_t size = static_cast<uint32_t>(*piSize);
        m_device->Adapter().ReadParam(Checked32(address, *piSize), pBuffer, &size);
        *piSize = size;
    });
}

void CDevicePort::WriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    WholeOrNothing(piSize, [&] {
        if (m_accessFlags == DEVICE_ACCESS_READONLY)
            THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "Access Denied,because the current OpenFlag is READONLY!");
        // The count the adapter leaves here is not copied back: after a successful write *piSize
        // still holds the requested size.
        uint32_t size = static_cast<uint32_t>(*piSize);
        m_device->Adapter().WriteParam(Checked32(address, *piSize), pBuffer, &size);
    });
}

// Entry by entry; the count tells how many were done when one fails.
template <typename Access>
void Stacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, Access&& access) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        throw CTLException("GenICam::Client::CDevicePort::DataStacked", __LINE__, GC_ERR_INVALID_PARAMETER,
                           "Invalid parameter.");
    }
    // The caller's count is saved because the same variable then serves as the progress counter.
    // If the second of three entries fails, it ends at 1, the second entry's Size is 0 when its
    // pointers were valid, and the third is untouched.
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        access(pEntries[i]);
        ++*piNumEntries;
    }
}

void CDevicePort::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    Stacked(pEntries, piNumEntries,
            [this](PORT_REGISTER_STACK_ENTRY& entry) { ReadData(entry.Address, entry.pBuffer, &entry.Size); });
}

void CDevicePort::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    Stacked(pEntries, piNumEntries,
            [this](PORT_REGISTER_STACK_ENTRY& entry) { WriteData(entry.Address, entry.pBuffer, &entry.Size); });
}

// Address and size are written in hexadecimal without a prefix: a description of 4096 bytes at
// 0x20000 gives "Local:RkDEV.xml;20000;1000".
std::string CDevicePort::__URL() const { return FormatString("Local:RkDEV.xml;%x;%x", WN_DESCRIPTION_ADDRESS, m_xmlSize); }

void CDevicePort::GetURL(char* pURL, size_t* piSize) {
    const Helper::URL_REPLY_RULES rules{kMaxURLReply, GC_ERR_ERROR, GC_ERR_INVALID_PARAMETER, ErrorPolicy().bufferTooSmallText};
    Helper::ReplyURL(ZV_FUNCTION_NAME, [this] { return __URL(); }, rules, pURL, piSize);
}

void CDevicePort::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "ui32NumURLs Invalid Parameter.");
    *piNumURLs = 1;
}

void CDevicePort::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    // Index 0 is the single valid one, matching the count of 1 from GetNumPortURLs.
    if (iURLIndex != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "URL Index %ld is out of range", iURLIndex);
    if (iInfoCmd == URL_INFO_URL) return Helper::SetReturnParam(pBuffer, piSize, piType, __URL());
    // The range test guards the table index, and the table follows the order of the commands:
    // URL_INFO_FILE_VER_SUBMINOR is four past the schema major and reads the last entry, 2.
    if (iInfoCmd >= URL_INFO_SCHEMA_VER_MAJOR && iInfoCmd <= URL_INFO_FILE_VER_SUBMINOR)
        return Helper::SetReturnParam(pBuffer, piSize, piType, kURLVersions[iInfoCmd - URL_INFO_SCHEMA_VER_MAJOR]);
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %d is not implemented", iInfoCmd);
}

void CDevicePort::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const PORT_INFO info{m_device->GetDeviceInfo()->GetID(), GetTLVendorName(), "the model of TLDevciePort Module",
                         GetTLType(), "Device", GetTLVersion(), "Device"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %d is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

// phEvent is not written, whatever the event type.
void CDevicePort::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

void CDevicePort::Unregister(EVENT_TYPE iEventID) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

}  // namespace Client
}  // namespace GenICam
