// A camera whose node this user may not open, seen through what the kernel shows every user in
// sysfs: its descriptors and the strings its device descriptor names. Only descriptors are read;
// nothing reaches the camera itself.
#pragma once

#include <libusb.h>

#include <string>
#include <vector>

#include "DeviceLink.h"

namespace ZvU3VDriver {

class CUsbfsAttributeLink : public IDeviceLink {
public:
    // Throws the system error code when sysfs shows no descriptors in this folder.
    explicit CUsbfsAttributeLink(const std::string& sysfsFolder);

    const void* Identity() const override { return this; }
    bool IsConnected() const override { return true; }
    uint32_t Generation() const override { return 0; }
    uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                             uint32_t* transferred) override;
    void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                    ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held) override;
    uint32_t AbortPipe(uint8_t endpoint) override;
    uint32_t ResetPipe(uint8_t endpoint) override;
    void CancelOwner(const void*) override {}
    uint32_t Recover() override;

private:
    std::vector<uint8_t> __Descriptor(uint8_t type, uint8_t index) const;

    std::vector<uint8_t> m_descriptors;  // the device descriptor, then the configurations
    std::string m_manufacturer;
    std::string m_product;
    std::string m_serial;
};

}  // namespace ZvU3VDriver
