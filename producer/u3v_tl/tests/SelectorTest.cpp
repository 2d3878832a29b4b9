// Every selector of the module descriptions, through a consumer's node map over simulated cameras:
// each selected feature shows the selected item's own value, as the producer's information
// commands give it.
#include <GenApi/Pointer.h>

#include "CameraFixture.h"
#include "ProducerNodeMap.h"

namespace {

const std::vector<SELECTED_INFO> kDevices = {
    {"DeviceID", DEVICE_INFO_ID},
    {"DeviceVendorName", DEVICE_INFO_VENDOR},
    {"DeviceModelName", DEVICE_INFO_MODEL},
    {"DeviceAccessStatus", DEVICE_INFO_ACCESS_STATUS},
    {"DeviceSerialNumber", DEVICE_INFO_SERIAL_NUMBER},
    {"DeviceUserID", DEVICE_INFO_USER_DEFINED_NAME},
    {"DeviceDisplayName", DEVICE_INFO_DISPLAYNAME},
    {"DeviceVersion", DEVICE_INFO_VERSION},
};

}  // namespace

TEST_F(CameraTest, SelectorsShowTheSelectedItemsOwnValues) {
    AddCameras(3);
    OpenInterface();
    ExpectSingleInterfaceSelectorFollows(api, m_tl);

    NODE_MAP iface(api, m_if, "InterfacePort");
    ASSERT_TRUE(iface.connected);
    ASSERT_EQ(UpdateDevices(), 1);
    ExpectSelectorFollows(iface.map, "DeviceSelector", InfoValues(DeviceQuery(api, m_if), 3, kDevices));

    // A changed list makes the producer select its first device itself; what the node map read
    // for the selection before must not stay.
    GenApi::CIntegerPtr(iface.map._GetNode("DeviceSelector"))->SetValue(2);
    EXPECT_EQ(iface.Text("DeviceSerialNumber"), Serial(3));
    ZvSim::U3VRemoveCamera(m_cameras[0]);
    ASSERT_EQ(UpdateDevices(), 1);
    ExpectSelectedItem(iface.map, InfoValues(DeviceQuery(api, m_if), 2, kDevices), 0);
    EXPECT_EQ(iface.Text("DeviceSerialNumber"), Serial(2));

    ASSERT_EQ(Open(Id(3), &m_dev), GC_ERR_SUCCESS);
    ExpectSingleStreamSelectorFollows(api, m_dev);
}
