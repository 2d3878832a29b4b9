/*
 * Opens one camera through libusb and runs its control and bulk requests as asynchronous transfers
 * that end in a callback. A request becomes a heap record handed to the memory budget, which calls
 * back to submit it once its bytes may go to the kernel. It ends either in libusb's completion
 * callback or, if libusb does not own it, in a direct completion. The set of submitted records,
 * guarded by the link's lock, is what cancelling and closing wait on. That wait relies on the
 * context's completion thread, so the link stays a user of the context until its last request is
 * back.
 */
#include "UsbfsDeviceLink.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "os/Trace.h"
#include "os/Win32.h"

namespace ZvU3VDriver {

namespace {

constexpr uint8_t U3V_PROTOCOL_STREAM = 0x02;
// Callers pass this to wait without end; libusb spells that 0, so LibusbTimeout translates it.
constexpr uint32_t NO_TIMEOUT = 0xFFFFFFFF;
// A hub reports a pulled cable at its next status poll, about every 256 ms; a burst of errors that
// outlasts this was no unplug.
constexpr auto UNPLUG_REPORT_WAIT = std::chrono::milliseconds(2000);
constexpr auto NODE_POLL = std::chrono::milliseconds(10);

// Transaction errors, stalls and overflows all reach the caller as USB_STALL; __NoteOutcome looks
// at the raw status, where they still differ.
uint32_t TransferStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return ZvSim::USB_OK;
        case LIBUSB_TRANSFER_TIMED_OUT: return ZvSim::USB_TIMEOUT;
        case LIBUSB_TRANSFER_CANCELLED: return ZvSim::USB_ABORTED;
        case LIBUSB_TRANSFER_NO_DEVICE: return ZvSim::USB_NOT_CONNECTED;
        default: return ZvSim::USB_STALL;
    }
}

uint32_t ErrorStatus(int error) {
    switch (error) {
        case LIBUSB_SUCCESS: return ZvSim::USB_OK;
        case LIBUSB_ERROR_TIMEOUT: return ZvSim::USB_TIMEOUT;
        case LIBUSB_ERROR_NO_DEVICE: return ZvSim::USB_NOT_CONNECTED;
        case LIBUSB_ERROR_INVALID_PARAM: return ZvSim::USB_INVALID_REQUEST;
        case LIBUSB_ERROR_INTERRUPTED: return ZvSim::USB_ABORTED;
        case LIBUSB_ERROR_NO_MEM: return ZvSim::USB_NO_MEMORY;
        default: return ZvSim::USB_STALL;
    }
}

// Thrown by the constructor. A camera that left between listing and opening gives the same code as
// one that was not found.
DWORD OpenError(int error) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS: return ZvOS::ERROR_ACCESS_DENIED;
        case LIBUSB_ERROR_BUSY: return ZvOS::ERROR_BUSY;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND: return ZvOS::ERROR_FILE_NOT_FOUND;
        default: return ZvOS::ERROR_GEN_FAILURE;
    }
}

unsigned int LibusbTimeout(uint32_t timeoutMs) { return timeoutMs == NO_TIMEOUT ? 0 : timeoutMs; }

}  // namespace

// Made in __Submit and reachable through the transfer's user_data and the budget's tag. Freed
// together with its transfer, by __OnTransferDone if libusb took it, else by __Complete.
struct CUsbfsDeviceLink::PENDING {
    CUsbfsDeviceLink* Link;
    const void* Owner;
    uint8_t Endpoint;
    // Data bytes only, the ceiling for the count reported; for control transfers Transfer->length
    // also includes the 8 setup bytes.
    uint32_t Length;
    bool Stream;
    ZvSim::BULK_COMPLETION Completion;
    libusb_transfer* Transfer;

    // Must give the same value when the request is charged and when Give returns it, or the
    // budget's totals drift. A 65536-byte bulk transfer counts as 66048.
    uint64_t Bytes() const {
        return static_cast<uint64_t>(std::max(Transfer->length, 0)) + CUsbfsMemoryBudget::REQUEST_OVERHEAD;
    }
};

