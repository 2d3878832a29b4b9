#pragma once

class CDeviceManager {
public:
    // Re-enumerates the whole device tree.
    void RescanDevices();
};
