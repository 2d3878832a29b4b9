/*
 * Adapts a simulated camera to IDeviceLink by forwarding the calls to it. The time-out of a
 * control transfer and the hold notice of a bulk request are dropped on the way.
 */
#include "DeviceLink.h"

namespace ZvU3VDriver {

namespace {

class CSimDeviceLink : public IDeviceLink {
public:
    explicit CSimDeviceLink(std::shared_ptr<ZvSim::CU3VSimDevice> device) : m_device(std::move(device)) {}

    // The device's address, so that links made separately for one camera compare equal and share a
    // CDescriptorCache.
    const void* Identity() const override { return m_device.get(); }
    bool IsConnected() const override { return m_device->IsConnected(); }
    uint32_t Generation() const override { return m_device->Generation(); }
    uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t /*timeoutMs*/,
                             uint32_t* transferred) override {
        return m_device->ControlTransfer(setup, data, length, transferred);
    }
    // The time-out does reach the device here; only the notice is ignored, so a caller is never
    // told of a held request.
    void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                    ZvSim::BULK_COMPLETION completion, HOLD_NOTICE) override {
        m_device->SubmitBulk(endpoint, data, length, timeoutMs, owner, std::move(completion));
    }
    uint32_t AbortPipe(uint8_t endpoint) override { return m_device->AbortPipe(endpoint); }
    uint32_t ResetPipe(uint8_t endpoint) override { return m_device->ResetPipe(endpoint); }
    void CancelOwner(const void* owner) override { m_device->CancelOwner(owner); }
    uint32_t Recover() override { return m_device->Recover(); }

private:
    // Shared ownership keeps the address given by Identity from being reused while the link lives.
    std::shared_ptr<ZvSim::CU3VSimDevice> m_device;
};

}  // namespace

std::shared_ptr<IDeviceLink> SimDeviceLink(std::shared_ptr<ZvSim::CU3VSimDevice> device) {
    return std::make_shared<CSimDeviceLink>(std::move(device));
}

}  // namespace ZvU3VDriver
