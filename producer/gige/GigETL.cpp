/*
 * Runs the system module: it lists network adapters as interface records, opens interfaces on
 * them, answers information queries and mirrors identity and selection into the register map.
 * Clients reach the list through direct calls or through register writes, which __RegisterHook
 * turns into the same operations. m_records holds the last list that differed, m_openInterfaces
 * the interfaces still open, which the destructor deletes. Locks are taken in the order register
 * map, m_recordLock, m_openLock; new code has to keep to it to avoid a deadlock.
 */
#include "GigETL.h"

#include <algorithm>

#include "Descriptions.h"
#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "InstanceFactory.h"
#include "Interface.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

// Where the hook and the fill functions meet the map. Writes to the update and selector addresses
// trigger work; the interface registers from 0x081C on describe only the selected record.
enum : uint64_t {
    REG_TL_ID = 0x0000,
    REG_TL_PATH = 0x0100,
    REG_TL_DISPLAY_NAME = 0x0500,
    REG_TL_MODEL_NAME = 0x0600,
    REG_TL_VERSION = 0x0640,
    REG_TL_TYPE = 0x0660,
    REG_TL_VENDOR_NAME = 0x06A0,
    REG_GENTL_VERSION_MAJOR = 0x06E0,
    REG_INTERFACE_UPDATE_LIST = 0x0800,
    REG_INTERFACE_COUNT = 0x0804,
    REG_INTERFACE_SELECTOR = 0x0808,
    REG_INTERFACE_ID = 0x081C,
    REG_INTERFACE_MAC = 0x101C,
    REG_INTERFACE_IP = 0x1024,
    REG_INTERFACE_MASK = 0x1028,
    REG_INTERFACE_GATEWAY = 0x102C,
    REG_INTERFACE_DESCRIPTION = 0x1030,
};

// GenTL 1.3, SFNC 1.0.0, GigE Vision 1.2.
const uint32_t kVersions[] = {1, 3, 1, 0, 0, 1, 2};

// The reply needs a value of fixed width, while the size of a C++ bool is up to the compiler; so
// the flag is stored as a bool8_t of 0 or 1 and its bytes are handed on.
void ReplyBool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t flag = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &flag, sizeof(flag));
}

// The factory's own destroy function is the deleter, so the adapter list ends where it was made,
// whoever drops the last reference.
std::shared_ptr<INICAdapter> FactoryAdapters() {
    return std::shared_ptr<INICAdapter>(CInstanceFactory::CreateNICAdapter(), CInstanceFactory::DestroyNICAdapter);
}

}  // namespace

// The declared registers come first because the steps after them fill those registers. No adapters
// are read yet: the selector write meets an empty list and blanks the interface registers, and the
// first UpdateInterfaceList brings in records.
CTL::CTL(const NIC_ADAPTER_SOURCE& adapters) : CLocalModule(XML_SYSTEM), m_adapters((adapters ? adapters : FactoryAdapters)()) {
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_SYSTEM), __RegisterHook, this);
    __AddTLInfoToRegMap();
    _RegisterMap().WriteReg(REG_INTERFACE_SELECTOR, 0);
    _FinishRegisters();
}

CTL::~CTL() {
    // Has to be recursive: each deleted interface calls back to take itself off the list, and
    // RemoveInterface locks this mutex again on the same thread. The loop ends only because every
    // delete shortens the list.
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    // Each interface takes itself off the list first thing in its destructor.
    while (!m_openInterfaces.empty()) delete m_openInterfaces.back();
}

void CTL::__AddTLInfoToRegMap() {
    CRegisterMap& map = _RegisterMap();
    SetTextRegister(map, REG_TL_ID, 64, GetTLID());
    SetTextRegister(map, REG_TL_PATH, 256, GetTLPathName());
    SetTextRegister(map, REG_TL_VENDOR_NAME, 32, GetTLVendorName());
    SetTextRegister(map, REG_TL_MODEL_NAME, 64, GetTLModelName());
    SetTextRegister(map, REG_TL_VERSION, 32, GetTLVersion());
    // The type text has no node of its own in the description.
    map.AddRegBlock(REG_TL_TYPE, RO, nullptr, 64, false, nullptr, nullptr, nullptr);
    SetTextRegister(map, REG_TL_TYPE, 64, GetTLType());
    SetTextRegister(map, REG_TL_DISPLAY_NAME, 128, GetTLDisplayName());
    // The numbers follow each other 4 bytes apart: index 5, the GigE Vision major number, goes to
    // 0x06E0 + 20 = 0x06F4.
    for (size_t i = 0; i < std::size(kVersions); ++i) map.SetRegValue(REG_GENTL_VERSION_MAJOR + 4 * i, kVersions[i]);
}