// A throwing constructor gets no destructor call, so failure undoes the steps here. m_interfaces
// holds just what was claimed, and m_handle is still null when the open itself failed.
CUsbfsDeviceLink::CUsbfsDeviceLink(CUsbfsContext& context, libusb_device* device,
                                   const std::vector<U3V_INTERFACE>& interfaces, bool claim)
    : m_context(context), m_device(libusb_ref_device(device)) {
    int result = libusb_open(m_device, &m_handle);
    if (result == LIBUSB_SUCCESS && claim) result = __ClaimInterfaces(interfaces);
    if (result != LIBUSB_SUCCESS) {
        for (int face : m_interfaces) libusb_release_interface(m_handle, face);
        if (m_handle != nullptr) libusb_close(m_handle);
        libusb_unref_device(m_device);
        throw OpenError(result);
    }
    // Last, so that a failed open leaves no user behind to keep the completion thread running.
    m_context.AddUser();
}

int CUsbfsDeviceLink::__ClaimInterfaces(const std::vector<U3V_INTERFACE>& interfaces) {
    // Makes libusb detach a kernel driver when an interface is claimed and attach it again on
    // release.
    libusb_set_auto_detach_kernel_driver(m_handle, 1);
    for (const U3V_INTERFACE& face : interfaces) {
        int result = libusb_claim_interface(m_handle, face.Number);
        if (result != LIBUSB_SUCCESS) return result;
        // Recorded before the alternate setting is tried, so that the constructor releases this
        // interface too if that step fails.
        m_interfaces.push_back(face.Number);
        if (face.AlternateSetting != 0) result = libusb_set_interface_alt_setting(m_handle, face.Number, face.AlternateSetting);
        if (result != LIBUSB_SUCCESS) return result;
        // Stream endpoints land in both lists: Recover clears every bulk pipe, while __Submit
        // needs to tell which ones draw on the stream budget.
        m_bulkEndpoints.insert(m_bulkEndpoints.end(), face.BulkEndpoints.begin(), face.BulkEndpoints.end());
        if (face.Protocol == U3V_PROTOCOL_STREAM)
            m_streamEndpoints.insert(m_streamEndpoints.end(), face.BulkEndpoints.begin(), face.BulkEndpoints.end());
    }
    return LIBUSB_SUCCESS;
}

// The handle and the device belong to the context: given up before the link stops counting as
// its user, as a listing renews a context that has none.
CUsbfsDeviceLink::~CUsbfsDeviceLink() {
    // Comes first because transfers in flight use the handle, and their callbacks use this link.
    __CancelAndWait([](const PENDING&) { return true; });
    for (int face : m_interfaces) libusb_release_interface(m_handle, face);
    libusb_close(m_handle);
    libusb_unref_device(m_device);
    m_context.RemoveUser();
}

// May block for up to UNPLUG_REPORT_WAIT while a pulled cable is suspected.
bool CUsbfsDeviceLink::IsConnected() const {
    if (m_unplugLikely) __AwaitNodeGone();
    return m_connected;
}

// Asks the kernel only, never the device: halting and clearing pipes of a camera that is leaving
// would cost each call its time-outs.
void CUsbfsDeviceLink::__AwaitNodeGone() const {
    std::lock_guard<std::mutex> watching(m_unplugWait);
    const auto deadline = std::chrono::steady_clock::now() + UNPLUG_REPORT_WAIT;
    // The completion thread can end this loop early: a completed transfer clears m_unplugLikely.
    // An unclaimed link has no interface to ask about and leaves at once.
    while (m_unplugLikely && m_connected && !m_interfaces.empty()) {
        // Whether a driver is active does not matter; the call serves to learn whether the node
        // still exists.
        if (libusb_kernel_driver_active(m_handle, m_interfaces.front()) == LIBUSB_ERROR_NO_DEVICE)
            m_connected = false;
        else if (std::chrono::steady_clock::now() >= deadline)
            m_unplugLikely = false;
        else
            std::this_thread::sleep_for(NODE_POLL);
    }
}

