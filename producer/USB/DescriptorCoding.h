// A cursor over raw descriptor bytes that it does not own.
#pragma once

#include <cstdint>

namespace GenICam {
namespace USB {

class CDescriptorCoding {
public:
    CDescriptorCoding(const uint8_t* bytes, uint32_t length);

    // Copies n bytes (when a destination is given) and advances; false, unchanged, when fewer remain.
    bool Read(void* destination, uint32_t n);
    // The next descriptor has this bDescriptorType, and a bLength of at least n that the bytes left
    // hold.
    bool IsDescriptor(uint8_t type, uint32_t n) const;
    // Copies the first n bytes of the next descriptor (when a destination is given) and moves past
    // all of it, as a host reads a descriptor longer than it knows; false, unchanged, unless
    // IsDescriptor of its type and n.
    bool ReadDescriptor(void* destination, uint32_t n);
    // Moves past the next descriptor, whatever its type, by its bLength; false, unchanged, when that
    // is below 2 or beyond the bytes left.
    bool Skip();
    bool HasBytes(uint32_t n) const { return m_remaining >= n; }
    uint32_t GetRemaining() const { return m_remaining; }
    // bDescriptorType of the next descriptor; call only when two bytes remain.
    uint8_t PeekType() const { return m_cursor[1]; }

private:
    const uint8_t* m_cursor;
    uint32_t m_remaining;
};

}  // namespace USB
}  // namespace GenICam
