/*
 * Opens a producer's system module, mirrors the interfaces it reports as objects, and closes them
 * all again. DoOpenTL has to come first, since updating and closing return early while m_Open is
 * false. An update asks the producer, rebuilds the list if needed and publishes it as the last
 * step; objects no longer reported move to the vanished list, from which they can return.
 * m_UpdateLock keeps updates and closing apart. m_VanishedLock is taken inside it and covers only
 * the vanished list, so reading that list does not wait for a producer call.
 */
#include "TLClassMain/TL.h"

#include <algorithm>
#include <exception>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/ZvException.h"

CTL::CTLOpenAgency::CTLOpenAgency(const CGenTLLib& lib) : m_Lib(lib) {
    // When this throws, the destructor does not run, so a failed TLOpen is not followed by a
    // TLClose.
    ZV_THROW_IF_FAILED(m_Lib.TLOpen(&m_Handle), m_Lib, "CTL::CTLOpenAgency::CTLOpenAgency");
}

CTL::CTLOpenAgency::~CTLOpenAgency() {
    if (m_Handle) {
        ZV_LOG_IF_FAILED(m_Lib.TLClose(m_Handle), m_Lib, "CTL::CTLOpenAgency::~CTLOpenAgency");
    }
}

TL_HANDLE CTL::CTLOpenAgency::Release() {
    TL_HANDLE handle = m_Handle;
    // Clearing the handle is what disarms the destructor; from here the receiver must close it.
    m_Handle = nullptr;
    return handle;
}

CTL::CTL(const CGenTLLib* lib, const TL_MODULE_INFO& info) : ITL(lib), m_TLInfo(info) {}

std::vector<std::shared_ptr<IInterface>> CTL::GetInterfaces() const { return _GetGcObjectList<IInterface>(); }

std::vector<std::shared_ptr<IInterface>> CTL::GetVanishedInterfaces() const {
    CCriticalSectionGuard guard(m_VanishedLock);
    return std::vector<std::shared_ptr<IInterface>>(m_Vanished.begin(), m_Vanished.end());
}

std::vector<SPECIAL_INFO*> CTL::GetSpecialInterfaceInfos(size_t count) {
    // One null per record, because __ReadInterfaceRecords rejects a vector of any other length.
    return std::vector<SPECIAL_INFO*>(count, nullptr);
}

void CTL::DoOpenTL() {
    if (m_Open) {
        return;
    }
    // Declared before the module guard and therefore destroyed after it: on an exception the node
    // map is reset while the handle it was loaded from is still open.
    CTLOpenAgency agency(*m_Lib);
    CUndoGuard moduleGuard([this] { _ResetModule(); });
    m_ModuleXML.LoadXMLFromPortHandle(agency.GetHandle());
    std::unique_ptr<IFeatureControl> control(new CFeatureControl(m_ModuleXML.GetNodeMap()));
    ReadGevTLInfo(*control);
    _InstallFeatureControl(std::move(control));
    // Both undo steps stay armed until the feature control is installed. A failure before this
    // point leaves m_Open false, and opening can be tried again.
    moduleGuard.Release();
    m_Handle = agency.Release();
    m_Open = true;
}

void CTL::DoCloseTL() {
    // A list update that a parallel update stopped waiting for may still run in the producer.
    CCriticalSectionGuard updating(m_UpdateLock);
    if (!m_Open) {
        return;
    }
    // Interfaces are closed before the system handle under which they were created.
    __CloseInterfaces(_GetGcObjectList<CInterface>());
    _ClearGcObjectList();
    std::vector<std::shared_ptr<CInterface>> vanished;
    {
        CCriticalSectionGuard guard(m_VanishedLock);
        // Swapped out so that the closing below runs without the lock and does not hold up
        // GetVanishedInterfaces.
        vanished.swap(m_Vanished);
    }
    __CloseInterfaces(vanished);
    ClearGevTLInfo();
    ClearGevInterfaceInfoList();
    _ResetModule();
    m_TLInfo = TL_MODULE_INFO();
    // A failing TLClose is only logged; the object counts as closed either way, and a second call
    // returns at once.
    ZV_LOG_IF_FAILED(m_Lib->TLClose(m_Handle), *m_Lib, "CTL::DoCloseTL");
    m_Handle = nullptr;
    m_Open = false;
}

void CTL::__CloseInterfaces(const std::vector<std::shared_ptr<CInterface>>& interfaces) {
    for (const std::shared_ptr<CInterface>& item : interfaces) {
        item->DoCloseInterface();
    }
}

