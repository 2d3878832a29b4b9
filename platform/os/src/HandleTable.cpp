/*
 * Maps handle values to shared kernel objects, under one mutex per table. Add issues a value, Find
 * hands out a further reference, and CloseHandle takes the entry out before closing the object.
 * The table is created on first use and deleted at unload only if it is empty.
 */
#include "HandleTable.h"

#include <atomic>
#include <sys/random.h>

namespace ZvOS {

namespace {

// Forcing bit 23 keeps the tag nonzero, and the shift leaves the low 32 bits for the counter. A
// random 0x12345678 becomes 0xB45678, then 0xB4567800000000.
uintptr_t RandomModuleTag() {
    uint32_t tag = 0;
    if (getrandom(&tag, sizeof(tag), 0) != sizeof(tag))
        tag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tag) >> 4);
    return (static_cast<uintptr_t>(tag & 0x7FFFFFu) | 0x800000u) << 32;
}

}  // namespace

namespace {

std::atomic<CHandleTable*> g_table{nullptr};
std::mutex g_tableMutex;

// When the module is unloaded (or the process ends) with every handle closed, the
// table goes too, so that an unloaded module leaves nothing behind. A table that
// still holds objects stays: threads may still be using them.
__attribute__((destructor)) void ReleaseEmptyTable() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    CHandleTable* table = g_table.load();
    if (table && table->IsEmpty()) {
        g_table.store(nullptr);
        delete table;
    }
}

}  // namespace

CHandleTable& CHandleTable::Instance() {
    if (CHandleTable* table = g_table.load(std::memory_order_acquire))
        return *table;
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // Checked again under the lock, since another thread may have created the table after the
    // first load.
    if (!g_table.load())
        g_table.store(new CHandleTable);
    return *g_table.load();
}

bool CHandleTable::IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.empty();
}

CHandleTable::CHandleTable() : m_tag(RandomModuleTag()), m_next(0) {}

HANDLE CHandleTable::Add(std::shared_ptr<CKernelObject> object) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first handle is the tag plus 4. Counting on keeps a just-closed value from going to the
    // next object.
    m_next += 4;
    const uintptr_t value = m_tag | m_next;
    m_objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<CKernelObject> CHandleTable::Find(HANDLE handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_objects.end() ? nullptr : it->second;
}

std::shared_ptr<CKernelObject> CHandleTable::Remove(HANDLE handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_objects.end())
        return nullptr;
    // Moved out before the erase, so the object's destructor can't run while the mutex is held.
    std::shared_ptr<CKernelObject> object = std::move(it->second);
    m_objects.erase(it);
    return object;
}

BOOL CloseHandle(HANDLE handle) {
    std::shared_ptr<CKernelObject> object = CHandleTable::Instance().Remove(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->_DoClose();
    return TRUE;
}

}  // namespace ZvOS
