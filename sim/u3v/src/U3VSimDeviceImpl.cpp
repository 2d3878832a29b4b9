/*
 * Plays the device side of the USB bus for one simulated camera. Control transfers are answered at
 * once, while bulk requests wait in a queue for their endpoint until data, a timeout, an abort or
 * a disconnect ends them; commands on the control OUT endpoint go to the control channel, which
 * works on the register map. Register writes come back through the hook methods to start the
 * stream, send a test event or restart into the upgrade application. Two threads run for the life
 * of the object, one turning camera events into packets and one expiring requests, and a third
 * exists only for an upgrade restart. The connected flag gates host access, so disconnecting
 * clears it first and connecting sets it last.
 */
#include "U3VSimDeviceImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "U3VDescriptors.h"

namespace ZvSim {

namespace {

// The first three are the standard USB request codes; the fourth is a vendor request that returns
// the bootstrap's init register.
constexpr uint8_t REQUEST_CLEAR_FEATURE = 1;
constexpr uint8_t REQUEST_SET_FEATURE = 3;
constexpr uint8_t REQUEST_GET_DESCRIPTOR = 6;
constexpr uint8_t REQUEST_INIT_REGISTER = 0xB0;
constexpr uint16_t EVENT_TEST_ID = 0x4FFF;
// Stored low byte first, this reads as the characters U3VE at the start of an event packet.
constexpr uint32_t U3VE_PREFIX = 0x45563355;
constexpr uint16_t EVENT_CMD = 0x0C00;
// Once this many segments wait for the host, further events are dropped instead of letting the
// queue grow without bound.
constexpr size_t MAX_QUEUED_EVENTS = 64;
// Longest sleep of the event and timer threads, and so about the longest either takes to notice a
// stop or a missed wake.
constexpr uint32_t POLL_MS = 20;

// Writes the low bytes of the value in little-endian order whatever the host's own order: 0x1234
// with width 2 becomes 0x34, 0x12. The width may be at most 8, since a larger shift of a 64-bit
// value is undefined.
void Store(uint8_t* data, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string MakeDevicePath(const CAMERA_IDENTITY& identity, uint32_t instance) {
    char text[256];
    // Lookup by path depends on this text being unique, which the instance number ensures even for
    // equal serial numbers. A text longer than the buffer is cut off, not overrun.
    std::snprintf(text, sizeof(text), "\\\\?\\usb#vid_5a56&pid_0001#%s&%u#%s", identity.SerialNumber.c_str(),
                  instance, U3VDriverClassGuid());
    return text;
}

std::string MakeDriverKey(uint32_t instance) {
    char text[64];
    std::snprintf(text, sizeof(text), "{1a715c74-7e4e-4a29-8e25-41f449eebca3}\\%04u", instance);
    return text;
}

}  // namespace

// Members are built in the order the class declares them, not the order written here. The two
// threads come last there, so the queues, registers and flags they use exist before they run.
CU3VSimDeviceImpl::CU3VSimDeviceImpl(const CAMERA_IDENTITY& identity, uint32_t instance)
    : m_camera(identity),
      m_devicePath(MakeDevicePath(identity, instance)),
      m_driverKey(MakeDriverKey(instance)),
      m_heldCommands(m_timerWake),
      m_acknowledges(m_timerWake),
      m_events(m_timerWake),
      m_stream(m_timerWake),
      m_registers(m_camera, *this),
      m_control(m_camera, m_registers, m_acknowledges),
      m_streamEngine(m_camera, m_registers, m_stream),
      m_eventThread([this] { __RunEvents(); }),
      m_timerThread([this] { __RunTimer(); }) {}

CU3VSimDeviceImpl::~CU3VSimDeviceImpl() {
    {
        // Under the timer's lock, so that a thread about to wait on it cannot miss the stop.
        std::lock_guard<std::mutex> guard(m_timerLock);
        m_stop = true;
    }
    // Ends waits inside the camera, so a thread blocked there gets to see the stop flag.
    m_camera.CancelWaits();
    m_timerWake.notify_all();
    // A mode write still being handled would start a restart thread beside this join.
    m_control.Stop();
    if (m_restartThread.joinable()) m_restartThread.join();
    m_eventThread.join();
    m_timerThread.join();
    // With the restart, event and timer threads gone, the requests still outstanding are completed
    // here, so that their owners hear of the end.
    for (CU3VEndpointQueue* queue : {&m_heldCommands, &m_acknowledges, &m_events, &m_stream})
        queue->Abort(USB_NOT_CONNECTED);
}

U3V_LOCATION CU3VSimDeviceImpl::Location() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_location;
}

void CU3VSimDeviceImpl::SetLocation(const U3V_LOCATION& location) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_location = location;
}

