/*
 * Steps through a borrowed block of descriptors, the next one starting at m_cursor with bLength in
 * byte 0 and bDescriptorType in byte 1. Read is the one place where position and count change, and
 * the checks run before it.
 */
#include "DescriptorCoding.h"

#include <cstring>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

CDescriptorCoding::CDescriptorCoding(const uint8_t* bytes, uint32_t length) : m_cursor(bytes), m_remaining(length) {
    if (bytes == nullptr || length == 0 || length < bytes[0])
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter of Descriptor Coding");
}

bool CDescriptorCoding::Read(void* destination, uint32_t n) {
    if (m_remaining < n) return false;
    if (destination != nullptr) std::memcpy(destination, m_cursor, n);
    m_cursor += n;
    m_remaining -= n;
    return true;
}

bool CDescriptorCoding::IsDescriptor(uint8_t type, uint32_t n) const {
    return n >= 2 && m_remaining >= n && m_cursor[1] == type && m_cursor[0] >= n && m_cursor[0] <= m_remaining;
}

bool CDescriptorCoding::ReadDescriptor(void* destination, uint32_t n) {
    // The type is compared with itself here, so only the lengths decide.
    if (!IsDescriptor(m_remaining >= 2 ? m_cursor[1] : 0, n)) return false;
    if (destination != nullptr) std::memcpy(destination, m_cursor, n);
    return Skip();
}

bool CDescriptorCoding::Skip() {
    // A bLength of 0 would succeed without moving, and a loop over descriptors would never end.
    if (m_remaining < 2 || m_cursor[0] < 2 || m_cursor[0] > m_remaining) return false;
    return Read(nullptr, m_cursor[0]);
}

}  // namespace USB
}  // namespace GenICam
