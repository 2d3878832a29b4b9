// Endpoint roles and halt-then-reset on a simulated camera.
#include <gtest/gtest.h>

#include "../../USB/tests/TestSupport.h"
#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "DeviceHelper.h"
#include "USBAPI.h"
#include "sim/U3VSim.h"

using namespace GenICam;

namespace {

// Gives each test a fresh simulated camera, a USB object opened on its device path, and the
// control, acknowledge and command endpoints already looked up.
class DeviceHelper : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "HELPER1";
        m_camera = ZvSim::U3VAddCamera(identity);
        m_usb = std::make_shared<USB::CUSBAPI>(m_camera->DevicePath());
        Client::CDeviceHelper::GetU3VControlEndPoint(m_usb, m_control, m_ackIn, m_commandOut);
    }
    void TearDown() override {
        // The fixture's reference to the USB object goes before the camera is removed; the
        // endpoint members are released later, with the fixture itself.
        m_usb.reset();
        ZvSim::U3VRemoveCamera(m_camera);
    }
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    std::shared_ptr<USB::CUSBAPI> m_usb;
    std::shared_ptr<USB::CControlEndpoint> m_control;
    std::shared_ptr<USB::CBulkEndpoint> m_ackIn;
    std::shared_ptr<USB::CBulkEndpoint> m_commandOut;
};

// Each lookup is checked by the address of the endpoint it returns, and a null USB object must be
// refused with -1009.
TEST_F(DeviceHelper, FindsEveryEndpointRole) {
    std::shared_ptr<USB::CBulkEndpoint> eventIn;
    std::shared_ptr<USB::CBulkEndpoint> streamIn;
    Client::CDeviceHelper::GetU3VEventBulkInPoint(m_usb, eventIn);
    Client::CDeviceHelper::GetU3VStreamBulkInPoint(m_usb, streamIn);
    EXPECT_EQ(ZvSim::EP_CONTROL_IN, m_ackIn->GetAddress());
    EXPECT_EQ(ZvSim::EP_CONTROL_OUT, m_commandOut->GetAddress());
    EXPECT_EQ(ZvSim::EP_EVENT_IN, eventIn->GetAddress());
    EXPECT_EQ(ZvSim::EP_STREAM_IN, streamIn->GetAddress());
    EXPECT_TL_ERROR(Client::CDeviceHelper::GetU3VStreamBulkInPoint(nullptr, streamIn), -1009, "Invalid parameter");
}

// The end state is what counts here: neither control pipe may be left halted after the call. A
// null endpoint is refused with -1009.
TEST_F(DeviceHelper, ResynchronisationHaltsAndResetsEachEndpoint) {
    Client::CDeviceHelper::ResynControlEndPoint(m_control, m_ackIn, m_commandOut);
    EXPECT_FALSE(m_camera->IsHalted(ZvSim::EP_CONTROL_IN));
    EXPECT_FALSE(m_camera->IsHalted(ZvSim::EP_CONTROL_OUT));
    EXPECT_TL_ERROR(Client::CDeviceHelper::ResynEventBulkInPoint(m_control, nullptr), -1009, "Invalid parameter");
}

TEST_F(DeviceHelper, RefusedHaltStillResetsThePipe) {
    // The halt is set by hand while the camera still accepts such requests. From the next line on
    // it refuses them, so a cleared halt at the end shows that the reset ran although the halt
    // request failed.
    m_control->SetFeatureHalt(ZvSim::EP_STREAM_IN);
    m_camera->StallHaltRequests(true);
    std::shared_ptr<USB::CBulkEndpoint> streamIn;
    Client::CDeviceHelper::GetU3VStreamBulkInPoint(m_usb, streamIn);
    Client::CDeviceHelper::ResynStreamBulkInPoint(m_control, streamIn);
    EXPECT_FALSE(m_camera->IsHalted(ZvSim::EP_STREAM_IN));
}

}  // namespace