U3V_USB_IDENTITY CU3VSimDeviceImpl::UsbIdentity() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_usb;
}

void CU3VSimDeviceImpl::SetUsbIdentity(const U3V_USB_IDENTITY& identity) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_usb = identity;
}

// Endpoints outside these four have no queue. Callers must check for null and turn it into a stall
// or an invalid request.
CU3VEndpointQueue* CU3VSimDeviceImpl::__Queue(uint8_t endpoint) {
    switch (endpoint) {
        case EP_CONTROL_OUT: return &m_heldCommands;
        case EP_CONTROL_IN: return &m_acknowledges;
        case EP_EVENT_IN: return &m_events;
        case EP_STREAM_IN: return &m_stream;
        default: return nullptr;
    }
}

// Decodes the eight setup bytes, whose 16-bit fields are little-endian, and answers at once.
// Anything not recognised is stalled, as a USB device does with a request it does not support.
uint32_t CU3VSimDeviceImpl::ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length,
                                            uint32_t* transferred) {
    *transferred = 0;
    if (!m_connected) return USB_NOT_CONNECTED;
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = static_cast<uint16_t>(setup[2] | setup[3] << 8);
    const uint16_t index = static_cast<uint16_t>(setup[4] | setup[5] << 8);
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    // Neither the caller's buffer nor the length asked for in the setup packet may be exceeded, so
    // the smaller one limits the answer.
    const uint32_t available = std::min<uint32_t>(length, wLength);
    if (requestType == 0x80 && request == REQUEST_GET_DESCRIPTOR)
        return __GetDescriptor(value, data, available, transferred);
    if (requestType == 0xC0 && request == REQUEST_INIT_REGISTER) {
        uint8_t word[4];
        Store(word, m_registers.Bootstrap().InitRegister, 4);
        *transferred = std::min<uint32_t>(available, 4);
        std::memcpy(data, word, *transferred);
        return USB_OK;
    }
    // Request type 0x02 addresses an endpoint, and feature 0 is the endpoint halt. Only setting it
    // can be made to fail; clearing still works, so a host can recover.
    if (requestType == 0x02 && value == 0 && (request == REQUEST_SET_FEATURE || request == REQUEST_CLEAR_FEATURE)) {
        if (request == REQUEST_SET_FEATURE && m_stallHalt) return USB_STALL;
        return __SetHalt(static_cast<uint8_t>(index), request == REQUEST_SET_FEATURE);
    }
    return USB_STALL;
}

// The high byte of the value selects the kind of descriptor and the low byte its index. A host
// commonly asks for a few bytes first to learn the full length, so a short buffer gets the
// beginning and no error.
uint32_t CU3VSimDeviceImpl::__GetDescriptor(uint16_t value, uint8_t* data, uint32_t length, uint32_t* transferred) {
    const uint8_t type = static_cast<uint8_t>(value >> 8);
    const uint8_t index = static_cast<uint8_t>(value);
    std::vector<uint8_t> bytes;
    const U3V_USB_IDENTITY usb = UsbIdentity();
    if (type == 1 && index == 0) {
        bytes = BuildDeviceDescriptor(usb);
    } else if (type == 2 && index == 0) {
        bytes = BuildConfigurationDescriptor(usb);
    } else if (type == 3) {
        uint32_t failures = m_stringFailures.load();
        // Takes one failure from the counter without going below zero. A failed exchange reloads
        // the current count, so two concurrent requests cannot use up the same failure.
        while (failures > 0 && !m_stringFailures.compare_exchange_weak(failures, failures - 1)) {
        }
        if (failures > 0) return USB_STALL;
        bytes = BuildStringDescriptor(index, m_camera.Identity(), m_camera.UserDefinedName());
    }
    // Empty bytes mean no such descriptor, whether the type is unknown or the builder had nothing
    // for the index.
    if (bytes.empty()) return USB_STALL;
    *transferred = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size()));
    std::memcpy(data, bytes.data(), *transferred);
    return USB_OK;
}

