// The USB layer on a simulated camera behind the driver stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "InterfaceDescriptor.h"
#include "TestSupport.h"
#include "USBAPI.h"
#include "sim/U3VSim.h"

using namespace GenICam::USB;

namespace {

// Stored lowest byte first, this gives the characters U, 3, V, C, the prefix that starts each
// control packet.
constexpr uint32_t U3VC = 0x43563355;

// Writes the value lowest byte first, so 0x4000 with width 2 becomes 00 40. The vector must
// already reach offset plus width, since nothing is grown or checked.
void Put(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reverses Put by starting from the highest byte: 05 08 is read as 0x0805. A width above 8 would
// push the first bytes out of the result.
uint64_t Get(const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

class SimulatedCamera : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::CAMERA_IDENTITY identity;
        identity.ModelName = "ZvModel";
        identity.SerialNumber = "USBT0001";
        m_camera = ZvSim::U3VAddCamera(identity);
        // The camera must exist first, as its device path is what the USB layer opens.
        m_usb = std::make_shared<CUSBAPI>(m_camera->DevicePath());
    }
    void TearDown() override {
        // The fixture lets go of the USB layer before the camera is removed. Endpoints held by a
        // test body are already gone, because its locals end before TearDown runs.
        m_usb.reset();
        ZvSim::U3VRemoveCamera(m_camera);
    }

    // One READMEM: the command on the control OUT endpoint, acknowledges from control IN.
    std::vector<std::vector<uint8_t>> ReadMem(uint64_t address, uint16_t size, uint16_t requestId) {
        // A 12-byte header and a 12-byte payload. Bytes 20 and 21 are not written below and stay
        // zero as the reserved field.
        std::vector<uint8_t> command(24, 0);
        Put(command, 0, U3VC, 4);
        // This flag asks the device for an acknowledge; without one, the read loop below would
        // have nothing to receive.
        Put(command, 4, 0x4000, 2);
        Put(command, 6, 0x0800, 2);
        // The payload length leaves out the header: 8 address bytes, 2 reserved and 2 for the size
        // make 12.
        Put(command, 8, 12, 2);
        Put(command, 10, requestId, 2);
        Put(command, 12, address, 8);
        Put(command, 22, size, 2);
        auto control = m_usb->GetControlInterface();
        uint32_t length = static_cast<uint32_t>(command.size());
        control->GetBulkOutEndpointByIndex(0)->XferData(command.data(), &length, 600);
        std::vector<std::vector<uint8_t>> acks;
        // 0x0805 is a pending acknowledge, which asks the host to keep waiting, so the loop reads
        // on until another command code arrives. The final answer is the last element, and a
        // failed transfer leaves the loop by exception.
        do {
            // Each round needs a fresh full-size buffer, because the previous one was shrunk to
            // the bytes received.
            std::vector<uint8_t> ack(1024);
            uint32_t received = static_cast<uint32_t>(ack.size());
            control->GetBulkInEndpointByIndex(0)->XferData(ack.data(), &received, 600);
            ack.resize(received);
            acks.push_back(ack);
        } while (Get(acks.back().data() + 6, 2) == 0x0805);
        return acks;
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    std::shared_ptr<CUSBAPI> m_usb;
};

TEST_F(SimulatedCamera, OpensWithItsUsb3VisionInterfacesAndStrings) {
    EXPECT_TRUE(m_usb->IsU3VDevice());
    EXPECT_TRUE(m_usb->IsSuperSpeed());
    EXPECT_TRUE(m_usb->IsSpeedSupported());
    // The addresses are checked per interface, which shows that each descriptor's endpoints were
    // sorted to the right interface and direction.
    EXPECT_EQ(ZvSim::EP_CONTROL_IN, m_usb->GetControlInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_EQ(ZvSim::EP_CONTROL_OUT, m_usb->GetControlInterface()->GetBulkOutEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_EQ(ZvSim::EP_EVENT_IN, m_usb->GetEventInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_EQ(ZvSim::EP_STREAM_IN, m_usb->GetStreamInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    const auto info = m_usb->GetDeviceInfoDescriptor();
    // The descriptor holds only string indexes; the text takes a further lookup through the
    // control endpoint.
    EXPECT_EQ("USBT0001", m_usb->GetControlEndpoint()->GetStringDescriptor(info->iSerialNumber));
    EXPECT_EQ("ZvModel", m_usb->GetControlEndpoint()->GetStringDescriptor(info->iModelName));
    EXPECT_EQ(0xFFFFFFFFu, m_usb->GetControlEndpoint()->ReadVendorRequestB0());
}

TEST_F(SimulatedCamera, UserNameIsServedFromTheDriversCache) {
    const uint8_t index = m_usb->GetDeviceInfoDescriptor()->iUserDefinedName;
    // Four characters plus the terminating zero.
    size_t length = 5;
    m_usb->ReUpdateCacheUserDefineName("Left", &length);
    EXPECT_EQ("Left", m_usb->GetControlEndpoint()->GetStringDescriptor(index));
    // The camera's own name is still empty, so the string read above cannot have come from the
    // device.
    EXPECT_EQ("", m_camera->Camera().UserDefinedName());
}

TEST_F(SimulatedCamera, ReadMemRoundTripWithPendingAcknowledge) {
    // The delay makes the camera send a pending acknowledge before the real one, hence two packets
    // below.
    m_camera->DelayAccess(ZvSim::U3VReg::ABRM_SBRM_ADDRESS, 150);
    const auto acks = ReadMem(ZvSim::U3VReg::ABRM_SBRM_ADDRESS, 8, 7);
    ASSERT_EQ(2u, acks.size());
    // 12 header bytes plus a 4-byte payload: 2 reserved bytes, then the announced wait at offset
    // 14, which must cover the 150 set above.
    EXPECT_EQ(16u, acks[0].size());
    EXPECT_EQ(0x0805u, Get(acks[0].data() + 6, 2));
    EXPECT_GE(Get(acks[0].data() + 14, 2), 150u);
    const std::vector<uint8_t>& ack = acks[1];
    // 12 header bytes plus the 8 bytes read.
    ASSERT_EQ(20u, ack.size());
    EXPECT_EQ(U3VC, Get(ack.data(), 4));
    EXPECT_EQ(0u, Get(ack.data() + 4, 2));
    EXPECT_EQ(0x0801u, Get(ack.data() + 6, 2));
    EXPECT_EQ(8u, Get(ack.data() + 8, 2));
    // The acknowledge repeats the request id of the command, which is how a host matches the two.
    EXPECT_EQ(7u, Get(ack.data() + 10, 2));
    EXPECT_EQ(ZvSim::U3VReg::SBRM, Get(ack.data() + 12, 8));
}

TEST_F(SimulatedCamera, TimedOutTransferAbortsThePipeAndTheEndpointWorksOn) {
    auto eventIn = m_usb->GetEventInterface()->GetBulkInEndpointByIndex(0);
    std::vector<uint8_t> buffer(1024);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    // No event has been triggered, so the transfer runs into its timeout. The expected text stops
    // at 0x and leaves the status code open.
    EXPECT_TL_ERROR(eventIn->XferData(buffer.data(), &length, 50), -1010, "IO error. 0x");
    // The follow-up uses the control endpoints and shows that the device still answers after the
    // abort on the event pipe.
    const auto acks = ReadMem(ZvSim::U3VReg::ABRM_MAX_RESPONSE_TIME, 4, 1);
    EXPECT_EQ(0x0801u, Get(acks.back().data() + 6, 2));
}

TEST_F(SimulatedCamera, HaltedEndpointStallsUntilItsPipeIsReset) {
    auto streamIn = m_usb->GetStreamInterface()->GetBulkInEndpointByIndex(0);
    m_usb->GetControlEndpoint()->SetFeatureHalt(streamIn->GetEndpointAddress());
    EXPECT_TRUE(m_camera->IsHalted(ZvSim::EP_STREAM_IN));
    std::vector<uint8_t> buffer(64);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    // 0x1f is 31, a general device failure: the halted pipe fails the transfer itself, in contrast
    // to the aborted status of a timeout.
    EXPECT_TL_ERROR(streamIn->XferData(buffer.data(), &length, 50), -1010, "IO error. 0x1f");
    // The reset has to reach the device as well as the host side, which the halt flag checked next
    // confirms.
    EXPECT_TRUE(streamIn->ResetPipe());
    EXPECT_FALSE(m_camera->IsHalted(ZvSim::EP_STREAM_IN));
}

TEST_F(SimulatedCamera, ReopenAfterTheCameraCameBack) {
    // Fetched once and used through the whole test, so the last check also proves that reopening
    // serves endpoint objects handed out earlier.
    auto control = m_usb->GetControlEndpoint();
    m_camera->Unplug();
    // 0x48f is 1167, ERROR_DEVICE_NOT_CONNECTED.
    EXPECT_TL_ERROR(control->ReadVendorRequestB0(), -1010, "Failed to send command:0x48f");
    // While the camera is away its path does not exist, so the open fails with 2,
    // ERROR_FILE_NOT_FOUND.
    EXPECT_TL_ERROR(m_usb->ReopenDevice(), -1001, "Failed to createFile, GetLastError return 0x2");
    m_camera->Replug();
    // The old handle belongs to the device that left the bus.
    EXPECT_TL_ERROR(control->ReadVendorRequestB0(), -1010, "Failed to send command:0x48f");
    // Plugging the camera back in is not enough; only this call replaces the stale handle.
    m_usb->ReopenDevice();
    EXPECT_EQ(0xFFFFFFFFu, control->ReadVendorRequestB0());
}

TEST_F(SimulatedCamera, RecoverRequestReachesTheDevice) {
    EXPECT_TRUE(m_usb->RecoverDevice());
    // Counted on the camera's side, so a true result without a request sent, or with two, would
    // fail here.
    EXPECT_EQ(1u, m_camera->RecoverCount());
}

}  // namespace