// Static, so the module arrives as the context pointer given to AddDeclaredRegisters. For an
// update the written value is ignored; for the selector it is the record index. Other addresses
// need no action.
void CTL::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CTL* self = static_cast<CTL*>(context);
    if (address == REG_INTERFACE_UPDATE_LIST) self->UpdateInterfaceList(nullptr, 0);
    if (address == REG_INTERFACE_SELECTOR) self->__SetIFInfoToRegMap(*pValue);
}

// Runs under the register map's write lock.
void CTL::__SetIFInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    CRegisterMap& map = _RegisterMap();
    // Without records any index is accepted and blanks are shown. That lets the constructor, and
    // an update that finds no adapters left, write selector 0 without an error.
    if (m_records.empty()) {
        SetTextRegister(map, REG_INTERFACE_ID, 64, "");
        SetTextRegister(map, REG_INTERFACE_DESCRIPTION, 128, "");
        map.SetRegValue64(REG_INTERFACE_MAC, 0, true);
        map.SetRegValue(REG_INTERFACE_IP, 0);
        map.SetRegValue(REG_INTERFACE_MASK, 0);
        map.SetRegValue(REG_INTERFACE_GATEWAY, 0);
        return;
    }
    // The empty case has returned above, so size() - 1 cannot wrap around. With two records, 0 and
    // 1 pass and 2 throws, before any register is changed.
    if (index > m_records.size() - 1) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Interface Index is Invalid");
    const CInterfaceInfo& record = *m_records[index];
    SetTextRegister(map, REG_INTERFACE_ID, 64, record.GetID());
    SetTextRegister(map, REG_INTERFACE_DESCRIPTION, 128, record.GetDescription());
    map.SetRegValue64(REG_INTERFACE_MAC, record.GetMACValue(), true);
    map.SetRegValue(REG_INTERFACE_IP, record.GetIntIP(0));
    map.SetRegValue(REG_INTERFACE_MASK, record.GetIntSubnetMask(0));
    map.SetRegValue(REG_INTERFACE_GATEWAY, record.GetIntGateway(0));
}

