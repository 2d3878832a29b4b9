// A simulated camera reached through endpoints that log what the channel does to them and
// let a test change what the device answers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../../USB/tests/TestSupport.h"
#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "sim/U3VSim.h"

namespace ZvTest {

// Halts and pipe resets, in the order they happened.
class CCallLog {
public:
    void Add(const std::string& call);
    std::vector<std::string> Calls() const;
    size_t Count(const std::string& call) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

class CLoggedControl : public GenICam::USB::CControlEndpoint {
public:
    CLoggedControl(std::shared_ptr<GenICam::USB::CSystemAPI> system, CCallLog& log);
    void SetFeatureHalt(uint8_t endpointAddress) override;

private:
    CCallLog& m_log;
};

// What one receive on a logged endpoint does instead of simply asking the device.
using RECEIVE_ACTION = std::function<void(uint8_t* buffer, uint32_t* length, uint32_t timeout)>;
// Changes a completed event transfer: its data and the received byte count.
using COMPLETION_TAMPER = std::function<void(uint8_t* data, uint32_t* length)>;

struct SENT_COMMAND {
    uint16_t CommandId;
    uint16_t RequestId;
    uint64_t Address;
    uint32_t PayloadSize;  // bytes asked for by READMEM, bytes carried by WRITEMEM
};

class CLoggedBulk : public GenICam::USB::CBulkEndpoint {
public:
    CLoggedBulk(std::shared_ptr<GenICam::USB::CSystemAPI> system, uint8_t address, CCallLog& log);

    void XferData(void* buffer, uint32_t* length, uint32_t timeout) override;
    bool BeginDataXfer(const std::shared_ptr<GenICam::USB::CRequestData>& request,
                       const std::shared_ptr<GenICam::USB::CNotifyEvent>& event) override;
    bool FinishDataXfer(const std::shared_ptr<GenICam::USB::CRequestData>& request,
                        const std::shared_ptr<GenICam::USB::CNotifyEvent>& event) override;
    bool ResetPipe() override;

    // The device's own answer, for actions that change it.
    void DeviceXfer(void* buffer, uint32_t* length, uint32_t timeout);
    void QueueReceive(RECEIVE_ACTION action);
    void ReceiveAlways(RECEIVE_ACTION action);
    void QueueCompletionTamper(COMPLETION_TAMPER tamper);
    void RefuseSubmissions(uint32_t count);

    std::vector<SENT_COMMAND> Sent() const;
    void ClearSent();
    uint32_t Submissions() const { return m_submissions.load(); }
    uint32_t LastRequestedLength() const { return m_lastRequestedLength.load(); }

private:
    CCallLog& m_log;
    mutable std::mutex m_lock;
    std::deque<RECEIVE_ACTION> m_receives;
    RECEIVE_ACTION m_always;
    std::deque<COMPLETION_TAMPER> m_tampers;
    std::vector<SENT_COMMAND> m_sent;
    uint32_t m_refusals = 0;
    std::atomic<uint32_t> m_submissions{0};
    std::atomic<uint32_t> m_lastRequestedLength{0};
};

// One simulated camera with logged control, acknowledge-in, command-out and event-in endpoints.
class CLoggedCamera {
public:
    explicit CLoggedCamera(const char* serial);
    ~CLoggedCamera();

    std::shared_ptr<ZvSim::CU3VSimDevice> camera;
    CCallLog log;
    std::shared_ptr<CLoggedControl> control;
    std::shared_ptr<CLoggedBulk> ackIn;
    std::shared_ptr<CLoggedBulk> commandOut;
    std::shared_ptr<CLoggedBulk> eventIn;

private:
    std::shared_ptr<GenICam::USB::CSystemAPI> m_system;
};

// The four steps one resynchronisation of the control channel takes, as often as asked.
std::vector<std::string> ControlResyncs(size_t count);

// An acknowledge as a device would send it.
std::vector<uint8_t> MakeAck(uint16_t status, uint16_t ackId, uint16_t requestId, const std::vector<uint8_t>& scd);
std::vector<uint8_t> MakePendingAck(uint16_t requestId, uint16_t timeoutMs);
RECEIVE_ACTION Inject(const std::vector<uint8_t>& packet);
RECEIVE_ACTION TamperDeviceAnswer(CLoggedBulk& endpoint, std::function<void(uint8_t*, uint32_t*)> tamper);

// Polls the condition until it holds or the time is up.
bool Eventually(const std::function<bool()>& condition, uint32_t milliseconds = 5000);

}  // namespace ZvTest
