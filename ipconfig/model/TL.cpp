/*
 * Owns one CInterface for each listed network adapter. UpdateInterfaceList reads the adapters into
 * fresh records and returns early if they equal the stored ones; otherwise it matches objects to
 * records by MAC, deletes those no longer listed, passes new records to those that stay and
 * appends the rest. The record lock is taken before the interface lock.
 */
#include "TL.h"

#include <algorithm>
#include <cstring>

#include "Interface.h"

namespace GenICam {
namespace Client {

CTL::CTL() : m_lister(new CWinNICAdapter) {}

CTL::~CTL() {
    for (CInterface* adapter : m_interfaces) delete adapter;
    m_interfaces.clear();
    m_records.clear();
}

// Only takes the pointer out of the list. The object is not deleted, and the destructor no longer
// reaches it.
void CTL::RemoveInterface(CInterface* adapter) {
    std::lock_guard<std::mutex> guard(m_interfaceLock);
    m_interfaces.erase(std::remove(m_interfaces.begin(), m_interfaces.end(), adapter), m_interfaces.end());
}

std::vector<CInterface*> CTL::GetInterfaces() {
    std::lock_guard<std::mutex> guard(m_interfaceLock);
    return m_interfaces;
}

void CTL::UpdateInterfaceList(unsigned) {
    std::vector<NIC_ADAPTER_RECORD> list;
    m_lister->GetInterfaceList(list);
    std::vector<std::shared_ptr<CInterfaceInfo>> records;
    for (const NIC_ADAPTER_RECORD& record : list) records.push_back(std::make_shared<CInterfaceInfo>(record));

    std::lock_guard<std::mutex> recordGuard(m_recordLock);
    bool changed = records.size() != m_records.size();
    for (size_t i = 0; !changed && i < records.size(); ++i)
        changed = std::none_of(m_records.begin(), m_records.end(),
                               [&](const std::shared_ptr<CInterfaceInfo>& old) { return *old == *records[i]; });
    if (!changed) return;
    m_records = records;
    std::lock_guard<std::mutex> interfaceGuard(m_interfaceLock);
    for (auto it = m_interfaces.begin(); it != m_interfaces.end();) {
        const bool listed = std::any_of(records.begin(), records.end(), [&](const std::shared_ptr<CInterfaceInfo>& r) {
            return (*it)->IsSameInterface(*r);
        });
        if (listed) {
            ++it;
        } else {
            // The adapter's destructor joins its update thread, so this can wait for a discovery
            // still running.
            delete *it;
            it = m_interfaces.erase(it);
        }
    }
    // Adapters that stay keep their object and position, with their devices; a new one goes to the
    // end.
    for (const std::shared_ptr<CInterfaceInfo>& record : records) {
        const auto known = std::find_if(m_interfaces.begin(), m_interfaces.end(),
                                        [&](CInterface* adapter) { return adapter->IsSameInterface(*record); });
        if (known != m_interfaces.end())
            (*known)->UpdateInterfaceInfo(record);
        else
            m_interfaces.push_back(new CInterface(this, record));
    }
}

}  // namespace Client
}  // namespace GenICam