uint32_t CU3VSimDeviceImpl::__SetHalt(uint8_t endpoint, bool halted) {
    CU3VEndpointQueue* queue = __Queue(endpoint);
    if (queue == nullptr) return USB_STALL;
    queue->SetHalted(halted);
    // Halting a control endpoint resets the control channel.
    if (halted && (endpoint == EP_CONTROL_IN || endpoint == EP_CONTROL_OUT)) m_control.Flush();
    return USB_OK;
}

// Numbers the transfers of each endpoint and looks for a fault planned for this number. The fault
// is removed when taken, so it strikes once. The count goes up even without a fault, since
// FailTransfer plans relative to it.
bool CU3VSimDeviceImpl::__TakeTransferFault(uint8_t endpoint, TRANSFER_FAULT& fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t number = m_transferCounts[endpoint]++;
    auto& faults = m_transferFaults[endpoint];
    const auto found = faults.find(number);
    if (found == faults.end()) return false;
    fault = found->second;
    faults.erase(found);
    return true;
}

// The completion may run inside this call, when the request is refused or is a command, or later
// from the queue. A caller must therefore not hold a lock that its completion needs.
void CU3VSimDeviceImpl::SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs,
                                   const void* owner, BULK_COMPLETION completion) {
    CU3VEndpointQueue* queue = __Queue(endpoint);
    if (queue == nullptr) return completion(USB_INVALID_REQUEST, 0);
    if (!m_connected) return completion(USB_NOT_CONNECTED, 0);
    TRANSFER_FAULT fault = TRANSFER_FAULT::IoError;
    const bool faulty = __TakeTransferFault(endpoint, fault);
    // An I/O error ends the transfer here, before the queue or the control channel sees it, so a
    // command failed this way is never carried out.
    if (faulty && fault == TRANSFER_FAULT::IoError) return completion(USB_STALL, 0);
    auto* bytes = static_cast<uint8_t*>(data);
    // A sound command is handled before its transfer completes. One with another fault skips this
    // and is parked in the held queue, where nothing answers it and only a timeout, cancel, abort
    // or disconnect ends it.
    if (endpoint == EP_CONTROL_OUT && !faulty) {
        if (queue->IsHalted()) return completion(USB_STALL, 0);
        m_control.Receive(bytes, length);
        return completion(USB_OK, length);
    }
    queue->Submit(bytes, length, timeoutMs, owner, std::move(completion), faulty);
}

uint32_t CU3VSimDeviceImpl::AbortPipe(uint8_t endpoint) {
    CU3VEndpointQueue* queue = __Queue(endpoint);
    if (queue == nullptr) return USB_INVALID_REQUEST;
    // Requests are aborted even when the device is gone; only the returned status tells the
    // difference.
    queue->Abort(USB_ABORTED);
    return m_connected ? USB_OK : USB_NOT_CONNECTED;
}

uint32_t CU3VSimDeviceImpl::ResetPipe(uint8_t endpoint) {
    CU3VEndpointQueue* queue = __Queue(endpoint);
    if (queue == nullptr) return USB_INVALID_REQUEST;
    if (!m_connected) return USB_NOT_CONNECTED;
    queue->SetHalted(false);
    return USB_OK;
}

void CU3VSimDeviceImpl::CancelOwner(const void* owner) {
    for (CU3VEndpointQueue* queue : {&m_heldCommands, &m_acknowledges, &m_events, &m_stream})
        queue->CancelOwner(owner);
}

// Only counts the call and reports the connection; halts and queued requests are left as they are.
uint32_t CU3VSimDeviceImpl::Recover() {
    ++m_recoverCount;
    return m_connected ? USB_OK : USB_NOT_CONNECTED;
}

