// The device-information record's GenTL answers.
#include <gtest/gtest.h>

#include "../../USB/tests/TestSupport.h"
#include "DeviceInfo.h"

using namespace GenICam::Client;

namespace {

// Fields not set here keep their defaults; the tests rely on the ID being the four characters
// M(S).
U3V_DEVICE_INFO Record() {
    U3V_DEVICE_INFO info;
    info.modelName = "M";
    info.serialNumber = "S";
    info.deviceID = info.displayName = "M(S)";
    info.hostControllerVendorId = 0x8086;
    return info;
}

TEST(DeviceInfo, AnswersStringsAndTheAccessStatus) {
    CDeviceInfo info(Record());
    char text[8] = {};
    size_t size = sizeof(text);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    info.GetInfo(DEVICE_INFO_ID, &type, text, &size);
    EXPECT_STREQ("M(S)", text);
    // The size goes in as the capacity, 8, and comes back as the bytes used: four characters and
    // the terminating zero. It is therefore set again before a call that depends on the capacity.
    EXPECT_EQ(5u, size);
    int32_t status = -1;
    size = sizeof(status);
    info.GetInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size);
    EXPECT_EQ(0, status);
    EXPECT_EQ(INFO_DATATYPE_INT32, type);
    size = 3;
    EXPECT_TL_ERROR(info.GetInfo(DEVICE_INFO_TLTYPE, &type, text, &size), -1016, "");
    EXPECT_TL_ERROR(info.GetInfo(DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, text, &size), -1003,
                    "Information 9 not implemented");
}

// Two records differing only in the host controller's vendor count as the same device, while a
// changed user-defined name makes them different.
TEST(DeviceInfo, SameInfoIgnoresTheHostController) {
    U3V_DEVICE_INFO other = Record();
    other.hostControllerVendorId = 0x1B73;
    EXPECT_TRUE(CDeviceInfo(Record()).IsSameInfo(CDeviceInfo(other)));
    other.userDefinedName = "renamed";
    EXPECT_FALSE(CDeviceInfo(Record()).IsSameInfo(CDeviceInfo(other)));
}

}  // namespace
