// A bulk endpoint; its enable flag lets a stopping stream refuse new requests.
#pragma once

#include <atomic>

#include "Endpoint.h"

namespace GenICam {
namespace USB {

class CBulkEndpoint : public CEndpoint {
public:
    CBulkEndpoint(std::shared_ptr<CSystemAPI> systemAPI, CDescriptorCoding* cursor);
    ~CBulkEndpoint() override;

    bool BeginDataXfer(const std::shared_ptr<CRequestData>& request,
                       const std::shared_ptr<CNotifyEvent>& event) override;
    bool FinishDataXfer(const std::shared_ptr<CRequestData>& request,
                        const std::shared_ptr<CNotifyEvent>& event) override;
    // Written by the stream's control thread, read by the acquisition thread.
    void SetEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_release); }
    void SetTransferEnabled(bool enabled) { SetEnable(enabled); }
    bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }

protected:
    void __UpdateRequestData(void* buffer, uint32_t* length, uint32_t timeout) override;

private:
    std::atomic<bool> m_enabled{true};
};

}  // namespace USB
}  // namespace GenICam
