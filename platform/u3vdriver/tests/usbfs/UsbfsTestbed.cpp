#include "UsbfsTestbed.h"

#include <errno.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_THREAD__)
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}
#endif

namespace {

using BYTES = std::vector<uint8_t>;
constexpr uint8_t TEST_BUS = 2;
constexpr uint64_t SETUP_SIZE = 8;

// Moves bytes between a request's buffer in the program and the kernel's copy of it, unseen by
// ThreadSanitizer as the real kernel's copies are: the program's ioctls reach this emulated kernel
// through umockdev's socket, which umockdev's preload library writes and reads past
// ThreadSanitizer's interceptors, so the order they give is one it cannot see.
void KernelCopy(const uint8_t* from, uint64_t size, uint8_t* to) {
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    if (size > 0) std::memcpy(to, from, size);
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
}

BYTES Descriptor(ZvSim::CU3VSimDevice& camera, uint8_t type, uint8_t index = 0) {
    const uint8_t setup[8] = {0x80, 6, index, type, 0, 0, 0xFF, 0xFF};
    BYTES bytes(0xFFFF);
    uint32_t received = 0;
    if (camera.ControlTransfer(setup, bytes.data(), 0xFFFF, &received) != ZvSim::USB_OK)
        throw std::runtime_error("descriptor not readable");
    bytes.resize(received);
    return bytes;
}

// The string the device descriptor names at this offset, as the kernel shows it in sysfs.
std::string NamedString(ZvSim::CU3VSimDevice& camera, const BYTES& device, size_t offset) {
    const BYTES text = Descriptor(camera, 3, device.at(offset));
    std::string value;
    for (size_t i = 2; i + 1 < text.size(); i += 2) value += static_cast<char>(text[i]);
    return value;
}

std::string Hex(const BYTES& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        text += pair;
    }
    return text;
}

int UrbStatus(uint32_t status) {
    switch (status) {
        case ZvSim::USB_OK: return 0;
        case ZvSim::USB_ABORTED: return -ENOENT;
        case ZvSim::USB_STALL: return -EPIPE;
        case ZvSim::USB_TIMEOUT: return -ETIMEDOUT;
        case ZvSim::USB_NOT_CONNECTED: return -ESHUTDOWN;
        default: return -EPROTO;
    }
}