bool CU3VSimDeviceImpl::IsHalted(uint8_t endpoint) {
    CU3VEndpointQueue* queue = __Queue(endpoint);
    return queue != nullptr && queue->IsHalted();
}

void CU3VSimDeviceImpl::FailTransfer(uint8_t endpoint, uint32_t transferIndex, TRANSFER_FAULT fault) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored under the absolute transfer number. After 5 transfers an index of 2 is filed under 7,
    // which is met by the third submission from now, as numbers 5 and 6 pass first.
    m_transferFaults[endpoint][m_transferCounts[endpoint] + transferIndex] = fault;
}

void CU3VSimDeviceImpl::ClearFaults() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The transfer counts stay, so numbering runs on and faults planned later still land
        // correctly.
        m_transferFaults.clear();
    }
    m_stringFailures = 0;
    m_stallHalt = false;
    m_streamEngine.DropLeaders(0);
    m_stream.HoldAborts(false);
    m_control.ClearFaults();
    m_camera.ClearFaults();
}

void CU3VSimDeviceImpl::__Disconnect() {
    // Cleared before the queues are emptied, so that new submissions are refused while the
    // outstanding ones are being ended.
    m_connected = false;
    m_streamEngine.Enable(false);
    m_control.Flush();
    for (CU3VEndpointQueue* queue : {&m_heldCommands, &m_acknowledges, &m_events, &m_stream}) {
        queue->Abort(USB_NOT_CONNECTED);
        // Aborting ends the waiting requests, and dropping removes data no request has fetched;
        // otherwise a host could read packets from before the disconnect after a replug.
        queue->DropData();
    }
}

void CU3VSimDeviceImpl::__Connect(bool upgradeApplication) {
    // Coming back on the bus is a power-on.
    m_registers.PowerOn(upgradeApplication);
    m_camera.Reset();
    for (CU3VEndpointQueue* queue : {&m_heldCommands, &m_acknowledges, &m_events, &m_stream})
        queue->SetHalted(false);
    // Raised before the device shows as connected, so whoever sees it back also sees the new
    // generation.
    ++m_generation;
    m_connected = true;
}

void CU3VSimDeviceImpl::Unplug() { __Disconnect(); }

void CU3VSimDeviceImpl::Replug() {
    // Does nothing while the device is still on the bus; otherwise it comes back in its normal
    // application, not the upgrade one.
    if (!m_connected) __Connect(false);
}

void CU3VSimDeviceImpl::OnUpgradeRestart() {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier restart
    // has to be joined first.
    if (m_restartThread.joinable()) m_restartThread.join();
    // The device leaves the bus as its acknowledge of the mode write goes: a host holding that
    // acknowledge never finds the old application, however its threads and this one are scheduled.
    m_control.OnAcknowledgeGone([this] { __LeaveBus(); });
    // A host that never collects it is not waited for longer than a host waits for an answer.
    const std::chrono::milliseconds unanswered(2 * uint64_t{m_registers.Bootstrap().MaxDeviceResponseTimeMs});
    m_restartThread = std::thread([this, unanswered] {
        // A camera closed before or during its restart stays away; its owner does not wait the
        // restart out, and ends what is outstanding itself.
        std::unique_lock<std::mutex> guard(m_timerLock);
        // Ends early on a stop or when __LeaveBus has cleared the connected flag. The predicate
        // also covers a notification sent before the wait began.
        m_timerWake.wait_for(guard, unanswered, [this] { return m_stop || !m_connected; });
        if (m_stop) return;
        // Released while disconnecting, because the timer thread needs the same lock for each
        // round.
        guard.unlock();
        __Disconnect();
        guard.lock();
        // Here only a stop ends the wait early, and then the device stays off the bus.
        if (m_timerWake.wait_for(guard, std::chrono::milliseconds(m_restartDelayMs.load()), [this] { return m_stop.load(); }))
            return;
        guard.unlock();
        __Connect(true);
    });
}

void CU3VSimDeviceImpl::__LeaveBus() {
    {
        // Under the timer's lock, so that the restart thread about to wait cannot miss it.
        std::lock_guard<std::mutex> guard(m_timerLock);
        m_connected = false;
    }
    m_timerWake.notify_all();
}

