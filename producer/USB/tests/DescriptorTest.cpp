// Configuration and device descriptors as the device object parses them.
#include <gtest/gtest.h>

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "DescriptorFixtures.h"
#include "InterfaceDescriptor.h"
#include "TestSupport.h"
#include "USBAPI.h"

using namespace GenICam::USB;
using namespace ZvTest;

namespace {

// One configuration and the outcome of constructing a device from it. Code is the GenTL error
// expected; Text is used only when Code is not 0.
struct CONFIGURATION_CASE {
    const char* Name;
    BYTES Configuration;
    int32_t Code;  // 0: parses
    const char* Text;
};

class ConfigurationTable : public ::testing::TestWithParam<CONFIGURATION_CASE> {};

TEST_P(ConfigurationTable, ParsesOrRefusesTheWholeConfiguration) {
    const CONFIGURATION_CASE& c = GetParam();
    // The device descriptor is the well-formed default, so a failure comes from the configuration
    // under test.
    CScriptedDevice device(CameraScript(c.Configuration));
    if (c.Code == 0) {
        EXPECT_NO_THROW(CUSBAPI usb(SCRIPTED_PATH));
    } else {
        EXPECT_TL_ERROR(CUSBAPI usb(SCRIPTED_PATH), c.Code, c.Text);
    }
}

const BYTES kEvent = Join({Interface(1, 1, 1), Bulk(0x82), Companion()});
const BYTES kStream = Join({Interface(2, 1, 2), Bulk(0x83), Companion()});
// Wellformed building blocks, each an interface with its endpoints, so that a case needs to spell
// out only the part it breaks.
const BYTES kControl = Join({Interface(0, 2, 0), DeviceInfo(), Bulk(0x81), Companion(), Bulk(0x01), Companion()});

// Refusals come from different checks. A lone trailing byte ends the loop but leaves one byte
// over. {9, 0x41, 0} declares nine bytes where three remain, so it cannot be skipped. "ends early"
// finds two interfaces where three are declared. "not a configuration" has type 4, yet its bytes 2
// and 3 read as a total of 29, which matches its size, so both reads succeed and the type check
// refuses it. "empty" has a total length of 0 and fails before parsing.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationTable,
    ::testing::Values(
        CONFIGURATION_CASE{"camera", CameraConfiguration(), 0, ""},
        CONFIGURATION_CASE{"without companions",
                           Configuration(3, Join({Interface(0, 2, 0), DeviceInfo(), Bulk(0x81), Bulk(0x01),
                                                  Interface(1, 1, 1), Bulk(0x82), Interface(2, 1, 2), Bulk(0x83)})),
                           0, ""},
        CONFIGURATION_CASE{"interrupt endpoint counted and skipped",
                           Configuration(3, Join({Interface(0, 3, 0), DeviceInfo(), Bulk(0x81), Interrupt(0x84),
                                                  Companion(), Bulk(0x01), kEvent, kStream})),
                           0, ""},
        // A byte that makes no descriptor; whole descriptors of kinds the parser does not know are
        // passed over, as a host does, and so are the bytes of a descriptor beyond what it knows.
        CONFIGURATION_CASE{"trailing bytes counted in wTotalLength",
                           Configuration(3, Join({Association(), kControl, kEvent, kStream, {2}})), -1009,
                           "invalid configuration descriptor"},
        CONFIGURATION_CASE{"descriptors longer than known",
                           Configuration(3, Join({Association(), {10, 4, 0, 2, 0, 0xEF, 5, 0, 0, 0}, DeviceInfo(),
                                                  {9, 5, 0x81, 2, 0, 4, 0, 0, 0}, Bulk(0x01), kEvent, kStream})),
                           0, ""},
        CONFIGURATION_CASE{"descriptor running past the configuration",
                           Configuration(3, Join({Association(), kControl, kEvent, kStream, {9, 0x41, 0}})), -1009,
                           "unknown Descriptor type = 0x41"},
        CONFIGURATION_CASE{"ends early", Configuration(3, Join({Association(), kControl, kEvent})), -1009,
                           "invalid interface descriptor"},
        CONFIGURATION_CASE{"device info after the last endpoint",
                           Configuration(3, Join({Interface(0, 2, 0), Bulk(0x81), Bulk(0x01), DeviceInfo(), kEvent,
                                                  kStream})),
                           0, ""},
        CONFIGURATION_CASE{"foreign descriptor among the endpoints",
                           Configuration(3, Join({Interface(0, 2, 0), {9, 0x21, 0, 0, 0, 0, 0, 0, 0}, Bulk(0x81),
                                                  Bulk(0x01), kEvent, kStream})),
                           0, ""},
        CONFIGURATION_CASE{"truncated endpoint", Configuration(1, Join({Interface(0, 1, 0), {7, 5, 0x81}})), -1009,
                           "Invalid endpoint descriptor."},
        CONFIGURATION_CASE{"not a configuration", Join({{9, 4, 29, 0}, BYTES(25, 0)}), -1009, "invalid descriptor."},
        CONFIGURATION_CASE{"empty", {9, 2, 0, 0, 0, 1, 0, 0x80, 50}, -1009, "Invalid parameter"}),
    [](const ::testing::TestParamInfo<CONFIGURATION_CASE>& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names. Other
        // characters become underscores, so case names must still differ after that.
        std::string name = info.param.Name;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(Configuration, CameraHasControlEventAndStreamInterfacesWithTheirEndpoints) {
    CScriptedDevice device(CameraScript());
    CUSBAPI usb(SCRIPTED_PATH);
    EXPECT_EQ(0x81, usb.GetControlInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    // Indexes count per direction: both endpoints of the control interface are number 0 in their
    // own list.
    EXPECT_EQ(0x01, usb.GetControlInterface()->GetBulkOutEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_EQ(0x82, usb.GetEventInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_EQ(0x83, usb.GetStreamInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    // The value is the index of a string descriptor, not the serial number itself.
    EXPECT_EQ(3, usb.GetDeviceInfoDescriptor()->iSerialNumber);
    EXPECT_TL_ERROR(usb.GetEventInterface()->GetBulkOutEndpointByIndex(0), -1009, "Invalid Endpoint Index");
    // The device info belongs to the control interface, so asking the event interface for the same
    // type fails.
    EXPECT_TL_ERROR(usb.GetEventInterface()->GetDescriptor(0x24), -1009, "unknown descriptor\n");
    EXPECT_TRUE(usb.IsU3VDevice());
}

TEST(Configuration, InterruptEndpointGivesNoEndpointObject) {
    CScriptedDevice device(CameraScript(
        Configuration(3, Join({Interface(0, 3, 0), DeviceInfo(), Bulk(0x81), Interrupt(0x84), Companion(),
                               Bulk(0x01), kEvent, kStream}))));
    CUSBAPI usb(SCRIPTED_PATH);
    // The interrupt endpoint 0x84 counts towards the three endpoints the interface declares but
    // gets no object, so index 1 of the bulk inputs does not exist.
    EXPECT_EQ(0x81, usb.GetControlInterface()->GetBulkInEndpointByIndex(0)->GetEndpointAddress());
    EXPECT_TL_ERROR(usb.GetControlInterface()->GetBulkInEndpointByIndex(1), -1009, "Invalid Endpoint Index");
}

TEST(Configuration, ShortAnswerIsNotParsedBeyondWhatArrived) {
    SCRIPT script = CameraScript();
    // The whole configuration is 116 bytes. The cut at 60 falls one byte into the control
    // interface's second bulk endpoint, and the zeros left in the buffer after it must not be
    // taken for descriptors.
    script.MaxAnswer = 60;  // the device stops sending before wTotalLength
    CScriptedDevice device(script);
    EXPECT_TL_ERROR(CUSBAPI usb(SCRIPTED_PATH), -1009, "");
}

TEST(Configuration, MissingInterfaceIsReportedByProtocol) {
    // The count of 2 agrees with the body, so construction succeeds and the missing stream shows
    // up only at its lookup.
    CScriptedDevice device(CameraScript(Configuration(2, Join({kControl, kEvent}))));
    CUSBAPI usb(SCRIPTED_PATH);
    EXPECT_TL_ERROR(usb.GetStreamInterface(), -1001, "Unknown Interface property");
}

TEST(Configuration, DeviceInfoOfACameraWithoutControlInterface) {
    CScriptedDevice device(CameraScript(Configuration(2, Join({kEvent, kStream}))));
    CUSBAPI usb(SCRIPTED_PATH);
    // The control interface is looked up first, hence the lookup's error -1001. IsSpeedSupported
    // turns the same failure into false.
    EXPECT_TL_ERROR(usb.GetDeviceInfoDescriptor(), -1001, "Unknown Interface property");
    EXPECT_FALSE(usb.IsSpeedSupported());
}

// Device descriptor values and the results they lead to. MaxPacket0 is a power of two: 9 gives 512
// and 8 gives 256, while 64 and 255 give 0. The major version picks the speed bit: 3 needs 0x08
// and 2 needs 0x04. Version 0x0110 has major 1, so it is unsupported even with both bits set.
struct DEVICE_CASE {
    uint16_t BcdUSB;
    uint8_t MaxPacket0;
    uint8_t Speeds;
    bool SuperSpeed;
    uint16_t ControlPacketSize;
    bool SpeedSupported;
};

class DeviceDescriptorTable : public ::testing::TestWithParam<DEVICE_CASE> {};

TEST_P(DeviceDescriptorTable, SpeedAndControlPacketSize) {
    const DEVICE_CASE c = GetParam();
    CScriptedDevice device(CameraScript(CameraConfiguration(c.Speeds), DeviceDescriptor(c.BcdUSB, c.MaxPacket0)));
    CUSBAPI usb(SCRIPTED_PATH);
    EXPECT_EQ(c.SuperSpeed, usb.IsSuperSpeed());
    EXPECT_EQ(c.ControlPacketSize, usb.GetControlEndpoint()->GetEndpointDescriptor().wMaxPacketSize);
    EXPECT_EQ(c.SpeedSupported, usb.IsSpeedSupported());
}

// bMaxPacketSize0 64 would be a shift by 64: the low 16 bits of that power are 0.
INSTANTIATE_TEST_SUITE_P(Table, DeviceDescriptorTable,
                         ::testing::Values(DEVICE_CASE{0x0300, 9, 0x08, true, 512, true},
                                           DEVICE_CASE{0x0300, 9, 0x04, true, 512, false},
                                           DEVICE_CASE{0x0210, 64, 0x04, false, 0, true},
                                           DEVICE_CASE{0x0210, 64, 0x08, false, 0, false},
                                           DEVICE_CASE{0x0210, 255, 0x04, false, 0, true},
                                           DEVICE_CASE{0x0110, 8, 0x0C, false, 256, false}));

TEST(DeviceDescriptor, TwoConfigurationsAreRefused) {
    // The configuration itself is valid; the count of 2 in the device descriptor is enough to stop
    // construction before the configuration is read.
    CScriptedDevice device(CameraScript(CameraConfiguration(), DeviceDescriptor(0x0300, 9, 2)));
    EXPECT_TL_ERROR(CUSBAPI usb(SCRIPTED_PATH), -1001, "More than one configuration descriptor found");
}

TEST(DeviceDescriptor, OtherDeviceClassIsNotAUsb3VisionDevice) {
    CScriptedDevice device(CameraScript(CameraConfiguration(), DeviceDescriptor(0x0300, 9, 1, 0x00)));
    // A foreign device class does not stop construction; it is for the caller to ask IsU3VDevice.
    EXPECT_FALSE(CUSBAPI(SCRIPTED_PATH).IsU3VDevice());
}

TEST(DeviceDescriptor, CameraWithoutDeviceInfoIsNotSpeedSupported) {
    CScriptedDevice device(CameraScript(
        Configuration(3, Join({Interface(0, 2, 0), Bulk(0x81), Bulk(0x01), kEvent, kStream}))));
    CUSBAPI usb(SCRIPTED_PATH);
    EXPECT_FALSE(usb.IsSpeedSupported());
    // The control interface exists here but has no such descriptor, so the code is -1009 and not
    // the -1001 of a missing interface.
    EXPECT_TL_ERROR(usb.GetDeviceInfoDescriptor(), -1009, "unknown descriptor\n");
}

TEST(DeviceDescriptor, CacheAnswersWithoutAskingTheDevice) {
    SCRIPT script = CameraScript();
    script.CacheAnswers = true;
    CScriptedDevice device(script);
    CUSBAPI usb(SCRIPTED_PATH);
    // Both the device descriptor and the configuration must have come from the cache, as
    // construction needs both.
    EXPECT_TRUE(device.Requests(IOCTL_CONTROL_TRANSFER).empty());
}

TEST(DeviceObject, UnknownPathFailsToOpen) {
    // Error 0x2 is neither busy nor access denied, so it maps to the general code -1001. The empty
    // path below is refused with -1009 before any attempt to open.
    EXPECT_TL_ERROR(CUSBAPI usb("\\\\.\\no-such-device"), -1001, "Failed to createFile, GetLastError return 0x2");
    EXPECT_TL_ERROR(CUSBAPI usb(""), -1009, "invalid parameter.");
}

}  // namespace
