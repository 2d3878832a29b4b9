/*
 * Keeps two lists, the interface records last found and the interface modules now open, and shows
 * the first through registers. An update asks the transport for fresh records and, if they differ,
 * replaces the list, passes the records to the open interfaces and rewrites the selector, whose
 * hook then shows the first record. The same update can be started by a call or by a register
 * write. Opening works on a copy of a listed record, and the new module stays in the open list
 * until RemoveInterface takes it out.
 */
#include "TL.h"

#include <algorithm>

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "TLInfo.h"

namespace GenICam {
namespace Client {

CTL::CTL(std::unique_ptr<ISystemTransport> transport) : CLocalModule(XML_SYSTEM), m_transport(std::move(transport)) {
    // The registers have to exist before the transport can fill them, and m_transport has to be
    // set before a hook can run, since the hook asks it for the addresses.
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_SYSTEM), __RegisterHook, this);
    m_transport->AddInformationRegisters(_RegisterMap());
    m_transport->ShowCount(_RegisterMap(), 0);
    // The list is still empty, so the selector hook shows the "none listed" state.
    _RegisterMap().WriteReg(m_transport->SelectorRegister(), 0);
    _FinishRegisters();
}

// Deletes the interfaces still open, newest first. The open-interface lock is re-entrant, so an
// interface can call RemoveInterface on this thread while the loop holds it.
CTL::~CTL() {
    {
        std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
        // Each interface unlinks itself through RemoveInterface while it is deleted.
        while (!m_openInterfaces.empty()) {
            IInterfaceModule* pInterface = m_openInterfaces.back();
            delete pInterface;
            // Does nothing if the interface has already unlinked itself; otherwise it makes sure
            // the list shrinks and the loop ends.
            RemoveInterface(pInterface);
        }
    }
    // Taken only after the open-interface lock is released, as the list lock comes before it in
    // the lock order.
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    m_interfaceList.clear();
}

void CTL::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CTL* self = static_cast<CTL*>(context);
    if (address == self->m_transport->UpdateListRegister()) {
        // The command register clears itself, so whatever value was written starts an update. The
        // raw store keeps this hook from running again.
        self->_RegisterMap().SetRegValue(address, 0);
        bool8_t changed = 0;
        self->UpdateInterfaceList(&changed, 0);
    } else if (address == self->m_transport->SelectorRegister()) {
        self->__SetIFInfoToRegMap(*pValue);
    }
}

void CTL::UpdateInterfaceList(bool8_t* pbChanged, uint64_t /*iTimeout: the lists answer at once*/) {
    // Built before this method takes its locks, so a direct call does not hold up readers of the
    // list meanwhile. From the hook, the write lock is already held.
    const INTERFACE_RECORDS fresh = m_transport->BuildInterfaceList();

    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    // Equal sizes are not enough: going from A, B to A, C keeps the size, but C is not found among
    // the old records. A mere change of order does not count, and the old list with its indexes
    // stays.
    bool changed = fresh.size() != m_interfaceList.size();
    for (const auto& entry : fresh) {
        changed = changed || std::none_of(m_interfaceList.begin(), m_interfaceList.end(),
                                          [&](const std::shared_ptr<IInterfaceRecord>& old) {
                                              return old->IsSameRecord(*entry);
                                          });
    }
    if (changed) {
        m_interfaceList = fresh;
        m_transport->ShowCount(_RegisterMap(), m_interfaceList.size());
        {
            std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
            // Every open interface is handed every record; no matching is done here, so
            // SetInterfaceInfo also gets the records of other interfaces.
            for (IInterfaceModule* pInterface : m_openInterfaces)
                for (const auto& entry : m_interfaceList) pInterface->SetInterfaceInfo(*entry);
        }
        // Has to follow the new list: the hook reads m_interfaceList, taking the list lock again
        // on this thread, and replaces the registers that still describe the old selection.
        _RegisterMap().WriteReg(m_transport->SelectorRegister(), 0);
    }
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

// Runs under the register map's write lock.
void CTL::__SetIFInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    // With nothing listed, any index is accepted. This return also keeps size() - 1 below from
    // wrapping around at zero.
    if (m_interfaceList.empty()) return m_transport->ShowSelected(_RegisterMap(), nullptr);
    // With two records, index 1 is the last one allowed. The throw leaves the hook, so the map
    // puts the selector's previous value back.
    if (index > m_interfaceList.size() - 1) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Interface Index is Invalid");
    m_transport->ShowSelected(_RegisterMap(), m_interfaceList[index].get());
}