// The kernel's usbfs memory account, which every node shares. It lives in a memory file, so that
// test beds of several processes can share one account as the kernel's is shared machine-wide.
class CMemoryAccount {
public:
    // Joins the account of the memory file `shared`, or opens one of its own with -1.
    explicit CMemoryAccount(int shared) {
        m_file = shared >= 0 ? dup(shared) : memfd_create("zv-usbfs-memory", 0);
        if (m_file < 0 || (shared < 0 && ftruncate(m_file, sizeof(STATE)) != 0))
            throw std::runtime_error("no memory file for the usbfs account");
        void* mapped = mmap(nullptr, sizeof(STATE), PROT_READ | PROT_WRITE, MAP_SHARED, m_file, 0);
        if (mapped == MAP_FAILED) throw std::runtime_error("usbfs account not mappable");
        m_state = static_cast<STATE*>(mapped);
        if (shared >= 0) return;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(&m_state->Lock, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~CMemoryAccount() {
        munmap(m_state, sizeof(STATE));
        close(m_file);
    }
    CMemoryAccount(const CMemoryAccount&) = delete;
    CMemoryAccount& operator=(const CMemoryAccount&) = delete;

    int File() const { return m_file; }
    bool Take(uint64_t bytes) {
        CGuard guard(*m_state);
        if (m_state->Limit != 0 && m_state->InFlight + bytes > m_state->Limit) {
            ++m_state->Refused;
            return false;
        }
        __HoldOwn(int64_t(bytes));
        m_state->InFlight += bytes;
        m_state->Peak = std::max(m_state->Peak, m_state->InFlight);
        return true;
    }
    void Give(uint64_t bytes) {
        CGuard guard(*m_state);
        __HoldOwn(-int64_t(bytes));
        m_state->InFlight -= bytes;
    }
    double OwnByteSeconds() {
        CGuard guard(*m_state);
        __HoldOwn(0);
        return m_ownByteSeconds;
    }
    void SetLimit(uint64_t bytes) {
        CGuard guard(*m_state);
        m_state->Limit = bytes;
    }
    uint64_t InFlight() const { return Read(&STATE::InFlight); }
    uint64_t Peak() const { return Read(&STATE::Peak); }
    uint64_t Refused() const { return Read(&STATE::Refused); }
    void ResetFigures() {
        CGuard guard(*m_state);
        m_state->Peak = m_state->InFlight;
        m_state->Refused = 0;
    }

private:
    struct STATE {
        pthread_mutex_t Lock;
        uint64_t Limit;
        uint64_t InFlight;
        uint64_t Peak;
        uint64_t Refused;
    };
    class CGuard {
    public:
        explicit CGuard(STATE& state) : m_lock(state.Lock) { pthread_mutex_lock(&m_lock); }
        ~CGuard() { pthread_mutex_unlock(&m_lock); }

    private:
        pthread_mutex_t& m_lock;
    };
    uint64_t Read(uint64_t STATE::*figure) const {
        CGuard guard(*m_state);
        return m_state->*figure;
    }

    // Under the lock: what this process held until now counts, then its bytes change by `change`.
    void __HoldOwn(int64_t change) {
        const auto now = std::chrono::steady_clock::now();
        m_ownByteSeconds += double(m_own) * std::chrono::duration<double>(now - m_ownSince).count();
        m_ownSince = now;
        m_own += change;
    }

    int m_file = -1;
    STATE* m_state = nullptr;
    // This process's own part of the account, and its bytes in flight added up over time.
    int64_t m_own = 0;
    double m_ownByteSeconds = 0;
    std::chrono::steady_clock::time_point m_ownSince = std::chrono::steady_clock::now();
};

// One device node: its usbfs requests go to one camera.
class CNodeBridge {
public:
    CNodeBridge(std::shared_ptr<ZvSim::CU3VSimDevice> camera, std::shared_ptr<CMemoryAccount> memory)
        : m_camera(std::move(camera)), m_memory(std::move(memory)) {
        m_handler = umockdev_ioctl_base_new();
        g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&CNodeBridge::OnIoctl), this);
    }
    // The caller detached the handler first; a request umockdev's worker is still handling ends
    // before the bridge goes.
    ~CNodeBridge() {
        { std::lock_guard<std::mutex> handled(m_handling); }
        std::vector<gulong> keys;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& urb : m_urbs) keys.push_back(urb.first);
        }
        for (gulong key : keys) m_camera->CancelOwner(reinterpret_cast<const void*>(key));
        for (std::thread& answer : m_answers) answer.join();
        g_object_unref(m_handler);
        for (auto& urb : m_urbs) __Release(urb.second);
        for (auto& claim : m_claims) g_object_unref(claim.second);
    }
    UMockdevIoctlBase* Handler() const { return m_handler; }
    void SetGone() { m_gone = true; }
    void SetDescriptors(BYTES descriptors) { m_descriptors = std::move(descriptors); }
    void RewriteLeaders(std::function<void(uint8_t*, uint32_t)> rewrite) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_rewriteLeader = std::move(rewrite);
    }
    void SetTransactionErrors() { m_transactionErrors = true; }
    // Every request, in flight or submitted from now on, ends with a transaction error; the
    // camera no longer sees any.
    void FailEveryTransaction() {
        m_failing = true;
        std::vector<gulong> keys;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (const auto& urb : m_urbs) keys.push_back(urb.first);
        }
        for (gulong key : keys) {
            m_camera->CancelOwner(reinterpret_cast<const void*>(key));
            __Finish(key, ZvSim::USB_STALL, 0);
        }
    }
    void SetOverstatement(uint32_t extra) { m_overstatement = extra; }
    void SetClaimError(int error) { m_claimError = error; }
    void SetControlDelay(uint32_t milliseconds) { m_controlDelayMs = milliseconds; }
    void HoldUpReapWithinFrame(uint32_t milliseconds) { m_reapHoldUpMs = milliseconds; }
    uint32_t PeakStreamRequests() const { return m_streamPeak; }
    void ResetStreamPeak() { m_streamPeak = 0; }
    void AddZeroLengthPacket(uint8_t endpoint) {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_zeroLengthPackets[endpoint];
    }
    // Another program's claim of the interface; false while a handle of this process holds it.
    bool ClaimForAnotherProgram(unsigned int face) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto holder = m_claims.find(face);
        if (holder != m_claims.end() && umockdev_ioctl_client_get_connected(holder->second)) return false;
        return m_otherProgramClaims.insert(face).second;
    }
    void ReleaseForAnotherProgram(unsigned int face) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_otherProgramClaims.erase(face);
    }

