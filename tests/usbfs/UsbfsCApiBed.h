// What the C API's tests on an emulated USB bus share: the bed with one camera plugged in and the
// library opened, the calls every test makes, and the program's start inside the bed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "UsbfsTestbed.h"
#include "ZvIAPI.h"

std::string LastErrorText(int32_t& code);
std::vector<ZV_DEVICE_BASE_INFO> Devices();
ZV_STATUS OpenBySerial(const std::string& serial, ZV_DEV_HANDLE* handle);

class CUsbfsCApiBed : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Process flags are shared by every test process that runs: a serial number of our own.
    const std::string m_serial = "CAPI" + std::to_string(getpid());
    CUsbfsTestbed m_bed;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
};

// The test program's main: runs every test inside the bed, with the library's folders its own.
int RunInUsbfsBed(int argc, char** argv);
