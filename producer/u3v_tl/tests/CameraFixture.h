// The producer loaded with dlopen over simulated cameras that each test sets up itself, with the
// description cache in a folder of its own.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ProducerFixture.h"
#include "sim/U3VSim.h"

class CameraTest : public ProducerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Cameras Serial(1), Serial(2), ... on root ports 1, 2, ...
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> AddCameras(size_t count);
    // Where a new camera is plugged in: the simulated cameras' own bus unless a suite says otherwise.
    virtual std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) {
        return ZvSim::U3VAddCamera(identity);
    }
    // GCInitLib, TLOpen, TLUpdateInterfaceList and TLOpenInterface of the one interface.
    void OpenInterface();
    bool8_t UpdateDevices();
    std::vector<std::string> DeviceIDs();
    // IFOpenDevice with control access; the handle stays null on failure.
    GC_ERROR Open(const std::string& id, DEV_HANDLE* phDevice, DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL);
    // Update, then open the only camera and take its port.
    void OpenFirstCamera();
    std::string IFString(uint64_t address, size_t size);
    uint32_t IFWord(uint64_t address);
    GC_ERROR IFWriteWord(uint64_t address, uint32_t value);

    // Serial numbers of this process alone: process flags are shared by every test process that runs.
    static std::string Serial(size_t n) { return "P" + std::to_string(getpid()) + "N" + std::to_string(n); }
    static std::string Id(size_t n) { return "ZvSim(" + Serial(n) + ")"; }

    std::string m_cacheDir;
    IF_HANDLE m_if = nullptr;
    DEV_HANDLE m_dev = nullptr;
    PORT_HANDLE m_port = nullptr;
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_cameras;
};