private:
    struct URB {
        UMockdevIoctlData* Record = nullptr;
        uint8_t* Data = nullptr;  // the request's buffer, in the program's own memory
        // The kernel's copy of the buffer, which the camera reads and fills. What comes in goes
        // back into the program's buffer, from Answer on, when the request ends.
        std::shared_ptr<uint8_t[]> Copy;
        uint64_t Length = 0;
        uint64_t Answer = 0;
        bool In = false;
        bool Stream = false;
        // How it ended. The record is umockdev's, which reads it on its own thread: the ending
        // goes into it when the request is reaped, on that thread.
        int Status = 0;
        int ActualLength = 0;
    };

    // What the kernel takes from the program's buffer at submission: the setup of a control
    // request, and then every byte that goes out.
    static void TakeBuffer(URB& urb, const usbdevfs_urb& record) {
        urb.Copy.reset(new uint8_t[urb.Length]);
        const bool control = record.type == USBDEVFS_URB_TYPE_CONTROL;
        urb.Answer = control ? std::min(urb.Length, SETUP_SIZE) : 0;
        KernelCopy(urb.Data, urb.Answer, urb.Copy.get());
        const uint8_t direction = control ? (urb.Answer == SETUP_SIZE ? urb.Copy[0] : 0) : record.endpoint;
        urb.In = (direction & 0x80) != 0;
        if (!urb.In) KernelCopy(urb.Data + urb.Answer, urb.Length - urb.Answer, urb.Copy.get() + urb.Answer);
    }

    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        CNodeBridge& bridge = *static_cast<CNodeBridge*>(self);
        const std::lock_guard<std::mutex> handling(bridge.m_handling);
        bridge.__Handle(client);
        return TRUE;
    }

    // umockdev hands over whatever of the caller's memory it resolves with a reference of its own.
    static unsigned int ResolvedNumber(UMockdevIoctlData* arg) {
        UMockdevIoctlData* number = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        const unsigned int value = *reinterpret_cast<unsigned int*>(number->data);
        umockdev_ioctl_data_unref(number);
        return value;
    }
    static unsigned int InterfaceOf(UMockdevIoctlData* arg) { return ResolvedNumber(arg); }

    // One handle at a time may claim an interface: a second claimant is refused as busy. The
    // kernel releases what a handle claimed when it is closed. A claim holds on to its handle's
    // record, so that a later handle is never taken for it.
    void __Claim(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        if (m_claimError != 0) return umockdev_ioctl_client_complete(client, -1, m_claimError);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_otherProgramClaims.count(InterfaceOf(arg)) != 0)
                return umockdev_ioctl_client_complete(client, -1, EBUSY);
            UMockdevIoctlClient*& holder = m_claims[InterfaceOf(arg)];
            if (holder != nullptr && holder != client && umockdev_ioctl_client_get_connected(holder))
                return umockdev_ioctl_client_complete(client, -1, EBUSY);
            if (holder != client) {
                if (holder != nullptr) g_object_unref(holder);
                holder = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
            }
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void __ReleaseClaim(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto holder = m_claims.find(InterfaceOf(arg));
            if (holder == m_claims.end() || holder->second != client)
                return umockdev_ioctl_client_complete(client, -1, EINVAL);
            g_object_unref(holder->second);
            m_claims.erase(holder);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void __Handle(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        // Requests that ended before the unplug are still given back; nothing new is taken.
        if (m_gone && !reap) return umockdev_ioctl_client_complete(client, -1, ENODEV);
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
                // What xHCI controllers offer: a bulk transfer goes as one request of its whole length.
                const uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_BULK_SCATTER_GATHER;
                umockdev_ioctl_data_update(caps, 0, const_cast<guint8*>(reinterpret_cast<const guint8*>(&value)), sizeof(value));
                umockdev_ioctl_client_complete(client, 0, 0);
                return umockdev_ioctl_data_unref(caps);
            }
            case USBDEVFS_SUBMITURB: return __Submit(client, arg);
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: return __Reap(client, arg);
            case USBDEVFS_DISCARDURB: return __Discard(client, arg);
            case USBDEVFS_CLEAR_HALT: {
                if (m_failing) return umockdev_ioctl_client_complete(client, -1, EPROTO);
                const uint8_t address = static_cast<uint8_t>(ResolvedNumber(arg));
                return umockdev_ioctl_client_complete(client, m_camera->ResetPipe(address) == ZvSim::USB_OK ? 0 : -1, EPIPE);
            }
            case USBDEVFS_CLAIMINTERFACE:
            case USBDEVFS_DISCONNECT_CLAIM: return __Claim(client, arg);
            case USBDEVFS_RELEASEINTERFACE: return __ReleaseClaim(client, arg);
            case USBDEVFS_GETDRIVER:
            case USBDEVFS_IOCTL: return umockdev_ioctl_client_complete(client, -1, ENODATA);
            default: return umockdev_ioctl_client_complete(client, 0, 0);  // alternate settings, resets
        }
    }

    void __Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        URB urb;
        urb.Record = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* record = reinterpret_cast<usbdevfs_urb*>(urb.Record->data);
        urb.Length = static_cast<uint64_t>(std::max(record->buffer_length, 0));
        if (!m_memory->Take(urb.Length)) {
            umockdev_ioctl_client_complete(client, -1, ENOMEM);
            return umockdev_ioctl_data_unref(urb.Record);
        }
        // The record's reference is the request's until it is reaped. The program that submits is
        // this process, so the kernel copies the bytes in its memory itself: resolved through
        // umockdev, each buffer would cross umockdev's socket on the submission and again on the
        // reap, while every other request of the program waits its turn. On a busy machine that
        // kept finished requests from being reaped for over a second.
        urb.Data = reinterpret_cast<uint8_t*>(record->buffer);
        TakeBuffer(urb, *record);
        urb.Stream = record->endpoint == ZvSim::EP_STREAM_IN;
        if (urb.Stream) __CountStreamRequest();
        const gulong key = urb.Record->client_addr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_urbs[key] = urb;
        }
        if (m_failing) {
            __Finish(key, ZvSim::USB_STALL, 0);
        } else if (record->type == USBDEVFS_URB_TYPE_CONTROL) {
            uint8_t* setup = urb.Copy.get();
            uint32_t moved = 0;
            const uint32_t length = static_cast<uint32_t>(record->buffer_length) - 8;
            const uint32_t status = __Answers(setup) ? __AnswerDescriptor(setup, length, moved)
                                                     : m_camera->ControlTransfer(setup, setup + 8, length, &moved);
            const uint32_t delay = m_controlDelayMs;
            if (delay == 0) {
                __Finish(key, status, moved);
            } else {
                std::lock_guard<std::mutex> guard(m_lock);
                m_answers.emplace_back([this, key, status, moved, delay] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    __Finish(key, status, moved);
                });
            }
        } else if (__TakeZeroLengthPacket(record->endpoint)) {
            __Finish(key, ZvSim::USB_OK, 0);
        } else {
            // libusb runs the time-outs itself and discards what ran out.
            // The completion keeps the copy: the camera may finish after the request was reaped.
            const std::shared_ptr<uint8_t[]> copy = urb.Copy;
            m_camera->SubmitBulk(record->endpoint, copy.get(), static_cast<uint32_t>(record->buffer_length), 0,
                                 reinterpret_cast<const void*>(key), [this, key, copy](uint32_t status, uint32_t bytes) {
                                     __PassLeader(copy.get(), bytes);
                                     __Finish(key, status, bytes);
                                 });
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // The device and configuration descriptors the test gave, in place of the camera's own.
    bool __Answers(const uint8_t* setup) const {
        return !m_descriptors.empty() && setup[0] == 0x80 && setup[1] == 6 && setup[2] == 0 &&
               (setup[3] == 1 || setup[3] == 2);
    }
    uint32_t __AnswerDescriptor(uint8_t* setup, uint32_t room, uint32_t& moved) const {
        constexpr size_t DEVICE_SIZE = 18;
        const size_t begin = setup[3] == 1 ? 0 : std::min(DEVICE_SIZE, m_descriptors.size());
        const size_t end = setup[3] == 1 ? std::min(DEVICE_SIZE, m_descriptors.size()) : m_descriptors.size();
        const size_t wanted = static_cast<size_t>(setup[6] | setup[7] << 8);
        moved = static_cast<uint32_t>(std::min({end - begin, wanted, size_t{room}}));
        std::copy(m_descriptors.begin() + begin, m_descriptors.begin() + begin + moved, setup + 8);
        return ZvSim::USB_OK;
    }

    void __PassLeader(uint8_t* data, uint32_t bytes) {
        constexpr uint8_t LEADER_PREFIX[4] = {'U', '3', 'V', 'L'};
        if (bytes < sizeof(LEADER_PREFIX) || !std::equal(LEADER_PREFIX, LEADER_PREFIX + 4, data)) return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_rewriteLeader) m_rewriteLeader(data, bytes);
    }

    bool __TakeZeroLengthPacket(uint8_t endpoint) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto waiting = m_zeroLengthPackets.find(endpoint);
        if ((endpoint & 0x80) == 0 || waiting == m_zeroLengthPackets.end() || waiting->second == 0) return false;
        --waiting->second;
        return true;
    }

    // A request ends once: a late answer to one that was discarded is dropped.
    void __Finish(gulong key, uint32_t status, uint32_t bytes) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_urbs.find(key);
        if (found == m_urbs.end() || std::find(m_done.begin(), m_done.end(), key) != m_done.end()) return;
        URB& urb = found->second;
        if (urb.In) {
            const uint64_t answered = std::min<uint64_t>(bytes, urb.Length - urb.Answer);
            KernelCopy(urb.Copy.get() + urb.Answer, answered, urb.Data + urb.Answer);
        }
        const bool transactionError = m_failing || (m_transactionErrors && status == ZvSim::USB_NOT_CONNECTED);
        urb.Status = transactionError ? -EPROTO : UrbStatus(status);
        urb.ActualLength = static_cast<int>(bytes + m_overstatement);
        m_done.push_back(key);
    }

    void __Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        URB urb;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_done.empty()) return umockdev_ioctl_client_complete(client, -1, m_gone ? ENODEV : EAGAIN);
            const auto found = m_urbs.find(m_done.front());
            urb = found->second;
            m_urbs.erase(found);
            m_done.pop_front();
        }
        __HoldUpWithinFrame(urb);
        auto* record = reinterpret_cast<usbdevfs_urb*>(urb.Record->data);
        record->status = urb.Status;
        record->actual_length = urb.ActualLength;
        UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(slot, 0, urb.Record);
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(slot);
        __Release(urb);
    }

    void __Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        const gulong key = *reinterpret_cast<gulong*>(arg->data);
        bool pending = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            pending = m_urbs.count(key) != 0 &&
                      std::find(m_done.begin(), m_done.end(), key) == m_done.end();
        }
        if (!pending) return umockdev_ioctl_client_complete(client, -1, EINVAL);
        m_camera->CancelOwner(reinterpret_cast<const void*>(key));
        // A control request whose answer is still on its way ends here.
        __Finish(key, ZvSim::USB_ABORTED, 0);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Payload requests are far longer than a leader's or a trailer's. The second one of a row is
    // reaped while the program waits for it with its time-out running.
    void __HoldUpWithinFrame(const URB& urb) {
        constexpr uint64_t LONGEST_LEADER_OR_TRAILER = 64 * 1024;
        if (!urb.Stream) return;
        const bool payload = urb.Length > LONGEST_LEADER_OR_TRAILER;
        const bool followsPayload = m_lastReapedPayload.exchange(payload);
        if (!payload || !followsPayload) return;
        const uint32_t holdUp = m_reapHoldUpMs.exchange(0);
        if (holdUp != 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdUp));
    }

    void __CountStreamRequest() {
        const uint32_t now = ++m_streamRequests;
        uint32_t peak = m_streamPeak;
        while (now > peak && !m_streamPeak.compare_exchange_weak(peak, now)) {
        }
    }

    // The kernel frees a request's memory when it is reaped.
    void __Release(URB& urb) {
        m_memory->Give(urb.Length);
        if (urb.Stream) --m_streamRequests;
        umockdev_ioctl_data_unref(urb.Record);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    std::shared_ptr<CMemoryAccount> m_memory;
    UMockdevIoctlBase* m_handler = nullptr;
    std::atomic<bool> m_gone{false};
    BYTES m_descriptors;  // set before the node is attached
    std::function<void(uint8_t*, uint32_t)> m_rewriteLeader;
    std::atomic<bool> m_transactionErrors{false};
    std::atomic<bool> m_failing{false};
    std::atomic<uint32_t> m_overstatement{0};
    std::atomic<int> m_claimError{0};
    std::atomic<uint32_t> m_controlDelayMs{0};
    std::atomic<uint32_t> m_reapHoldUpMs{0};
    std::atomic<bool> m_lastReapedPayload{false};
    std::atomic<uint32_t> m_streamRequests{0};  // stream requests submitted and not reaped
    std::atomic<uint32_t> m_streamPeak{0};
    std::vector<std::thread> m_answers;  // control answers on their way
    std::map<uint8_t, uint32_t> m_zeroLengthPackets;
    std::mutex m_handling;  // held by umockdev's worker while it handles a request
    std::mutex m_lock;
    std::map<gulong, URB> m_urbs;  // by the address of the request in the program
    std::map<unsigned int, UMockdevIoctlClient*> m_claims;  // interface → the handle that claimed it
    std::set<unsigned int> m_otherProgramClaims;
    std::deque<gulong> m_done;
};

