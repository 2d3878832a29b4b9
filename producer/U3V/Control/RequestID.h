// The request-id counter that every control channel of one device port shares.
#pragma once

#include <atomic>
#include <cstdint>

namespace GenICam {
namespace U3V {

class CRequestID {
public:
    uint16_t Get() const { return m_value.load(); }
    // Wraps from 0xFFFF to 0.
    void Advance() { m_value.fetch_add(1); }

private:
    std::atomic<uint16_t> m_value{0};
};

// Advances the counter when a transaction ends, however it ends.
class CRequestIDAdvance {
public:
    explicit CRequestIDAdvance(CRequestID& counter) : m_counter(counter) {}
    ~CRequestIDAdvance() { m_counter.Advance(); }
    CRequestIDAdvance(const CRequestIDAdvance&) = delete;
    CRequestIDAdvance& operator=(const CRequestIDAdvance&) = delete;

private:
    CRequestID& m_counter;
};

}  // namespace U3V
}  // namespace GenICam
