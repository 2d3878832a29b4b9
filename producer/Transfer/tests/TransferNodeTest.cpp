// Transfer nodes on the streaming endpoint of a simulated camera that sends nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Errors/TLException.h"
#include "Transfer/TransferLocalBufferNode.h"
#include "Transfer/TransferLocalCopyBufNode.h"
#include "Transfer/TransferUserBufferNode.h"
#include "U3V/DeviceHelper.h"
#include "USB/BulkEndpoint.h"
#include "USB/USBAPI.h"
#include "gentl/GenTL.h"
#include "sim/U3VSim.h"

using namespace GenICam;
using namespace GenICam::Client;

namespace {

class TransferNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "NODES" + std::to_string(getpid());
        m_camera = ZvSim::U3VAddCamera(identity);
        m_usb = std::make_shared<USB::CUSBAPI>(m_camera->DevicePath());
        CDeviceHelper::GetU3VStreamBulkInPoint(m_usb, m_endpoint);
    }
    void TearDown() override {
        m_endpoint.reset();
        m_usb.reset();
        ZvSim::U3VRemoveCamera(m_camera);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    std::shared_ptr<USB::CUSBAPI> m_usb;
    std::shared_ptr<USB::CBulkEndpoint> m_endpoint;
};

template <typename Make>
std::pair<int32_t, std::string> Refusal(Make make) {
    try {
        make();
    } catch (const CTLException& error) {
        return {error.code(), error.what()};
    }
    return {0, ""};
}

}  // namespace

TEST_F(TransferNodeTest, RequestLengthsUpToTheDirectLimit) {
    EXPECT_NO_THROW(CTransferLocalBufferNode(m_endpoint, 4194304, 500));
    for (uint32_t length : {0u, 4194305u}) {
        const auto refusal = Refusal([&] { CTransferLocalBufferNode(m_endpoint, length, 500); });
        EXPECT_EQ(refusal.first, GC_ERR_INVALID_PARAMETER) << length;
        EXPECT_NE(refusal.second.find("The requestsize must less than 4194304 in Direct method request"),
                  std::string::npos);
    }
    const auto nullData = Refusal([&] { CTransferUserBufferNode(m_endpoint, nullptr, 1024, 500); });
    EXPECT_EQ(nullData.first, GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(nullData.second.find("invalid parameter\n"), std::string::npos);
}

TEST_F(TransferNodeTest, AnUnansweredRequestFailsAndCancelsCleanly) {
    std::vector<uint8_t> memory(1024);
    CTransferUserBufferNode node(m_endpoint, memory.data(), 1024, 100);
    node.CancelTransfer();  // idle: nothing to do
    EXPECT_FALSE(node.IsSubmitted());
    node.BeginTransfer();
    EXPECT_TRUE(node.IsSubmitted());
    EXPECT_FALSE(node.HasReceivedData());
    // Only the wait is limited: the driver keeps the request, so the node stays submitted.
    EXPECT_EQ(Refusal([&] { node.WaitForTransfer(); }).first, GC_ERR_TIMEOUT);
    EXPECT_TRUE(node.IsSubmitted());
    EXPECT_FALSE(node.HasReceivedData());
    EXPECT_TRUE(node.CancelTransfer());
    EXPECT_FALSE(node.IsSubmitted());
    // The request came back from the driver, so the node can go out again.
    m_endpoint->ResetPipe();
    node.BeginTransfer();
    EXPECT_TRUE(node.IsSubmitted());
    node.CancelTransfer();
}

TEST_F(TransferNodeTest, CopyNodeNeverCopiesMoreThanItsBuffer) {
    std::vector<uint8_t> destination(16, 0xEE);
    CTransferLocalCopyBufNode node(m_endpoint, 8, destination.data(), 4096, 100);
    node.BeginTransfer();
    EXPECT_NE(Refusal([&] { node.WaitForTransfer(); }).first, 0);
    node.CancelTransfer();
    EXPECT_EQ(destination[0], 0xEE);
    EXPECT_EQ(destination[8], 0xEE);
}

// A stop aborts the pipe under requests that may end at any moment: one that the abort already
// ended before the cancel came is as cancelled as one still outstanding. A request that failed
// on its own still reports its failure.
TEST_F(TransferNodeTest, OnlyAFailureWeDidNotAskForReports) {
    std::vector<uint8_t> memory(1024);
    CTransferUserBufferNode node(m_endpoint, memory.data(), 1024, 100);
    node.BeginTransfer();
    ASSERT_TRUE(m_endpoint->AbortPipe());
    EXPECT_TRUE(node.CancelTransfer());
    EXPECT_FALSE(node.IsSubmitted());

    m_endpoint->ResetPipe();
    m_camera->FailTransfer(ZvSim::EP_STREAM_IN, 0, ZvSim::TRANSFER_FAULT::IoError);
    node.BeginTransfer();
    const auto failure = Refusal([&] { node.WaitForTransfer(); });
    EXPECT_EQ(failure.first, GC_ERR_IO);
    EXPECT_NE(failure.second.find("IO error. 0x1f"), std::string::npos) << failure.second;
    EXPECT_FALSE(node.IsSubmitted());
}