struct NODE {
    std::string SysPath;
    std::string DevNode;
    std::unique_ptr<CNodeBridge> Bridge;
    bool OnBus = true;
};

}  // namespace

constexpr uint32_t DEFAULT_MEMORY_LIMIT_MB = 16;
constexpr const char* SHARED_ACCOUNT_VARIABLE = "ZV_USBFS_MEMORY_ACCOUNT";

namespace {

// The account's memory file a parent test bed handed on, or -1.
int SharedAccountFile() {
    const char* file = std::getenv(SHARED_ACCOUNT_VARIABLE);
    return file != nullptr && *file != '\0' ? std::atoi(file) : -1;
}

// One emulated machine for the whole process, as a program has one kernel: libusb watches for
// plugged and unplugged devices once per process, through the testbed current when it began.
// The beds of one process take their devices off it again.
UMockdevTestbed* ProcessTestbed() {
    static UMockdevTestbed* const testbed = umockdev_testbed_new();
    return testbed;
}

}  // namespace

struct CUsbfsTestbed::IMPL {
    UMockdevTestbed* const Testbed = ProcessTestbed();
    std::shared_ptr<CMemoryAccount> Memory = std::make_shared<CMemoryAccount>(SharedAccountFile());
    std::map<const ZvSim::CU3VSimDevice*, NODE> Nodes;
    // Nodes of cameras plugged in again: a handle opened before the unplug still reaches its node.
    std::vector<NODE> Unplugged;
    unsigned NextReplugAddress = 100;
    // Takes a camera off the bus once its cable's error window has passed.
    std::thread Puller;

