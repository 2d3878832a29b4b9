#include "TL.h"

#include <algorithm>
#include <vector>

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "TLInfo.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    REG_TL_ID = 0x0,
    REG_TL_PATH = 0x100,
    REG_TL_DISPLAY_NAME = 0x500,
    REG_TL_MODEL_NAME = 0x600,
    REG_TL_VERSION = 0x640,
    REG_TL_VENDOR_NAME = 0x6A0,
    REG_GENTL_VERSION_MAJOR = 0x6E0,
    REG_GENTL_VERSION_MINOR = 0x6E4,
    REG_SFNC_VERSION_MAJOR = 0x6E8,
    REG_SFNC_VERSION_MINOR = 0x6EC,
    REG_SFNC_VERSION_SUBMINOR = 0x6F0,
    REG_INTERFACE_UPDATE_LIST = 0x800,
    REG_INTERFACE_SELECTOR = 0x804,
    REG_INTERFACE_SELECTOR_MAX = 0x808,
    REG_INTERFACE_ID = 0x810,
};

constexpr size_t kInterfaceIDSize = 256;

void ReplyBool(void* pBuffer, size_t* piSize, INFO_DATATYPE* piType, bool value) {
    const bool8_t flag = value ? 1 : 0;
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_BOOL8, &flag, sizeof(flag));
}

}  // namespace

CTL::CTL() : CLocalModule(XML_SYSTEM) {
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_SYSTEM), __RegisterHook, this);
    __AddInformationRegisters();
    _RegisterMap().SetRegValue(REG_INTERFACE_SELECTOR_MAX, 0xFFFFFFFFu);
    _FinishRegisters();
}

CTL::~CTL() {
    {
        std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
        // Each interface unlinks itself through RemoveInterface while it is deleted.
        while (!m_openInterfaces.empty()) {
            IInterfaceModule* pInterface = m_openInterfaces.back();
            delete pInterface;
            RemoveInterface(pInterface);
        }
    }
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    m_interfaceList.clear();
}

void CTL::__AddInformationRegisters() {
    __SetTextRegister(REG_TL_ID, 64, CTLInfo::GetTLID());
    __SetTextRegister(REG_TL_PATH, 256, CTLInfo::GetTLPathName());
    __SetTextRegister(REG_TL_VENDOR_NAME, 64, CTLInfo::GetVendorName());
    __SetTextRegister(REG_TL_MODEL_NAME, 64, CTLInfo::GetModelName());
    __SetTextRegister(REG_TL_VERSION, 32, CTLInfo::GetTLFileVersion());
    __SetTextRegister(REG_TL_DISPLAY_NAME, 128, CTLInfo::GetDisplayName());
    CRegisterMap& map = _RegisterMap();
    map.SetRegValue(REG_GENTL_VERSION_MAJOR, 1);
    map.SetRegValue(REG_GENTL_VERSION_MINOR, 4);
    map.SetRegValue(REG_SFNC_VERSION_MAJOR, 1);
    map.SetRegValue(REG_SFNC_VERSION_MINOR, 0);
    map.SetRegValue(REG_SFNC_VERSION_SUBMINOR, 0);
}

void CTL::__SetTextRegister(uint64_t address, size_t size, const std::string& text) {
    std::vector<uint32_t> field(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), size, text, size);
    _RegisterMap().SetRegValues(address, field.data(), size);
}

void CTL::__RegisterHook(uint64_t address, uint32_t* pValue, void* context) {
    CTL* self = static_cast<CTL*>(context);
    if (address == REG_INTERFACE_UPDATE_LIST) {
        self->_RegisterMap().SetRegValue(REG_INTERFACE_UPDATE_LIST, 0);
        bool8_t changed = 0;
        self->UpdateInterfaceList(&changed, 0);
    } else if (address == REG_INTERFACE_SELECTOR) {
        self->__SetIFInfoToRegMap(*pValue);
    }
}

std::vector<std::shared_ptr<CInterfaceInfo>> CTL::_DoBuildInterfaceList() {
    // One interface that lists every USB3 Vision device of the computer.
    IF_INFO_RECORD record;
    record.id = "VirtualKey";
    record.displayName = "USB3 Vision interface";
    record.path = "...";
    return {std::make_shared<CInterfaceInfo>(record)};
}