// The returned status is the outcome of the register write. Enabling is refused while the stream
// endpoint is halted; disabling is accepted in any state.
uint16_t CU3VSimDeviceImpl::OnStreamEnable(bool enable) {
    if (enable && m_stream.IsHalted()) return U3V_STATUS_STREAM_ENDPOINT_HALTED;
    m_streamEngine.Enable(enable);
    return 0;
}

// Nothing is started here: the event thread asks the register map for the enable state with each
// event.
uint16_t CU3VSimDeviceImpl::OnEventEnable(bool enable) {
    if (enable && m_events.IsHalted()) return U3V_STATUS_EVENT_ENDPOINT_HALTED;
    return 0;
}

void CU3VSimDeviceImpl::InjectEventPacket(const std::vector<uint8_t>& packet) {
    // The copy is handed over together with its pointer, so the bytes outlive this call. The
    // packet goes out as given, without the length limit, queue limit or enable check that
    // ordinary events meet.
    auto bytes = std::make_shared<std::vector<uint8_t>>(packet);
    m_events.Push(bytes->data(), static_cast<uint32_t>(bytes->size()), bytes);
}

void CU3VSimDeviceImpl::OnEventTest() { __PushEvent(EVENT_TEST_ID, m_camera.TimestampNs(), nullptr, 0); }

void CU3VSimDeviceImpl::__PushEvent(uint16_t eventId, uint64_t timestamp, const uint8_t* data, uint32_t size) {
    if (m_events.QueuedSegments() >= MAX_QUEUED_EVENTS) return;
    const uint32_t limit = m_registers.Bootstrap().MaxEventTransferLength;
    const uint32_t header = 12 + 12;
    if (limit < header) return;
    // Cuts the event data to what the host accepts in one transfer. With a limit of 1024 and 2000
    // bytes of data, 1000 bytes remain after the 24 header bytes.
    size = std::min(size, limit - header);
    auto packet = std::make_shared<std::vector<uint8_t>>(header + size, 0);
    uint8_t* bytes = packet->data();
    Store(bytes, U3VE_PREFIX, 4);
    Store(bytes + 6, EVENT_CMD, 2);
    // The length counts what follows the first 12 bytes: the 12 bytes of event header plus the
    // data.
    Store(bytes + 8, 12 + size, 2);
    // The id goes up by one for each packet and wraps from 65535 to 0.
    Store(bytes + 10, m_eventRequestId++, 2);
    Store(bytes + 14, eventId, 2);
    Store(bytes + 16, timestamp, 8);
    if (size > 0) std::memcpy(bytes + 24, data, size);
    m_events.Push(packet->data(), static_cast<uint32_t>(packet->size()), packet);
}

void CU3VSimDeviceImpl::__RunEvents() {
    while (!m_stop) {
        if (!m_camera.WaitEvent(POLL_MS)) continue;
        EVENT_RECORD record;
        // Events are taken out even when the host has not enabled them, so old ones do not pile up
        // and arrive in a burst later.
        while (m_camera.PopEvent(record)) {
            if (m_connected && m_registers.IsEventEnabled())
                __PushEvent(record.EventId, record.TimestampNs, record.Data, record.DataSize);
        }
    }
}

void CU3VSimDeviceImpl::__RunTimer() {
    std::unique_lock<std::mutex> guard(m_timerLock);
    while (!m_stop) {
        // The queues are visited without the timer lock, so expiring requests does not hold up
        // whoever needs it to set a flag.
        guard.unlock();
        const auto now = SimClock::now();
        // The sleep lasts until the earliest deadline the queues report, but at most the poll
        // interval. A notification that falls between the visit and the wait therefore costs only
        // that long.
        SimClock::time_point next = now + std::chrono::milliseconds(POLL_MS);
        for (CU3VEndpointQueue* queue : {&m_heldCommands, &m_acknowledges, &m_events, &m_stream})
            next = std::min(next, queue->ExpireRequests(now));
        guard.lock();
        m_timerWake.wait_until(guard, next);
    }
}

}  // namespace ZvSim