    void JoinPuller() {
        if (Puller.joinable()) Puller.join();
    }

    std::string RootPath(const std::string& path) const {
        gchar* root = umockdev_testbed_get_root_dir(Testbed);
        const std::string full = root + path;
        g_free(root);
        return full;
    }
    // As the kernel sees an unplug.
    void TakeOff(NODE& node) {
        node.Bridge->SetGone();
        node.OnBus = false;
        umockdev_testbed_uevent(Testbed, node.SysPath.c_str(), "remove");
        umockdev_testbed_remove_device(Testbed, node.SysPath.c_str());
    }
};

CUsbfsTestbed::CUsbfsTestbed() : m_impl(new IMPL) { SetMemoryLimitMb(DEFAULT_MEMORY_LIMIT_MB); }

CUsbfsTestbed::~CUsbfsTestbed() {
    m_impl->JoinPuller();
    for (auto& plugged : m_impl->Nodes) m_impl->Unplugged.push_back(std::move(plugged.second));
    for (NODE& node : m_impl->Unplugged) {
        if (node.OnBus) m_impl->TakeOff(node);
        umockdev_testbed_detach_ioctl(m_impl->Testbed, node.DevNode.c_str(), nullptr);
    }
}

std::vector<uint8_t> CUsbfsTestbed::Descriptors(ZvSim::CU3VSimDevice& camera) {
    BYTES descriptors = Descriptor(camera, 1);
    const BYTES configuration = Descriptor(camera, 2);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    return descriptors;
}

