#include "NameIndex.h"

#include <cstring>
#include <functional>

namespace GenApi {

namespace {

uint32_t Hash(std::string_view name) { return static_cast<uint32_t>(std::hash<std::string_view>()(name)); }

} // namespace

// The slot that holds the name, or the empty one where it would go.
size_t CNameIndex::__SlotFor(std::string_view name, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const CSlot& slot = m_slots[at];
        if (!slot.node || (slot.hash == hash && slot.length == name.size() &&
                           std::memcmp(slot.name, name.data(), name.size()) == 0))
            return at;
    }
}

void CNameIndex::__Grow()
{
    std::vector<CSlot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
    old.swap(m_slots);
    for (const CSlot& slot : old)
        if (slot.node)
            m_slots[__SlotFor({slot.name, slot.length}, slot.hash)] = slot;
}

bool CNameIndex::Insert(std::string_view name, CNodeBase* node)
{
    if (2 * (m_size + 1) > m_slots.size())
        __Grow();
    const uint32_t hash = Hash(name);
    CSlot& slot = m_slots[__SlotFor(name, hash)];
    if (slot.node)
        return false;
    slot = {name.data(), static_cast<uint32_t>(name.size()), hash, node};
    ++m_size;
    return true;
}

CNodeBase* CNameIndex::Find(std::string_view name) const
{
    if (m_slots.empty())
        return nullptr;
    return m_slots[__SlotFor(name, Hash(name))].node;
}

} // namespace GenApi
