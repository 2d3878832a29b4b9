// Register access of one USB3 Vision camera: any range, in READMEM and WRITEMEM pieces
// that fit the device's transfer lengths, with one retry by the status rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace GenICam {
namespace USB {
class CControlEndpoint;
class CBulkEndpoint;
}  // namespace USB

namespace U3V {

class CAck;
class CRequestID;
class CReadMemCommand;
class CReadMemAck;
class CWriteMemCommand;
class CWriteMemAck;

class CU3VCtrlPort {
public:
    // The base time-out is bounded (0 means the default); transfer lengths above what one
    // packet can carry are capped.
    CU3VCtrlPort(std::shared_ptr<USB::CControlEndpoint> control, std::shared_ptr<USB::CBulkEndpoint> bulkIn,
                 std::shared_ptr<USB::CBulkEndpoint> bulkOut, uint32_t baseTimeoutMs, uint32_t maxCommandLength,
                 uint32_t maxAckLength, std::shared_ptr<CRequestID> requestId);
    ~CU3VCtrlPort();
    CU3VCtrlPort(const CU3VCtrlPort&) = delete;
    CU3VCtrlPort& operator=(const CU3VCtrlPort&) = delete;

    // *length: in the bytes to move; out the bytes done (all of them on success).
    void ReadData(uint64_t address, void* buffer, uint64_t* length);
    void WriteData(uint64_t address, const void* buffer, uint64_t* length);

    uint64_t GetMaxReadPayload() const { return m_maxReadPayload; }
    uint64_t GetMaxWritePayload() const { return m_maxWritePayload; }
    uint32_t GetCommandTimeout() const { return m_commandTimeout; }
    uint32_t GetAckTimeout() const { return m_ackTimeout; }
    // False once a transaction failed because the camera let its acknowledge wait run out; true
    // again after one it answered.
    bool IsAnswering() const { return m_answering; }
    // While a camera is being opened, each wait is short, and the first transaction it leaves
    // unanswered (or pending past the limit) makes every later one fail at once: the open's reads
    // that fall back on defaults would otherwise each wait their full time.
    void BeginOpen();
    // Ends those bounds; throws GC_ERR_TIMEOUT when a transaction of the open went unanswered.
    void EndOpen();

private:
    enum class ERetry { PassOn, SameRequest, NewRequestId };
    static ERetry __RetryDecision(unsigned attempts, int32_t code);

    void __ReadMemLimited(uint64_t address, uint8_t* destination, uint64_t size);
    void __WriteMemLimited(uint64_t address, const uint8_t* source, uint64_t size);
    // Runs one exchange until it succeeds or the retry rule gives up; rebuild takes the request id.
    template <typename Rebuild, typename Exchange>
    void __Transact(const CAck& ack, Rebuild rebuild, Exchange exchange);
    void __NoteUnanswered(const std::exception& error);
    uint32_t __Wait(uint32_t timeout) const;
    void __SetOverallLimit(uint32_t milliseconds);

    std::shared_ptr<CReadMemCommand> m_readCommand;
    std::shared_ptr<CReadMemAck> m_readAck;
    std::shared_ptr<CWriteMemCommand> m_writeCommand;
    std::shared_ptr<CWriteMemAck> m_writeAck;
    std::shared_ptr<CRequestID> m_requestId;
    uint32_t m_commandTimeout;
    uint32_t m_ackTimeout;
    uint64_t m_maxWritePayload;
    uint64_t m_maxReadPayload;
    std::atomic<bool> m_answering{true};
    bool m_opening = false;
    std::mutex m_lock;
};

}  // namespace U3V
}  // namespace GenICam