void CUsbfsTestbed::Plug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t port,
                         const std::vector<uint8_t>& descriptors) {
    m_impl->JoinPuller();
    const auto earlier = m_impl->Nodes.find(camera.get());
    const bool again = earlier != m_impl->Nodes.end();
    if (again) {
        m_impl->Unplugged.push_back(std::move(earlier->second));
        m_impl->Nodes.erase(earlier);
    }
    // The kernel gives a device plugged in again a new address.
    const unsigned address = again ? m_impl->NextReplugAddress++ : 10u + port;
    char node[64];
    std::snprintf(node, sizeof(node), "bus/usb/%03u/%03u", TEST_BUS, address);
    const std::string name = std::to_string(TEST_BUS) + "-" + std::to_string(port);
    char text[2048];
    std::snprintf(text, sizeof(text),
                  "P: /devices/pci0000:00/0000:00:14.0/usb%u/%s\nN: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DEVNAME=/dev/%s\nE: BUSNUM=%03u\nE: DEVNUM=%03u\nA: busnum=%u\nA: devnum=%u\nA: speed=5000\n"
                  "A: bConfigurationValue=1\nA: dev=189:%u\n",
                  TEST_BUS, name.c_str(), node, node, TEST_BUS, address, TEST_BUS, address, 128 + address);
    const BYTES device = Descriptor(*camera, 1);
    const std::string record = text + std::string("A: manufacturer=") + NamedString(*camera, device, 14) +
                               "\nA: product=" + NamedString(*camera, device, 15) +
                               "\nA: serial=" + NamedString(*camera, device, 16) + "\nH: descriptors=" +
                               Hex(descriptors.empty() ? Descriptors(*camera) : descriptors) + "\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_impl->Testbed, record.c_str(), &error))
        throw std::runtime_error(error->message);
    NODE entry;
    entry.SysPath = "/sys/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(TEST_BUS) + "/" + name;
    entry.DevNode = std::string("/dev/") + node;
    entry.Bridge = std::make_unique<CNodeBridge>(camera, m_impl->Memory);
    entry.Bridge->SetDescriptors(descriptors);
    if (!umockdev_testbed_attach_ioctl(m_impl->Testbed, entry.DevNode.c_str(), entry.Bridge->Handler(), &error))
        throw std::runtime_error(error->message);
    m_impl->Nodes[camera.get()] = std::move(entry);
}

