// The EVENT_DEVICE_OFFLINE event (type 1000) of one camera port: announces once that the camera
// was lost. A loss before the consumer registered is delivered at once after the registration.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Event/EventObj.h"

namespace GenICam {
namespace Client {

class CDeviceEventOffline : public CEventObj {
public:
    CDeviceEventOffline() = default;
    ~CDeviceEventOffline() override;

    // Never writes the buffer; succeeds with size 0 once the loss is announced.
    void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) override;
    void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;

    void EnableEvent();
    void DisableEvent();
    // The loss, announced once; later calls do nothing.
    void Notify();

private:
    void __CheckEnabled() const;

    mutable std::mutex m_registrationLock;
    bool m_enabled = false;
    std::mutex m_dataLock;
    std::condition_variable m_wake;
    bool m_killed = false;
    bool m_notified = false;
    bool m_signalled = false;
    uint64_t m_firedCount = 0;
};

}  // namespace Client
}  // namespace GenICam
