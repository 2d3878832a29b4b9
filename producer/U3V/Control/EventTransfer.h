// One bulk-in read into a buffer of its own, submitted again and again without time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace GenICam {
namespace USB {
class CBulkEndpoint;
class CRequestData;
class CNotifyEvent;
}  // namespace USB

namespace Client {

class CEventTransfer {
public:
    CEventTransfer(std::shared_ptr<USB::CBulkEndpoint> endpoint, uint32_t length);
    ~CEventTransfer();
    CEventTransfer(const CEventTransfer&) = delete;
    CEventTransfer& operator=(const CEventTransfer&) = delete;

    // Clears the buffer and hands the request to the driver.
    void Submit();
    // Waits for the outstanding request and gives the bytes received; a transfer that is not
    // outstanding fails at once instead of waiting for ever.
    uint32_t WaitAndFinish();
    // Gets rid of an outstanding request; never fails.
    void Cancel();
    uint8_t* GetData() { return m_buffer.data(); }
    bool IsSubmitted() const { return m_submitted; }

private:
    void __Finish();

    std::shared_ptr<USB::CBulkEndpoint> m_endpoint;
    std::shared_ptr<USB::CRequestData> m_request;
    std::shared_ptr<USB::CNotifyEvent> m_event;
    std::vector<uint8_t> m_buffer;
    uint32_t m_transferred = 0;
    bool m_submitted = false;
};

}  // namespace Client
}  // namespace GenICam
