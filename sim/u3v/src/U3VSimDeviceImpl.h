// Everything behind one simulated USB3 Vision device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "U3VControlChannel.h"
#include "U3VEndpointQueue.h"
#include "U3VRegisterMap.h"
#include "U3VStreamEngine.h"

namespace ZvSim {

// Owns all parts of one device and wires them together: the register map calls back into this
// object through the hook interface, and the control channel and stream engine work on the
// register map and the queues. The parts hold references to each other, so the order of the
// members matters.
class CU3VSimDeviceImpl : public IU3VRegisterHooks {
public:
    CU3VSimDeviceImpl(const CAMERA_IDENTITY& identity, uint32_t instance);
    ~CU3VSimDeviceImpl() override;

    CSimCamera& Camera() { return m_camera; }
    const std::string& DevicePath() const { return m_devicePath; }
    const std::string& DriverKey() const { return m_driverKey; }
    U3V_LOCATION Location() const;
    void SetLocation(const U3V_LOCATION& location);

    bool IsConnected() const { return m_connected.load(); }
    uint32_t Generation() const { return m_generation.load(); }
    uint32_t ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t* transferred);
    void SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                    BULK_COMPLETION completion);
    uint32_t AbortPipe(uint8_t endpoint);
    uint32_t ResetPipe(uint8_t endpoint);
    void CancelOwner(const void* owner);
    uint32_t Recover();

    CU3VRegisterMap& Registers() { return m_registers; }
    CU3VControlChannel& Control() { return m_control; }
    CU3VStreamEngine& Stream() { return m_streamEngine; }
    U3V_USB_IDENTITY UsbIdentity() const;
    void SetUsbIdentity(const U3V_USB_IDENTITY& identity);
    void FailTransfer(uint8_t endpoint, uint32_t transferIndex, TRANSFER_FAULT fault);
    void FailStringDescriptors(uint32_t count) { m_stringFailures = count; }
    void InjectEventPacket(const std::vector<uint8_t>& packet);
    void StallHaltRequests(bool stall) { m_stallHalt = stall; }
    void HoldStreamRequests(bool hold) { m_stream.HoldAborts(hold); }
    void Unplug();
    void Replug();
    void SetRestartDelay(uint32_t milliseconds) { m_restartDelayMs = milliseconds; }
    void ClearFaults();
    uint32_t RecoverCount() const { return m_recoverCount.load(); }
    // Not const, because the queue lookup it shares with the other methods hands out a modifiable
    // queue.
    bool IsHalted(uint8_t endpoint);

    uint16_t OnStreamEnable(bool enable) override;
    uint16_t OnEventEnable(bool enable) override;
    void OnEventTest() override;
    void OnUpgradeRestart() override;

private:
    CU3VEndpointQueue* __Queue(uint8_t endpoint);
    uint32_t __GetDescriptor(uint16_t value, uint8_t* data, uint32_t length, uint32_t* transferred);
    uint32_t __SetHalt(uint8_t endpoint, bool halted);
    // Also counts the transfer, so it must be called exactly once for each submission that is to
    // be numbered.
    bool __TakeTransferFault(uint8_t endpoint, TRANSFER_FAULT& fault);
    void __Disconnect();
    // Off the bus at once; what was outstanding is ended by __Disconnect on the restart thread.
    void __LeaveBus();
    void __Connect(bool upgradeApplication);
    void __PushEvent(uint16_t eventId, uint64_t timestamp, const uint8_t* data, uint32_t size);
    void __RunEvents();
    void __RunTimer();

    CSimCamera m_camera;
    const std::string m_devicePath;
    const std::string m_driverKey;
    // Guards the location, the USB identity and the two transfer maps below; the other state is
    // atomic or belongs to a part.
    mutable std::mutex m_lock;
    U3V_LOCATION m_location;
    U3V_USB_IDENTITY m_usb;
    // By endpoint, then by the absolute number of the transfer, as counted in m_transferCounts.
    std::map<uint8_t, std::map<uint32_t, TRANSFER_FAULT>> m_transferFaults;
    std::map<uint8_t, uint32_t> m_transferCounts;

    // Goes with m_timerWake. The stop flag, and the connected flag in __LeaveBus, are changed
    // under it so that a waiting thread cannot miss the change.
    std::mutex m_timerLock;
    // Shared by the queues, the timer thread and the restart thread, so a waiter can be woken for
    // another's reason and must check its own condition. It has to be declared before the queues
    // that refer to it.
    std::condition_variable m_timerWake;
    CU3VEndpointQueue m_heldCommands;  // control OUT requests that never complete on their own
    CU3VEndpointQueue m_acknowledges;
    CU3VEndpointQueue m_events;
    CU3VEndpointQueue m_stream;
    // Declared ahead of the control channel and the stream engine, which are constructed with
    // references to it and are destroyed before it.
    CU3VRegisterMap m_registers;
    CU3VControlChannel m_control;
    CU3VStreamEngine m_streamEngine;

    std::atomic<bool> m_connected{true};
    // Starts at 1 and goes up with each return to the bus, so a host can tell a device that came
    // back from one that never left.
    std::atomic<uint32_t> m_generation{1};
    std::atomic<uint32_t> m_stringFailures{0};
    std::atomic<bool> m_stallHalt{false};
    std::atomic<uint32_t> m_recoverCount{0};
    std::atomic<uint32_t> m_restartDelayMs{200};
    std::atomic<uint16_t> m_eventRequestId{0};
    std::atomic<bool> m_stop{false};
    // The threads are declared last, so that they start when all members above are constructed;
    // the destructor joins them before any member goes away.
    std::thread m_restartThread;
    std::thread m_eventThread;
    std::thread m_timerThread;
};

}  // namespace ZvSim