void CTL::UpdateInterfaceList(bool8_t* pbChanged, uint64_t /*iTimeout: the list is built at once*/) {
    const std::vector<std::shared_ptr<CInterfaceInfo>> fresh = _DoBuildInterfaceList();

    const auto writeLock = _RegisterMap().LockWrites();
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    bool changed = fresh.size() != m_interfaceList.size();
    for (const auto& entry : fresh) {
        changed = changed || std::none_of(m_interfaceList.begin(), m_interfaceList.end(),
                                          [&](const std::shared_ptr<CInterfaceInfo>& old) { return *old == *entry; });
    }
    if (changed) {
        m_interfaceList = fresh;
        _RegisterMap().SetRegValue(REG_INTERFACE_SELECTOR_MAX, static_cast<uint32_t>(m_interfaceList.size() - 1));
        {
            std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
            for (IInterfaceModule* pInterface : m_openInterfaces)
                for (const auto& entry : m_interfaceList)
                    if (pInterface->IsSameID(entry->GetRecord().id)) pInterface->SetInterfaceInfo(*entry);
        }
        _RegisterMap().WriteReg(REG_INTERFACE_SELECTOR, 0);
    }
    if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
}

void CTL::__SetIFInfoToRegMap(uint32_t index) {
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    std::vector<uint32_t> field(kInterfaceIDSize / 4, 0);
    if (!m_interfaceList.empty()) {
        if (index > m_interfaceList.size() - 1)
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Interface Index is Invalid");
        Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), kInterfaceIDSize,
                                m_interfaceList[index]->GetRecord().id, kInterfaceIDSize);
    }
    _RegisterMap().SetRegValues(REG_INTERFACE_ID, field.data(), kInterfaceIDSize);
}

void CTL::GetNumInterfaces(uint32_t* piNumIfaces) {
    if (piNumIfaces == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    *piNumIfaces = static_cast<uint32_t>(m_interfaceList.size());
}

std::string CTL::GetInterfacesID(uint32_t iIndex) {
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    if (iIndex >= m_interfaceList.size())
        THROW_TL_EXCEPTION(GC_ERR_INVALID_INDEX, "Interface Index %ld is out of range", iIndex);
    return m_interfaceList[iIndex]->GetRecord().id;
}

std::shared_ptr<CInterfaceInfo> CTL::__FindInterfaceInfo(const char* sIfaceID) {
    for (const auto& entry : m_interfaceList)
        if (entry->IsSameID(sIfaceID)) return entry;
    THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "Invalid interface ID %s", sIfaceID);
}

void CTL::OpenInterface(const char* sIfaceID, IF_HANDLE* phIface) {
    if (sIfaceID == nullptr || phIface == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    const auto info = std::make_shared<CInterfaceInfo>(*__FindInterfaceInfo(sIfaceID));
    std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
    for (IInterfaceModule* pInterface : m_openInterfaces)
        if (pInterface->IsSameID(sIfaceID)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Interface already open");
    std::unique_ptr<IInterfaceModule> pInterface(__CreateInterface(info));
    m_openInterfaces.push_back(pInterface.get());
    *phIface = pInterface.release()->ToHandle();
}

IInterfaceModule* CTL::__CreateInterface(const std::shared_ptr<CInterfaceInfo>& info) {
    return _DoCreateInterface(info);
}

IInterfaceModule* CTL::_DoCreateInterface(const std::shared_ptr<CInterfaceInfo>& /*info*/) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Interface module not available");
}

void CTL::RemoveInterface(IInterfaceModule* pInterface) {
    std::lock_guard<std::recursive_mutex> openLock(m_openListLock);
    m_openInterfaces.erase(std::remove(m_openInterfaces.begin(), m_openInterfaces.end(), pInterface),
                           m_openInterfaces.end());
}

void CTL::GetInterfaceInfo(const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize) {
    if (sIfaceID == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> listLock(m_interfaceListLock);
    __FindInterfaceInfo(sIfaceID)->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CTL::GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetTLInfo(iInfoCmd, piType, pBuffer, piSize);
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
    switch (iInfoCmd) {
        case PORT_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLID());
        case PORT_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetVendorName());
        case PORT_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetModelName());
        case PORT_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLType());
        case PORT_INFO_MODULE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("TLSystem"));
        case PORT_INFO_LITTLE_ENDIAN: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_BIG_ENDIAN: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_READ: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_WRITE: return ReplyBool(pBuffer, piSize, piType, true);
        case PORT_INFO_ACCESS_NA: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_ACCESS_NI: return ReplyBool(pBuffer, piSize, piType, false);
        case PORT_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, CTLInfo::GetTLFileVersion());
        case PORT_INFO_PORTNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("TLPort"));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %d is not implemented", iInfoCmd);
    }
}

void CTL::Register(EVENT_TYPE iEventID, EVENT_HANDLE* /*phEvent*/) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

void CTL::Unregister(EVENT_TYPE iEventID) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
}

}  // namespace Client
}  // namespace GenICam
