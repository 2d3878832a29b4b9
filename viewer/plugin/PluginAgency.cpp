/*
 * Keeps one heap record per created plug-in object, shared by the copies of a handle through an
 * atomic reference count. Copying adds a reference, moving hands it over, and the last release
 * destroys the object and then the record. Enabling takes two steps: SetPendingEnabled stores the
 * choice and ApplyPendingEnabled publishes it to IsEnabled. The getters accept an empty handle;
 * the setters and ApplyPendingEnabled need one that holds a record.
 */
#include "PluginAgency.h"

#include <stdexcept>
#include <utility>

namespace Plugin {

struct CPluginAgency::CRecord {
    PCreatePluginObject CreateFunc;
    PDestoryPluginObject DestroyFunc;
    std::string Path;
    IPlugin* Plugin = nullptr;
    std::atomic<bool> Enabled{true};
    bool PendingEnabled = true;
    int32_t Priority = 0;
    // Starts at 1 for the handle that creates the record.
    std::atomic<int64_t> RefCount{1};
};

CPluginAgency::CPluginAgency(const PLUGIN_LIBRARY_INFO& info)
{
    if (info.CreateFunc == nullptr || info.DestroyFunc == nullptr) {
        throw std::runtime_error("Invalid plugin function pointer");
    }
    auto* record = new CRecord{info.CreateFunc, info.DestroyFunc, info.Path};
    record->Plugin = info.CreateFunc();
    if (record->Plugin == nullptr) {
        // A constructor that throws gets no destructor call, so the record is freed here.
        delete record;
        throw std::runtime_error("Failed to create plugin");
    }
    m_pRecord = record;
}

CPluginAgency::CPluginAgency(const CPluginAgency& other) noexcept : m_pRecord(other.m_pRecord)
{
    if (m_pRecord != nullptr) {
        // Relaxed order is enough: the source handle's own reference keeps the record alive
        // meanwhile.
        m_pRecord->RefCount.fetch_add(1, std::memory_order_relaxed);
    }
}

CPluginAgency::CPluginAgency(CPluginAgency&& other) noexcept : m_pRecord(std::exchange(other.m_pRecord, nullptr)) {}

CPluginAgency& CPluginAgency::operator=(const CPluginAgency& other) noexcept
{
    CPluginAgency copy(other);  // the new reference is taken before the old one goes
    std::swap(m_pRecord, copy.m_pRecord);
    return *this;
}

CPluginAgency& CPluginAgency::operator=(CPluginAgency&& other) noexcept
{
    // Without this test a self-move would drop the reference and leave the handle empty.
    if (this != &other) {
        __Release();
        m_pRecord = std::exchange(other.m_pRecord, nullptr);
    }
    return *this;
}

CPluginAgency::~CPluginAgency()
{
    __Release();
}

void CPluginAgency::__Release() noexcept
{
    CRecord* record = std::exchange(m_pRecord, nullptr);
    // fetch_sub returns the count before the subtraction, so 1 marks the last handle. The
    // acquire-release order makes the other handles' earlier work visible before the object is
    // destroyed.
    if (record == nullptr || record->RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    try {
        record->DestroyFunc(std::exchange(record->Plugin, nullptr));
    } catch (...) {
        // A plug-in's destructor that throws must not end the host; the object is gone anyway.
    }
    delete record;
}

IPlugin* CPluginAgency::GetPlugin() const
{
    return m_pRecord != nullptr ? m_pRecord->Plugin : nullptr;
}

const std::string& CPluginAgency::GetPath() const
{
    static const std::string none;
    return m_pRecord != nullptr ? m_pRecord->Path : none;
}

bool CPluginAgency::IsEnabled() const
{
    return m_pRecord != nullptr && m_pRecord->Enabled.load(std::memory_order_acquire);
}

bool CPluginAgency::IsPendingEnabled() const
{
    return m_pRecord != nullptr && m_pRecord->PendingEnabled;
}

void CPluginAgency::SetPendingEnabled(bool enabled)
{
    m_pRecord->PendingEnabled = enabled;
}

bool CPluginAgency::ApplyPendingEnabled()
{
    // Pairs with the acquire load in IsEnabled.
    m_pRecord->Enabled.store(m_pRecord->PendingEnabled, std::memory_order_release);
    return m_pRecord->PendingEnabled;
}

void CPluginAgency::SetPriority(int32_t priority)
{
    m_pRecord->Priority = priority;
}

int32_t CPluginAgency::GetPriority() const
{
    return m_pRecord != nullptr ? m_pRecord->Priority : 0;
}

}  // namespace Plugin
