// One open camera on the USB bus: control transfers, asynchronous bulk transfers straight into
// the caller's memory, pipe requests. Every transfer libusb still owns is cancelled and reaped
// before its memory can go. Stream transfers keep within the process's usbfs memory budget.
#pragma once

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "DeviceLink.h"
#include "U3VLayout.h"
#include "UsbfsContext.h"

namespace ZvU3VDriver {

class CUsbfsDeviceLink : public IDeviceLink {
public:
    // Opens the device and, when asked to, claims the USB3 Vision interfaces its listing found;
    // throws the system error code. Unclaimed, the link still reads the device's descriptors.
    CUsbfsDeviceLink(CUsbfsContext& context, libusb_device* device, const std::vector<U3V_INTERFACE>& interfaces,
                     bool claim);
    ~CUsbfsDeviceLink() override;
    CUsbfsDeviceLink(const CUsbfsDeviceLink&) = delete;
    CUsbfsDeviceLink& operator=(const CUsbfsDeviceLink&) = delete;

    const void* Identity() const override { return m_device; }
    // While transaction errors on more than one pipe, with nothing completed since, suggest a
    // pulled cable whose hub has not reported it yet, waits a while for the node to go.
    bool IsConnected() const override;
    uint32_t Generation() const override { return 0; }
    uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                             uint32_t* transferred) override;
    void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                    ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held) override;
    uint32_t AbortPipe(uint8_t endpoint) override;
    uint32_t ResetPipe(uint8_t endpoint) override;
    void CancelOwner(const void* owner) override;
    uint32_t Recover() override;

private:
    struct PENDING;
    // Claims the interfaces, each in its USB3 Vision alternate setting; a libusb error code.
    int __ClaimInterfaces(const std::vector<U3V_INTERFACE>& interfaces);
    static void LIBUSB_CALL __OnTransferDone(libusb_transfer* transfer);
    uint32_t __Status(int libusbError);
    // Hands a filled transfer on; the completion runs exactly once.
    void __Submit(libusb_transfer* transfer, const void* owner, uint8_t endpoint, uint32_t length, uint32_t timeoutMs,
                  ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held);
    // Gives the request to libusb. One refused for memory while it may wait stays with the
    // budget; any other the kernel did not take is completed here.
    CUsbfsMemoryBudget::OUTCOME __SubmitNow(PENDING* pending, bool mayWait);
    void __NoteRefusal(bool stream);
    static void __Complete(PENDING* pending, uint32_t status);
    // Under the lock: what a finished request tells of the cable.
    void __NoteOutcome(uint8_t endpoint, libusb_transfer_status status);
    void __AwaitNodeGone() const;
    // Cancels the requests the test picks and waits until libusb gave every one of them back.
    template <typename PICK>
    void __CancelAndWait(PICK pick);

    CUsbfsContext& m_context;
    libusb_device* const m_device;
    libusb_device_handle* m_handle = nullptr;
    std::vector<int> m_interfaces;
    std::vector<uint8_t> m_bulkEndpoints;
    std::vector<uint8_t> m_streamEndpoints;
    mutable std::atomic<bool> m_connected{true};
    // Pipes whose last request ended in a transaction error; any completed request clears them.
    std::set<uint8_t> m_erroredPipes;
    mutable std::atomic<bool> m_unplugLikely{false};
    mutable std::mutex m_unplugWait;  // one caller watches the node, the others wait for its verdict
    std::atomic<bool> m_memoryReported{false};
    // Stream transfers the kernel refused for memory since the stream last stopped.
    std::atomic<uint64_t> m_streamRefusals{0};
    std::mutex m_lock;
    std::condition_variable m_returned;
    std::set<PENDING*> m_pending;
};

}  // namespace ZvU3VDriver
