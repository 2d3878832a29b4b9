#include "HandleTable.h"

#include <sys/random.h>

namespace ZvOS {

namespace {

uintptr_t RandomModuleTag() {
    uint32_t tag = 0;
    if (getrandom(&tag, sizeof(tag), 0) != sizeof(tag))
        tag = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tag) >> 4);
    return (static_cast<uintptr_t>(tag & 0x7FFFFFu) | 0x800000u) << 32;
}

}  // namespace

CHandleTable& CHandleTable::Instance() {
    // Never destroyed: threads may still close handles while the process exits.
    static CHandleTable* table = new CHandleTable;
    return *table;
}

CHandleTable::CHandleTable() : m_tag(RandomModuleTag()), m_next(0) {}

HANDLE CHandleTable::Add(std::shared_ptr<CKernelObject> object) {
    std::lock_guard<std::mutex> lock(m_mutex);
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