void CUsbfsTestbed::Unplug(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
    NODE& node = m_impl->Nodes.at(camera.get());
    node.Bridge->SetGone();
    camera->Unplug();
    m_impl->TakeOff(node);
}

void CUsbfsTestbed::PullCable(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t errorWindowMs) {
    CNodeBridge& bridge = *m_impl->Nodes.at(camera.get()).Bridge;
    if (errorWindowMs == 0) {
        bridge.SetTransactionErrors();
        return Unplug(camera);
    }
    m_impl->JoinPuller();
    bridge.FailEveryTransaction();
    m_impl->Puller = std::thread([this, camera, errorWindowMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(errorWindowMs));
        Unplug(camera);
    });
}

void CUsbfsTestbed::OverstateLengths(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t extra) {
    m_impl->Nodes.at(camera.get()).Bridge->SetOverstatement(extra);
}

void CUsbfsTestbed::SendZeroLengthPacket(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint8_t endpoint) {
    m_impl->Nodes.at(camera.get()).Bridge->AddZeroLengthPacket(endpoint);
}

void CUsbfsTestbed::RewriteLeaders(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera,
                                   std::function<void(uint8_t*, uint32_t)> rewrite) {
    m_impl->Nodes.at(camera.get()).Bridge->RewriteLeaders(std::move(rewrite));
}

void CUsbfsTestbed::DelayControlAnswers(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t milliseconds) {
    m_impl->Nodes.at(camera.get()).Bridge->SetControlDelay(milliseconds);
}

void CUsbfsTestbed::HoldUpReapWithinFrame(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, uint32_t milliseconds) {
    m_impl->Nodes.at(camera.get()).Bridge->HoldUpReapWithinFrame(milliseconds);
}

void CUsbfsTestbed::SetMemoryLimitMb(uint32_t megabytes) {
    const std::string folder = m_impl->RootPath("/sys/module/usbcore/parameters");
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) throw std::runtime_error("no sysfs folder for usbcore");
    std::ofstream(folder + "/usbfs_memory_mb") << megabytes << "\n";
    m_impl->Memory->SetLimit(uint64_t{megabytes} << 20);
}