void CTL::DoUpdateInterfaceList(uint64_t timeoutMs, bool* changed) {
    CCriticalSectionGuard guard(m_UpdateLock);
    *changed = false;
    if (!m_Open) {
        return;
    }
    bool8_t producerChanged = false;
    const GC_ERROR result = m_Lib->TLUpdateInterfaceList(m_Handle, &producerChanged, timeoutMs);
    if (result != GC_ERR_SUCCESS) {
        // After a producer error the old list stays in place and the caller sees no change.
        ZV_LOG_IF_FAILED(result, *m_Lib, "CTL::DoUpdateInterfaceList");
        return;
    }
    _InvalidateModuleNodes();
    *changed = producerChanged != 0;
    // A rebuild that failed is tried again, though the producer has nothing new to report.
    if (!*changed && !m_RebuildPending) {
        return;
    }
    try {
        // If this throws in one round, the next round gets here even when the producer reports
        // nothing new, and then reports a change, since the list only now catches up.
        __RebuildInterfaceList();
        *changed = true;
        m_RebuildPending = false;
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
        m_RebuildPending = true;
    }
}

std::vector<INTERFACE_MODULE_INFO> CTL::__ReadInterfaceRecords() {
    std::vector<INTERFACE_MODULE_INFO> records = GetAllInterfaceModuleInfo(*m_Lib, m_Handle);
    if (IFeatureControl* control = GetFeatureControl()) {
        // Comes before GetSpecialInterfaceInfos so that an override of that method can use what
        // was read here.
        ReadGevInterfaceInfoList(*control);
    }
    const std::vector<SPECIAL_INFO*> specials = GetSpecialInterfaceInfos(records.size());
    if (specials.size() != records.size()) {
        throw CUnexpectedError("The two interface information vectors have different size", __FILE__, __LINE__,
                               "CTL::DoUpdateInterfaceList");
    }
    for (size_t i = 0; i < records.size(); ++i) {
        // Records and special entries are matched by position alone, hence the size check above.
        records[i].Special = specials[i];
    }
    return records;
}

// Reuses objects by ID so that pointers held by callers stay valid for the same interface. With A
// and B listed, C vanished and the records B, C and D, the objects B and C are kept, D is created
// and A becomes vanished. The guard clears the GEV interface information if any step throws.
void CTL::__RebuildInterfaceList() {
    CUndoGuard gevGuard([this] { ClearGevInterfaceInfoList(); });
    std::vector<INTERFACE_MODULE_INFO> records = __ReadInterfaceRecords();
    std::vector<std::shared_ptr<CInterface>> known = _GetGcObjectList<CInterface>();
    {
        CCriticalSectionGuard guard(m_VanishedLock);
        known.insert(known.end(), m_Vanished.begin(), m_Vanished.end());
    }
    std::vector<std::shared_ptr<CInterface>> interfaces;
    for (const INTERFACE_MODULE_INFO& record : records) {
        std::shared_ptr<CInterface> item = __TakeKnownInterface(known, record.ID);
        if (item) {
            item->UpdateInterfaceInfo(record);
        } else {
            item = __CreateInterface(record);
        }
        interfaces.push_back(item);
    }
    for (INTERFACE_MODULE_INFO& record : records) {
        record.Special = nullptr;
    }
    {
        CCriticalSectionGuard guard(m_VanishedLock);
        // What is left was matched by no record. These objects are kept without being closed;
        // DoCloseTL closes them unless they return earlier.
        m_Vanished = known;
    }
    // Opening comes before publishing, so GetInterfaces does not hand out an interface that failed
    // to open. Reused interfaces pass through here as well as new ones.
    __OpenInterfaces(interfaces);
    _SetGcObjectList(std::vector<CGcObjectPointer>(interfaces.begin(), interfaces.end()));
    gevGuard.Release();
}

// The first known interface with that ID leaves the known list; what stays there has vanished.
std::shared_ptr<CInterface> CTL::__TakeKnownInterface(std::vector<std::shared_ptr<CInterface>>& known,
                                                      const std::string& id) {
    const auto found = std::find_if(known.begin(), known.end(), [&id](const std::shared_ptr<CInterface>& item) {
        return item->GetInterfaceInfo().ID == id;
    });
    if (found == known.end()) {
        return nullptr;
    }
    std::shared_ptr<CInterface> item = *found;
    // Removal lets an object serve one record only; a second record with the same ID gets the next
    // match or a new object.
    known.erase(found);
    return item;
}

std::shared_ptr<CInterface> CTL::__CreateInterface(const INTERFACE_MODULE_INFO& record) {
    // Needs a shared_ptr to own this object already, as the make_shared in CTLManager::__LoadTL
    // provides.
    const CTLPointer self = std::static_pointer_cast<ITL>(shared_from_this());
    if (record.TLType == "GEV") {
        return std::make_shared<CGevInterface>(m_Lib, self, m_Handle, record);
    }
    return std::make_shared<CInterface>(m_Lib, self, m_Handle, record);
}

// An interface that cannot be opened is left out of both lists.
void CTL::__OpenInterfaces(std::vector<std::shared_ptr<CInterface>>& interfaces) {
    for (auto item = interfaces.begin(); item != interfaces.end();) {
        try {
            (*item)->DoOpenInterface();
            ++item;
        } catch (const std::exception& error) {
            CLogger::GetInstance().Write(error.what());
            // erase returns the following element, so the iterator is advanced by hand only after
            // a successful open.
            item = interfaces.erase(item);
        }
    }
}
