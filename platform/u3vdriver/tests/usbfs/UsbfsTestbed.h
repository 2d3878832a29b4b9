// A usbfs test bed: simulated cameras appear as USB devices of the machine (sysfs attributes,
// descriptors, /dev/bus/usb nodes) and every usbfs request libusb sends to a node is answered
// by the camera behind it. The program must run under umockdev's preload library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/U3VSim.h"

class CUsbfsTestbed {
public:
    CUsbfsTestbed();
    ~CUsbfsTestbed();
    CUsbfsTestbed(const CUsbfsTestbed&) = delete;
    CUsbfsTestbed& operator=(const CUsbfsTestbed&) = delete;

    // Plugs the camera into root port `port` of bus 2.
    void Plug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t port);
    // Takes the camera off the bus as a hot unplug does.
    void Unplug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera);

    // From now on the camera reports every transfer this many bytes longer than it was.
    void OverstateLengths(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t extra);

    // Re-runs the program under umockdev-wrapper unless it already runs in a test bed.
    static void EnterMockEnvironment(int argc, char** argv);

private:
    struct IMPL;
    std::unique_ptr<IMPL> m_impl;
};
