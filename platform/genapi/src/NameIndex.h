#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace GenApi {

class CNodeBase;

// Node names to nodes in one open-addressed table. A slot holds the name's
// hash and text, so that a lookup probes adjacent slots and reads a name, and
// no node, only where hash and length match: loading a large description
// looks up every link here.
class CNameIndex {
public:
    // False when the name is there already.
    bool Insert(std::string_view name, CNodeBase* node);
    CNodeBase* Find(std::string_view name) const;

private:
    struct CSlot {
        const char* name = nullptr;
        uint32_t length = 0;
        uint32_t hash = 0;
        CNodeBase* node = nullptr;
    };
    size_t __SlotFor(std::string_view name, uint32_t hash) const;
    void __Grow();

    std::vector<CSlot> m_slots;  // a power of two, at most half full
    size_t m_size = 0;
};

} // namespace GenApi