void CTL::UpdateInterfaceList(bool8_t* pbChanged, uint64_t /*iTimeout: the adapter list answers at once*/) {
    // The adapters are read and the new records built before any lock is taken here, so a direct
    // call does not hold up other users of the list meanwhile.
    std::vector<NICAdapterRecord> adapters;
    m_adapters->GetInterfaceList(adapters);
    std::vector<std::shared_ptr<CInterfaceInfo>> fresh;
    for (const NICAdapterRecord& adapter : adapters) fresh.push_back(std::make_shared<CInterfaceInfo>(adapter));

    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    // Changed means another number of adapters or a new record equal to no old one. Order does not
    // count: going from A, B to B, A reports no change, and the old list with its indexes stays in
    // place.
    bool changed = fresh.size() != m_records.size();
    for (const auto& entry : fresh)
        changed = changed || std::none_of(m_records.begin(), m_records.end(),
                                          [&](const std::shared_ptr<CInterfaceInfo>& old) { return *old == *entry; });
    if (changed) {
        m_records = fresh;
        _RegisterMap().SetRegValue(REG_INTERFACE_COUNT, static_cast<uint32_t>(m_records.size()));
        {
            std::lock_guard<std::recursive_mutex> openLock(m_openLock);
            // An open interface survives the update. If its MAC is in the new list it takes over
            // that record, for example with a new IP address; if its adapter is gone it keeps the
            // information it had.
            for (CInterface* pInterface : m_openInterfaces)
                for (const auto& entry : m_records)
                    if (pInterface->GetInterfaceInfo().IsSameMAC(*entry)) pInterface->SetInterfaceInfo(*entry);
        }
        // The old selection may lie past the end, such as index 2 after three adapters have become
        // one. Writing 0 also runs the hook, which shows the new first record and locks
        // m_recordLock a second time on this thread.
        _RegisterMap().WriteReg(REG_INTERFACE_SELECTOR, 0);
    }
    // Null is allowed, and the register hook passes it.
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

void CTL::GetNumInterfaces(uint32_t* piNumIfaces) {
    if (piNumIfaces == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    *piNumIfaces = static_cast<uint32_t>(m_records.size());
}

// An index holds only until an update replaces the list; the ID is returned as a copy, so it
// outlives the lock.
std::string CTL::GetInterfacesID(uint32_t iIndex) {
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    if (iIndex >= m_records.size())
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Interface Index %ld is out of range", iIndex);
    return m_records[iIndex]->GetID();
}

// The caller must hold m_recordLock. An unknown ID throws, so the result is never null. It is a
// copy: an interface opened on it is not touched when the list is replaced, and learns of changes
// through SetInterfaceInfo.
std::shared_ptr<CInterfaceInfo> CTL::__FindRecord(const char* sIfaceID) {
    for (const auto& entry : m_records)
        if (entry->IsSameID(sIfaceID)) return std::make_shared<CInterfaceInfo>(*entry);
    THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid interface ID %s", sIfaceID);
}

void CTL::OpenInterface(const char* sIfaceID, IF_HANDLE* phIface) {
    if (sIfaceID == nullptr || phIface == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    const std::shared_ptr<CInterfaceInfo> record = __FindRecord(sIfaceID);
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    // An interface can be open once at a time; it must be closed, and so off this list, before the
    // same ID opens again.
    for (CInterface* pInterface : m_openInterfaces)
        if (pInterface->IsSameID(sIfaceID)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Interface already open");
    // Owned here until the list holds it: if push_back throws, the interface is deleted, and
    // RemoveInterface accepts that it was not listed. After release the list and the handle refer
    // to it.
    std::unique_ptr<CInterface> pInterface(new CInterface(record, this));
    m_openInterfaces.push_back(pInterface.get());
    *phIface = pInterface.release()->ToHandle();
}

// Only takes the pointer off the list and deletes nothing, since the interface calls it while
// being destroyed.
void CTL::RemoveInterface(CInterface* pInterface) {
    std::lock_guard<std::recursive_mutex> openLock(m_openLock);
    const auto found = std::find(m_openInterfaces.begin(), m_openInterfaces.end(), pInterface);
    if (found != m_openInterfaces.end()) m_openInterfaces.erase(found);
}

void CTL::GetInterfaceInfo(const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize) {
    if (sIfaceID == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> recordLock(m_recordLock);
    // Answers for any listed adapter, open or not. The temporary copy lives until the end of this
    // statement, long enough for the reply.
    __FindRecord(sIfaceID)->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CTL::GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetTLInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CTL::GetTLInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // The texts are fetched anew for each query, not read back from the registers filled at
    // construction. ID and name give the same answer.
    switch (iInfoCmd) {
        case TL_INFO_ID:
        case TL_INFO_NAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLID());
        case TL_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
        case TL_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLModelName());
        case TL_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVersion());
        case TL_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case TL_INFO_PATHNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLPathName());
        case TL_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLDisplayName());
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

void CTL::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    switch (iInfoCmd) {
        case PORT_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLID());
        case PORT_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVendorName());
        // A fixed phrase for the port, unlike TL_INFO_MODEL, which replies the model name from the
        // string resources.
        case PORT_INFO_MODEL:
            return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("the model of the TLSystem Module"));
        case PORT_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case PORT_INFO_MODULE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("TLSystem"));
        case PORT_INFO_LITTLE_ENDIAN: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_BIG_ENDIAN: return ReplyBool(pBuffer, piSize, piType, false);
        // The four access answers are constant and belong together: the port is readable and
        // writable, hence neither unavailable nor unimplemented.
        case PORT_INFO_ACCESS_READ: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_WRITE: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_NA: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_NI: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLVersion());
        case PORT_INFO_PORTNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("TLPort"));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %d is not implemented", iInfoCmd);
    }
}

// The system module offers no events: every ID throws, and the handle is left unwritten.
void CTL::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

void CTL::Unregister(EVENT_TYPE iEventID) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

}  // namespace Client
}  // namespace GenICam
