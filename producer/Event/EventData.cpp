/*
 * Stores one event's bytes and copies them out, keeping capacity and valid size apart so that a
 * smaller event can reuse the buffer.
 */
#include "EventData.h"

#include <cstring>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

void CEventData::SetData(const void* pSource, size_t iSize) {
    if (!m_buffer || m_capacity < iSize) {
        // Capacity changes only after the allocation succeeded, so a failure leaves the old
        // contents intact.
        m_buffer.reset(new uint8_t[iSize]());
        m_capacity = iSize;
    }
    if (iSize != 0) std::memcpy(m_buffer.get(), pSource, iSize);
    m_size = iSize;
}

void CEventData::GetData(void* pBuffer, size_t* piSize) const {
    if (pBuffer == nullptr || piSize == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Parameter.");
    if (*piSize < m_size) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "User's Buffer Size is too small.");
    if (m_size != 0) std::memcpy(pBuffer, m_buffer.get(), m_size);
    *piSize = m_size;
}

}  // namespace Client
}  // namespace GenICam
