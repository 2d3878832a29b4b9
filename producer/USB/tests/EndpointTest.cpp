// Bulk transfers, their time-out and abort path, the enable flag and refused driver requests.
#include <gtest/gtest.h>

#include <memory>

#include "BulkEndpoint.h"
#include "DescriptorCoding.h"
#include "DescriptorFixtures.h"
#include "NotifyEvent.h"
#include "RequestData.h"
#include "SystemAPI.h"
#include "TestSupport.h"

using namespace GenICam::USB;
using namespace ZvTest;

namespace {

// Fixture for one bulk IN endpoint whose driver answers come from a script. Each test calls Open
// with its own script before it touches m_endpoint, because SetUp is not overridden and the
// pointers start out null.
class BulkEndpoint : public ::testing::Test {
protected:
    // The order matters: the scripted device has to claim its path before CSystemAPI opens that
    // path, and the endpoint needs the system object. The descriptor bytes only have to live
    // through the constructor call as far as the cursor goes, since both are locals here.
    void Open(const SCRIPT& script) {
        m_device = std::make_unique<CScriptedDevice>(script);
        m_system = std::make_shared<CSystemAPI>(SCRIPTED_PATH);
        const BYTES descriptor = Join({Bulk(0x82), Companion()});
        CDescriptorCoding cursor(descriptor.data(), static_cast<uint32_t>(descriptor.size()));
        m_endpoint = std::make_shared<CBulkEndpoint>(m_system, &cursor);
        EXPECT_EQ(0u, cursor.GetRemaining());  // the companion went with the endpoint
    }
    // Members are destroyed in reverse order, so the fixture drops its endpoint and system
    // references before the scripted device unregisters its provider.
    std::unique_ptr<CScriptedDevice> m_device;
    std::shared_ptr<CSystemAPI> m_system;
    std::shared_ptr<CBulkEndpoint> m_endpoint;
};

TEST_F(BulkEndpoint, TransferReturnsTheBytesReceived) {
    SCRIPT script;
    script.BulkAnswer = {1, 2, 3};
    Open(script);
    uint8_t buffer[16] = {};
    // The length works both ways: it carries the buffer's capacity in and the received count out,
    // here 16 in and 3 out.
    uint32_t length = sizeof(buffer);
    m_endpoint->XferData(buffer, &length, 100);
    EXPECT_EQ(3u, length);
    EXPECT_EQ(3, buffer[2]);
    const auto requests = m_device->Requests(IOCTL_BULK_TRANSFER);
    ASSERT_EQ(1u, requests.size());
    // An input of 69 bytes is the bare header. The data travels through the separate 16-byte
    // output buffer, which is the direct method.
    EXPECT_EQ(69u, requests[0].Input.size());
    EXPECT_EQ(16u, requests[0].OutputSize);
    EXPECT_EQ(0x82, requests[0].Input[12]);
    // The timeout starts at offset 8 with its low byte first, so 100 fits in this one byte. The
    // endpoint address sits at offset 12.
    EXPECT_EQ(100, requests[0].Input[8]);
}

TEST_F(BulkEndpoint, TimedOutTransferAbortsThePipeAndReportsAnIoError) {
    // A default script has no bulk answer, so the request stays pending until the abort completes
    // it with ERROR_OPERATION_ABORTED, 995 or 0x3e3. That status is what the error text shows.
    Open(SCRIPT());
    uint8_t buffer[16];
    uint32_t length = sizeof(buffer);
    EXPECT_TL_ERROR(m_endpoint->XferData(buffer, &length, 30), -1010, "IO error. 0x3e3");
    // On this path the caller's length keeps its old value, although the aborted request completed
    // with 0 bytes.
    EXPECT_EQ(16u, length);
    const auto aborts = m_device->Requests(IOCTL_ABORT_PIPE);
    ASSERT_EQ(1u, aborts.size());
    EXPECT_EQ(BYTES({0x82}), aborts[0].Input);
}

TEST_F(BulkEndpoint, TransferTheDriverKeepsIsAbortedTwiceAndNotReused) {
    SCRIPT script;
    // The abort request itself still succeeds, but the bulk request stays pending. The error is
    // therefore ERROR_IO_INCOMPLETE, 996 or 0x3e4, instead of the aborted status.
    script.AbortCompletes = false;
    Open(script);
    uint8_t buffer[16];
    uint32_t length = sizeof(buffer);
    EXPECT_TL_ERROR(m_endpoint->XferData(buffer, &length, 30), -1010, "IO error. 0x3e4");
    EXPECT_EQ(2u, m_device->Requests(IOCTL_ABORT_PIPE).size());
    // The next transfer brings a fresh request; the old one still belongs to the driver.
    EXPECT_TL_ERROR(m_endpoint->XferData(buffer, &length, 30), -1010, "IO error. 0x3e4");
    // Neither transfer was ever completed, so both OVERLAPPED records are still listed. A count of
    // 2 shows that the second call did not wait for the first record to come back.
    EXPECT_EQ(2u, m_device->PendingBulk());
}

TEST_F(BulkEndpoint, EmptyTransferIsRefusedBeforeAnythingIsSent) {
    Open(SCRIPT());
    uint8_t buffer[4];
    uint32_t length = 0;
    EXPECT_TL_ERROR(m_endpoint->XferData(buffer, &length, 30), -1009, "invalid parameter");
    // The unfiltered list is empty, so opening the device and building the endpoint send no
    // control request either.
    EXPECT_TRUE(m_device->Requests().empty());
}

TEST_F(BulkEndpoint, DisabledEndpointRefusesTransfersButStillResets) {
    Open(SCRIPT());
    m_endpoint->SetEnable(false);
    auto request = std::make_shared<CRequestData>();
    auto event = std::make_shared<CNotifyEvent>();
    uint8_t buffer[8];
    uint32_t length = sizeof(buffer);
    // The header comes first because setting it clears the previous request's fields; the packet
    // call then adds the buffer address to it.
    request->SetBulkHeader(0x82, 500);
    request->GenerateDirectDataPacket(buffer, &length);
    EXPECT_TL_ERROR(m_endpoint->BeginDataXfer(request, event), -1010, "DSStopAcquisition has been called");
    EXPECT_TRUE(m_device->Requests(IOCTL_BULK_TRANSFER).empty());
    // The flag blocks new transfers only; a pipe reset still goes through while it is off.
    EXPECT_TRUE(m_endpoint->ResetPipe());
    m_endpoint->SetTransferEnabled(true);
    EXPECT_TRUE(m_endpoint->BeginDataXfer(request, event));
    // The record must outlive the request: end it before the event goes.
    EXPECT_TRUE(m_endpoint->AbortPipe());
    // The abort completed the pending record, which signalled the event, so a wait of zero
    // succeeds at once.
    EXPECT_TRUE(event->Wait(0));
}

TEST_F(BulkEndpoint, NodeStepsWaitAndFinishOnTheirOwnRequest) {
    Open(SCRIPT());
    auto request = std::make_shared<CRequestData>();
    auto event = std::make_shared<CNotifyEvent>();
    uint8_t buffer[8];
    uint32_t length = sizeof(buffer);
    // The header's timeout is set to its largest value, so the limit tested below is the one given
    // to WaitForXfer.
    request->SetBulkHeader(0x82, 0xFFFFFFFF);
    request->GenerateDirectDataPacket(buffer, &length);
    event->ResetOverlapped();
    m_endpoint->BeginDataXfer(request, event);
    // A wait that runs out raises its own code, -1011, and leaves the request running: the finish
    // step right after it still sees 0x3e4, incomplete.
    EXPECT_TL_ERROR(m_endpoint->WaitForXfer(20, event), -1011, "Request is TimeOut");
    EXPECT_TL_ERROR(m_endpoint->FinishDataXfer(request, event), -1010, "IO error. 0x3e4");
    EXPECT_TRUE(m_endpoint->AbortPipe());
    EXPECT_TRUE(m_endpoint->WaitForXfer(0, event));
    // After the abort the same finish call reports 0x3e3, because the record now holds a final
    // status.
    EXPECT_TL_ERROR(m_endpoint->FinishDataXfer(request, event), -1010, "IO error. 0x3e3");
    EXPECT_EQ(0u, length);  // the count is stored before the failure is raised
    EXPECT_TL_ERROR(m_endpoint->WaitForIO(0, nullptr), -1009, "invalid parameter.");
}

TEST(SystemAPI, RefusedRequestLooksLikeAFailedCompletion) {
    CScriptedDevice device{SCRIPT()};
    CSystemAPI system(SCRIPTED_PATH);
    CNotifyEvent event;
    event.ResetOverlapped();
    // For this code the scripted device returns FALSE with ERROR_NOT_SUPPORTED, 50 or 0x32, and
    // leaves the OVERLAPPED alone. The failed status and the signal checked below are therefore
    // set above the device, so that a later wait on the event does not hang.
    EXPECT_TL_ERROR(system.IoCtrl(REFUSED_CODE, nullptr, 0, nullptr, 0, nullptr, event.GetOverlapped()), -1010,
                    "Failed to send command:0x32");
    EXPECT_EQ(static_cast<uintptr_t>(-1), event.GetOverlapped()->Internal);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));  // the wait consumed the signal
    // Without an OVERLAPPED there is no record to mark, and the refusal must still surface as the
    // same error.
    EXPECT_TL_ERROR(system.IoCtrl(REFUSED_CODE, nullptr, 0, nullptr, 0, nullptr, nullptr), -1010,
                    "Failed to send command:0x32");
}

TEST(SystemAPI, ReopenOfAVanishedDeviceKeepsTheOldHandle) {
    auto device = std::make_unique<CScriptedDevice>(SCRIPT());
    CSystemAPI system(SCRIPTED_PATH);
    const HANDLE before = system.GetHandle();
    // Destroying the device unregisters its provider, so nothing claims the path any more and the
    // new open fails. The old handle has to survive that failure.
    device.reset();
    EXPECT_TL_ERROR(system.Reopen(), -1001, "Failed to createFile, GetLastError return 0x");
    EXPECT_EQ(before, system.GetHandle());
}

}  // namespace
