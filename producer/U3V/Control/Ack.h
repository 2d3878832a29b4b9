// Receives and checks one acknowledge on the control interface's bulk-in endpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace GenICam {
namespace USB {
class CBulkEndpoint;
}

namespace U3V {

class CResynchronization;

// However many PENDING_ACKs a device sends, one acknowledge is not awaited longer than this (or
// than the acknowledge's own time-out, where that is longer); then the wait ends in a time-out.
constexpr uint32_t ACK_OVERALL_LIMIT_MS = 5000;

class CAck {
public:
    CAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync);

    void SetOverallLimit(uint32_t milliseconds) { m_overallLimitMs = milliseconds; }
    // Receives that failed because their wait ran out (the acknowledge's time-out or the overall
    // limit), counted from creation: the device did not answer them.
    uint32_t UnansweredWaits() const { return m_unansweredWaits; }

protected:
    // Returns only for a well-formed acknowledge of this request with status 0.
    void _ReveiveAck(uint8_t* buffer, uint32_t capacity, uint32_t timeout, uint16_t requestId, uint16_t expectedAckId);

private:
    uint32_t __Receive(uint8_t* buffer, uint32_t capacity, uint32_t timeout);
    // The acknowledge id of a stale acknowledge (another request's) is not judged.
    void __CheckFormat(const uint8_t* buffer, uint32_t received, bool stale, uint16_t expectedAckId);
    [[noreturn]] void __FailAfterResync(int32_t code, const std::string& text);
    [[noreturn]] static void __FailCapped(uint64_t start);

    std::shared_ptr<USB::CBulkEndpoint> m_ackIn;
    std::shared_ptr<CResynchronization> m_resync;
    uint32_t m_overallLimitMs = ACK_OVERALL_LIMIT_MS;
    uint32_t m_unansweredWaits = 0;
};

}  // namespace U3V
}  // namespace GenICam
