// What the driver needs of one device on the bus. The simulated cameras and cameras on a
// real USB bus both serve it, so the I/O controls above it are written once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/U3VSim.h"

namespace ZvU3VDriver {

// Told true when a bulk request is held back for host memory, false once it went on to the bus.
using HOLD_NOTICE = std::function<void(bool held)>;

class IDeviceLink {
public:
    virtual ~IDeviceLink() = default;
    // Tells two links to one device from links to two devices (a replugged device is another).
    virtual const void* Identity() const = 0;
    virtual bool IsConnected() const = 0;
    // Changes whenever the device re-enumerates under the same identity.
    virtual uint32_t Generation() const = 0;
    // Statuses are system error codes (ZvSim::U3V_USB_STATUS).
    virtual uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                                     uint32_t* transferred) = 0;
    // The completion runs exactly once, possibly before this returns; the notice never after it.
    virtual void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                            ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held) = 0;
    virtual uint32_t AbortPipe(uint8_t endpoint) = 0;
    virtual uint32_t ResetPipe(uint8_t endpoint) = 0;
    // Ends every request of the owner; when it returns, none of their completions still runs.
    virtual void CancelOwner(const void* owner) = 0;
    virtual uint32_t Recover() = 0;
};

std::shared_ptr<IDeviceLink> SimDeviceLink(std::shared_ptr<ZvSim::CU3VSimDevice> device);

}  // namespace ZvU3VDriver