void CUsbfsDeviceLink::__NoteOutcome(uint8_t endpoint, libusb_transfer_status status) {
    if (status == LIBUSB_TRANSFER_COMPLETED) {
        m_erroredPipes.clear();
        m_unplugLikely = false;
    } else if (status == LIBUSB_TRANSFER_ERROR) {
        // A set, so repeated errors on one pipe count once: 0x81 twice raises no suspicion, 0x81
        // and then 0x82 does. Time-outs and cancellations neither add to it nor clear it.
        m_erroredPipes.insert(endpoint);
        if (m_erroredPipes.size() > 1) m_unplugLikely = true;
    }
}

uint32_t CUsbfsDeviceLink::__Status(int libusbError) {
    // Once false, m_connected stays false for the life of the link.
    if (libusbError == LIBUSB_ERROR_NO_DEVICE) m_connected = false;
    if (libusbError == LIBUSB_ERROR_NO_MEM)
        VxTRACE("UsbfsDeviceLink", __LINE__, "USB3 Vision camera: %s; the transfer's time-out passed first",
                m_context.Budget().LimitText().c_str());
    return ErrorStatus(libusbError);
}

// Blocks until the asynchronous transfer ends. It must not run on the completion thread, which
// would then wait for a callback that it has to deliver itself.
uint32_t CUsbfsDeviceLink::ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                                           uint32_t* transferred) {
    *transferred = 0;
    // wLength is little-endian: bytes 0x00 0x01 mean 256. With a caller's buffer of 64, count
    // becomes 64.
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(wLength, length));
    const bool deviceToHost = (setup[0] & LIBUSB_ENDPOINT_IN) != 0;
    // Setup and data stage in a block of our own: the caller's memory only sees what fits it.
    std::vector<uint8_t> block(LIBUSB_CONTROL_SETUP_SIZE + count);
    std::copy(setup, setup + LIBUSB_CONTROL_SETUP_SIZE, block.begin());
    // The device must be asked for no more than the block holds, and libusb_fill_control_transfer
    // takes the transfer's length from these two bytes, so they are rewritten before it runs.
    block[6] = static_cast<uint8_t>(count);
    block[7] = static_cast<uint8_t>(count >> 8);
    if (!deviceToHost && count > 0) std::copy(data, data + count, block.begin() + LIBUSB_CONTROL_SETUP_SIZE);

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    uint32_t status = ZvSim::USB_OK;
    uint32_t moved = 0;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) return ZvSim::USB_STALL;
    libusb_fill_control_transfer(transfer, m_handle, block.data(), &CUsbfsDeviceLink::__OnTransferDone, nullptr,
                                 LibusbTimeout(timeoutMs));
    __Submit(
        transfer, &block, 0, count, timeoutMs,
        [&](uint32_t result, uint32_t bytes) {
            // Notified under the lock, so the waiter cannot return and destroy these locals while
            // the callback still uses them.
            std::lock_guard<std::mutex> guard(lock);
            status = result;
            moved = bytes;
            done = true;
            ended.notify_all();
        },
        nullptr);
    std::unique_lock<std::mutex> guard(lock);
    // The completion may already have run inside __Submit; the flag keeps that from being missed.
    ended.wait(guard, [&] { return done; });
    if (status == ZvSim::USB_OK && deviceToHost)
        std::copy(block.begin() + LIBUSB_CONTROL_SETUP_SIZE, block.begin() + LIBUSB_CONTROL_SETUP_SIZE + moved, data);
    *transferred = status == ZvSim::USB_OK ? moved : 0;
    return status;
}

// The data is not copied, so the buffer must live until the completion runs, which can be before
// this call returns.
void CUsbfsDeviceLink::SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                                  ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        completion(ZvSim::USB_STALL, 0);
        return;
    }
    libusb_fill_bulk_transfer(transfer, m_handle, endpoint, static_cast<unsigned char*>(data), static_cast<int>(length),
                              &CUsbfsDeviceLink::__OnTransferDone, nullptr, LibusbTimeout(timeoutMs));
    __Submit(transfer, owner, endpoint, length, timeoutMs, std::move(completion), std::move(held));
}

