// One stored event: a byte buffer that only grows, so a record reused for many events allocates
// at most once per size increase. No lock of its own; its owner's queue lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace GenICam {
namespace Client {

class CEventData {
public:
    CEventData() = default;
    virtual ~CEventData() = default;
    CEventData(const CEventData&) = delete;
    CEventData& operator=(const CEventData&) = delete;

    void SetData(const void* pSource, size_t iSize);
    // Copies the valid bytes out; a buffer smaller than them fails and leaves *piSize as it was.
    void GetData(void* pBuffer, size_t* piSize) const;
    size_t GetSize() const { return m_size; }
    const uint8_t* GetBytes() const { return m_buffer.get(); }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_size = 0;
};

}  // namespace Client
}  // namespace GenICam