uint64_t CUsbfsTestbed::BytesInFlight() const { return m_impl->Memory->InFlight(); }
uint64_t CUsbfsTestbed::PeakBytesInFlight() const { return m_impl->Memory->Peak(); }
uint64_t CUsbfsTestbed::RefusedForMemory() const { return m_impl->Memory->Refused(); }
double CUsbfsTestbed::OwnByteSeconds() const { return m_impl->Memory->OwnByteSeconds(); }
void CUsbfsTestbed::ResetMemoryFigures() {
    m_impl->Memory->ResetFigures();
    for (auto& node : m_impl->Nodes) node.second.Bridge->ResetStreamPeak();
}

uint32_t CUsbfsTestbed::PeakStreamRequests(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) const {
    return m_impl->Nodes.at(camera.get()).Bridge->PeakStreamRequests();
}

std::string CUsbfsTestbed::SharedAccountSetting() const {
    return std::string(SHARED_ACCOUNT_VARIABLE) + "=" + std::to_string(m_impl->Memory->File());
}

void CUsbfsTestbed::FailClaims(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera, int error) {
    m_impl->Nodes.at(camera.get()).Bridge->SetClaimError(error);
}

void CUsbfsTestbed::DenyAccess(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
    const std::string node = m_impl->RootPath(m_impl->Nodes.at(camera.get()).DevNode);
    if (chmod(node.c_str(), 0) != 0) throw std::runtime_error("cannot take the rights of " + node);
}

void CUsbfsTestbed::RemoveNode(const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
    const std::string node = m_impl->RootPath(m_impl->Nodes.at(camera.get()).DevNode);
    if (rename(node.c_str(), (node + ".gone").c_str()) != 0) throw std::runtime_error("cannot remove " + node);
}

// The node's bridge keeps another program's claim, as the kernel does, rather than a handle of this
// process on the node: such a handle shares umockdev's table of emulated files with the program's
// handles, a table umockdev's preload library changes without a lock. Opened or closed beside one of
// theirs, it could take that handle's entry, whose requests would then miss the bed.
std::unique_ptr<CUsbfsTestbed::CHold> CUsbfsTestbed::HoldAsAnotherProgram(
    const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
    constexpr unsigned int CONTROL_INTERFACE = 0;
    const NODE& node = m_impl->Nodes.at(camera.get());
    CNodeBridge& bridge = *node.Bridge;
    if (!bridge.ClaimForAnotherProgram(CONTROL_INTERFACE)) throw std::runtime_error("cannot claim " + node.DevNode);
    return std::make_unique<CHold>([&bridge] { bridge.ReleaseForAnotherProgram(CONTROL_INTERFACE); });
}

namespace {

__user_cap_header_struct CapabilityHeader() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }

}  // namespace

CUsbfsTestbed::CWithoutFileRights::CWithoutFileRights() {
    __user_cap_header_struct header = CapabilityHeader();
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

CUsbfsTestbed::CWithoutFileRights::~CWithoutFileRights() {
    __user_cap_header_struct header = CapabilityHeader();
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    syscall(SYS_capset, &header, data);
}

void CUsbfsTestbed::EnterMockEnvironment(int argc, char** argv) {
    // The preload library has to be there from the program's start; a mark says it is.
    if (std::getenv("ZV_UMOCKDEV_WRAPPED") != nullptr) {
        // glibc's setenv frees the environment array when it adds a name, while umockdev's own
        // thread may be reading it: every name the tests and the producer set later is there now,
        // so later calls only replace values.
        setenv("ZV_U3V_USB", "1", 1);
        setenv("ZV_U3V_CACHE_DIR", "", 0);
        setenv("Rk_QmImageProcEnvPath", "c:\\", 0);
        return;
    }
    setenv("ZV_UMOCKDEV_WRAPPED", "1", 1);
    // Under AddressSanitizer the preload library stands before its runtime, which is fine here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    std::vector<char*> arguments = {const_cast<char*>("umockdev-wrapper")};
    arguments.insert(arguments.end(), argv, argv + argc);
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror("umockdev-wrapper");
    std::exit(1);
}