void CUsbfsDeviceLink::__Submit(libusb_transfer* transfer, const void* owner, uint8_t endpoint, uint32_t length,
                                uint32_t timeoutMs, ZvSim::BULK_COMPLETION completion, HOLD_NOTICE held) {
    const bool stream = std::find(m_streamEndpoints.begin(), m_streamEndpoints.end(), endpoint) !=
                        m_streamEndpoints.end();
    // The budget gets the tag and the byte count separately, so it need not read a record that a
    // failed submission has already freed.
    auto* pending = new PENDING{this, owner, endpoint, length, stream, std::move(completion), transfer};
    transfer->user_data = pending;
    CUsbfsMemoryBudget& budget = m_context.Budget();
    const auto submit = [this, pending](bool mayWait) { return __SubmitNow(pending, mayWait); };
    if (stream) return budget.SubmitStream(pending, pending->Bytes(), submit, std::move(held));
    // The deadline bounds only the wait for memory. Once libusb takes the transfer its own
    // time-out starts in full: at 500 ms, a request held for 300 ms may still run 500 ms more.
    const auto deadline = timeoutMs == NO_TIMEOUT ? CUsbfsMemoryBudget::CLOCK::time_point::max()
                                                  : CUsbfsMemoryBudget::CLOCK::now() + std::chrono::milliseconds(timeoutMs);
    budget.SubmitControl(pending, pending->Bytes(), deadline, submit);
}

// Called by the budget under its lock, so that lock comes before m_lock and nothing here may call
// a budget method that locks.
CUsbfsMemoryBudget::OUTCOME CUsbfsDeviceLink::__SubmitNow(PENDING* pending, bool mayWait) {
    // Stands when the link is already known to be disconnected: the request then ends without
    // reaching libusb.
    int result = LIBUSB_ERROR_NO_DEVICE;
    if (m_connected) {
        // Held over both submit and insert. Otherwise the completion thread could erase the record
        // before it was inserted, leaving a dangling pointer that __CancelAndWait would wait on
        // forever.
        std::lock_guard<std::mutex> guard(m_lock);
        result = libusb_submit_transfer(pending->Transfer);
        if (result == LIBUSB_SUCCESS) {
            m_pending.insert(pending);
            return CUsbfsMemoryBudget::OUTCOME::Taken;
        }
    }
    if (result == LIBUSB_ERROR_NO_MEM && mayWait) {
        __NoteRefusal(pending->Stream);
        return CUsbfsMemoryBudget::OUTCOME::Refused;
    }
    __Complete(pending, __Status(result));
    return CUsbfsMemoryBudget::OUTCOME::Failed;
}

void CUsbfsDeviceLink::__NoteRefusal(bool stream) {
    if (stream) ++m_streamRefusals;
    // The exchange lets the first refusal on this link be traced and keeps later ones quiet.
    if (!m_memoryReported.exchange(true))
        VxTRACE("UsbfsDeviceLink", __LINE__, "USB3 Vision camera: %s; it waits for memory and goes again",
                m_context.Budget().LimitText().c_str());
}

// For requests libusb does not own, which are not in m_pending.
void CUsbfsDeviceLink::__Complete(PENDING* pending, uint32_t status) {
    pending->Completion(status, 0);
    libusb_free_transfer(pending->Transfer);
    delete pending;
}