// Counts the records of the last update; it does not look for interfaces itself.
void CTL::GetNumInterfaces(uint32_t* piNumIfaces) {
    if (piNumIfaces == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    *piNumIfaces = static_cast<uint32_t>(m_interfaceList.size());
}

std::string CTL::GetInterfacesID(uint32_t iIndex) {
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    if (iIndex >= m_interfaceList.size())
        THROW_TL_EXCEPTION(m_transport->IndexErrorCode(), "Interface Index %ld is out of range", iIndex);
    return m_interfaceList[iIndex]->GetID();
}

// The caller holds the list lock. An unknown ID throws instead of giving null, so callers use the
// result without a check.
std::shared_ptr<IInterfaceRecord> CTL::__FindInterfaceInfo(const char* sIfaceID) {
    for (const auto& entry : m_interfaceList)
        if (entry->IsSameID(sIfaceID)) return entry;
    THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid interface ID %s", sIfaceID);
}

void CTL::OpenInterface(const char* sIfaceID, IF_HANDLE* phIface) {
    if (sIfaceID == nullptr || phIface == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    // The module gets its own copy, so it does not share a record with the list, which an update
    // may replace.
    const std::shared_ptr<IInterfaceRecord> record = __FindInterfaceInfo(sIfaceID)->Copy();
    std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
    // The check and the push_back below share one hold of the lock, so two threads cannot both
    // open the same ID.
    for (IInterfaceModule* pInterface : m_openInterfaces)
        if (pInterface->IsSameID(sIfaceID)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Interface already open");
    // The unique_ptr deletes the module if push_back throws. After release() the list holds a
    // plain pointer, and the module lives until it is closed or this system is destroyed.
    std::unique_ptr<IInterfaceModule> pInterface(m_transport->CreateInterface(record, *this));
    m_openInterfaces.push_back(pInterface.get());
    *phIface = pInterface.release()->ToHandle();
}

// Only unlinks, never deletes; a pointer that is not in the list changes nothing.
void CTL::RemoveInterface(IInterfaceModule* pInterface) {
    std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
    m_openInterfaces.erase(std::remove(m_openInterfaces.begin(), m_openInterfaces.end(), pInterface),
                           m_openInterfaces.end());
}

void CTL::GetInterfaceInfo(const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize) {
    if (sIfaceID == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // Held until GetInfo returns, so the list cannot be replaced while the record answers.
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    __FindInterfaceInfo(sIfaceID)->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CTL::GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    m_transport->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CTL::GetTLInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    switch (iInfoCmd) {
        case TL_INFO_ID:
        case TL_INFO_NAME: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLID());
        case TL_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetVendorName());
        case TL_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetModelName());
        case TL_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLFileVersion());
        case TL_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLType());
        case TL_INFO_PATHNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLPathName());
        case TL_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetDisplayName());
        case TL_INFO_CHAR_ENCODING:
            return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetCharEncoding());
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

void CTL::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // The transport is asked for all its texts whichever command came in. They fill PORT_INFO by
    // position, so their order has to match its fields.
    const auto text = [&](PORT_INFO_CMD command) { return m_transport->PortText(command); };
    const PORT_INFO info{text(PORT_INFO_ID), text(PORT_INFO_VENDOR), text(PORT_INFO_MODEL), text(PORT_INFO_TLTYPE),
                         "TLSystem",         text(PORT_INFO_VERSION), "TLPort"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %d is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

// No event is taken on here, and phEvent is left unwritten.
void CTL::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

void CTL::Unregister(EVENT_TYPE iEventID) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

}  // namespace Client
}  // namespace GenICam
