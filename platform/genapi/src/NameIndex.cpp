/*
 * Finds and adds names by linear probing. Insert and Find share one search, which ends at the
 * name's slot or at the first empty one; Insert makes room beforehand, so that search always meets
 * an empty slot and ends.
 */
#include "NameIndex.h"

#include "NodeBase.h"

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
        if (!slot.place || (slot.hash == hash && m_nodes[slot.place - 1]->Name() == name))
            return at;
    }
}

void CNameIndex::__Grow()
{
    std::vector<CSlot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const CSlot& slot : old) {
        if (!slot.place)
            continue;
        // The stored hash places each entry again without reading its name; the entries are
        // distinct, so the first free slot will do.
        size_t at = slot.hash & mask;
        while (m_slots[at].place)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

bool CNameIndex::Insert(std::string_view name, CNodeBase* node)
{
    // With 64 slots the 33rd name gives 66 > 64 and doubles the table. Growing comes first because
    // it would move the slot referred to below.
    if (2 * (m_nodes.size() + 1) > m_slots.size())
        __Grow();
    const uint32_t hash = Hash(name);
    CSlot& slot = m_slots[__SlotFor(name, hash)];
    if (slot.place)
        return false;
    m_nodes.push_back(node);
    slot = {hash, static_cast<uint32_t>(m_nodes.size())};
    return true;
}

CNodeBase* CNameIndex::Find(std::string_view name) const
{
    if (m_slots.empty())
        return nullptr;
    const CSlot& slot = m_slots[__SlotFor(name, Hash(name))];
    return slot.place ? m_nodes[slot.place - 1] : nullptr;
}

} // namespace GenApi
