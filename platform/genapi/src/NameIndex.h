#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace GenApi {

class CNodeBase;

// Node names to nodes in one open-addressed table. A slot is eight bytes,
// the name's hash and the node's place in the list beside, so that the
// table of a large description stays small enough for the caches; a name
// is read, from its node, only where the hashes match. Loading a large
// description looks up every link here.
class CNameIndex {
public:
    // False when the name is there already.
    bool Insert(std::string_view name, CNodeBase* node);
    CNodeBase* Find(std::string_view name) const;

private:
    struct CSlot {
        uint32_t hash = 0;
        uint32_t place = 0;  // 1 + the node's place in m_nodes, 0 for an empty slot
    };
    size_t __SlotFor(std::string_view name, uint32_t hash) const;
    void __Grow();

    std::vector<CSlot> m_slots;  // a power of two, at most half full
    std::vector<CNodeBase*> m_nodes;
};

} // namespace GenApi