void LIBUSB_CALL CUsbfsDeviceLink::__OnTransferDone(libusb_transfer* transfer) {
    auto* pending = static_cast<PENDING*>(transfer->user_data);
    CUsbfsDeviceLink& link = *pending->Link;
    // Set before Give, which may submit waiting requests at once: those of this link then end as
    // not connected.
    if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) link.m_connected = false;
    // Reaped, the request no longer counts; waiting ones may go before this one is reported.
    link.m_context.Budget().Give(pending->Bytes(), pending->Stream);
    // What the device reports moved never counts beyond the buffer it was given. A transfer that
    // a zero-length packet ended, or a zero-length packet alone, is a success with what came.
    const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(std::max(transfer->actual_length, 0)), pending->Length);
    // Runs without m_lock but before the record leaves m_pending, so whoever waits in
    // __CancelAndWait knows the callback has finished too. A completion must not cancel its own
    // request's pipe or owner, as it would wait for itself.
    pending->Completion(TransferStatus(transfer->status), bytes);
    {
        // Notified under the lock: once a closing link sees the request gone, nothing here
        // touches the link any more.
        std::lock_guard<std::mutex> guard(link.m_lock);
        link.__NoteOutcome(pending->Endpoint, transfer->status);
        link.m_pending.erase(pending);
        link.m_returned.notify_all();
    }
    // The link may be destroyed by now; only the transfer and its record are still ours.
    libusb_free_transfer(transfer);
    delete pending;
}

template <typename PICK>
void CUsbfsDeviceLink::__CancelAndWait(PICK pick) {
    // Requests still waiting for memory never reached libusb: they end here.
    const std::vector<const void*> waiting = m_context.Budget().Withdraw([this, &pick](const void* tag) {
        const auto* pending = static_cast<const PENDING*>(tag);
        // The budget serves all open cameras, so requests of other links are left in its queues.
        return pending->Link == this && pick(*pending);
    });
    // Withdraw has released the budget's lock, so these completions run without it.
    for (const void* tag : waiting) __Complete(static_cast<PENDING*>(const_cast<void*>(tag)), ZvSim::USB_ABORTED);
    std::unique_lock<std::mutex> guard(m_lock);
    // Cancelling only asks; the transfer still comes back through __OnTransferDone. Holding m_lock
    // keeps the records from being freed during the loop.
    for (PENDING* pending : m_pending)
        if (pick(*pending)) libusb_cancel_transfer(pending->Transfer);
    // Matching requests must no longer be submitted at this point: a new one would be waited for
    // without having been cancelled.
    m_returned.wait(guard, [&] {
        return std::none_of(m_pending.begin(), m_pending.end(), [&](const PENDING* pending) { return pick(*pending); });
    });
}

uint32_t CUsbfsDeviceLink::AbortPipe(uint8_t endpoint) {
    __CancelAndWait([endpoint](const PENDING& pending) { return pending.Endpoint == endpoint; });
    // The stream stops or starts over: what the limit cost it since the last time.
    const uint64_t refusals = m_streamRefusals.exchange(0);
    if (refusals > 0)
        VxTRACE("UsbfsDeviceLink", __LINE__,
                "USB3 Vision camera: the kernel's usbfs memory limit (%llu MiB) refused %llu stream transfers; each "
                "waited for memory and went again",
                static_cast<unsigned long long>(m_context.Budget().Limit() >> 20),
                static_cast<unsigned long long>(refusals));
    // Requests are reaped even when the camera is gone; only the status tells the difference.
    return m_connected ? ZvSim::USB_OK : ZvSim::USB_NOT_CONNECTED;
}

// Abort the pipe first: libusb expects no transfers pending on an endpoint whose halt is cleared.
uint32_t CUsbfsDeviceLink::ResetPipe(uint8_t endpoint) { return __Status(libusb_clear_halt(m_handle, endpoint)); }

void CUsbfsDeviceLink::CancelOwner(const void* owner) {
    __CancelAndWait([owner](const PENDING& pending) { return pending.Owner == owner; });
}

// Goes on after a failure so that the remaining pipes are cleared too, and keeps the first error:
// OK, STALL, OK gives STALL. A lost connection overrides it.
uint32_t CUsbfsDeviceLink::Recover() {
    uint32_t status = ZvSim::USB_OK;
    for (uint8_t endpoint : m_bulkEndpoints) {
        const uint32_t cleared = ResetPipe(endpoint);
        if (status == ZvSim::USB_OK) status = cleared;
    }
    return m_connected ? status : ZvSim::USB_NOT_CONNECTED;
}

}  // namespace ZvU3VDriver
