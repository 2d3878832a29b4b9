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
    // At least n bytes remain and the next descriptor has this bDescriptorType.
    bool IsDescriptor(uint8_t type, uint32_t n) const;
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
