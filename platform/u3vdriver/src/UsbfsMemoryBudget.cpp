#include "UsbfsMemoryBudget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace ZvU3VDriver {

namespace {

constexpr const char* LIMIT_PARAMETER = "/sys/module/usbcore/parameters/usbfs_memory_mb";
constexpr uint64_t DEFAULT_LIMIT_MB = 16;  // the kernel's own default
constexpr uint64_t MIB = 1024 * 1024;
// Room kept for control and event transfers, which are small and never wait.
constexpr uint64_t HEADROOM = MIB;

}  // namespace

void CUsbfsMemoryBudget::ReadLimit() {
    uint64_t megabytes = DEFAULT_LIMIT_MB;
    std::ifstream parameter(LIMIT_PARAMETER);
    uint64_t value = 0;
    if (parameter >> value) megabytes = value;
    m_limit = megabytes * MIB;
}

uint64_t CUsbfsMemoryBudget::Limit() const { return m_limit; }

uint64_t CUsbfsMemoryBudget::__StreamPool() const {
    const uint64_t limit = m_limit;
    return limit - std::min(HEADROOM, limit / 4);
}

uint32_t CUsbfsMemoryBudget::StreamRequests(uint32_t cameras, uint32_t requestSize, uint32_t wanted) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_limit == 0) return wanted;
    const uint64_t share = __StreamPool() / std::max<uint32_t>(cameras, 1);
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, share / (requestSize + REQUEST_OVERHEAD)));
}

uint64_t CUsbfsMemoryBudget::__StreamRoom() const {
    const uint64_t room = std::min(__StreamPool(), m_streamCap);
    return __GivingTurn() ? std::min(room, m_turnRoom) : room;
}

bool CUsbfsMemoryBudget::__Fits(uint64_t bytes) const {
    // One request alone always goes: the kernel decides then.
    if (m_limit == 0 || m_streamInFlight == 0) return true;
    return m_streamInFlight + bytes <= __StreamRoom() && m_inFlight + bytes <= m_limit;
}

void CUsbfsMemoryBudget::__ShrinkAfterRefusal(uint64_t bytes) {
    if (m_shrunk) return;
    m_shrunk = true;
    m_streamCap = std::max(bytes, std::min(m_streamCap, m_streamInFlight) / 2);
}

void CUsbfsMemoryBudget::__GrowAfterReturn(uint64_t bytes) {
    if (m_streamCap == UINT64_MAX || m_streamRefused) return;
    m_streamCap += std::max<uint64_t>(1, bytes * bytes / m_streamCap);
    if (m_streamCap >= __StreamPool()) m_streamCap = UINT64_MAX;
}

void CUsbfsMemoryBudget::__OfferTurn(uint64_t bytes, CLOCK::time_point now) {
    if (m_limit == 0 || now - m_lastRefusal < TURN_PERIOD || now - m_turnEnds < TURN_PERIOD) return;
    // Streams with few requests out leave room to others as they are, and would starve their link.
    const uint64_t left = TURN_REQUESTS * bytes;
    if (m_streamInFlight < 2 * left) return;
    m_turnEnds = now + TURN_SPAN;
    m_turnOpen = true;
    m_turnRoom = m_streamInFlight - left;
}

bool CUsbfsMemoryBudget::__GivingTurn() const { return m_turnOpen && CLOCK::now() < m_turnEnds; }

void CUsbfsMemoryBudget::__MarkWaitingHeld() {
    for (WAITING& waiting : m_waiting) {
        if (waiting.Held) continue;
        waiting.Held = true;
        if (waiting.Hold) waiting.Hold(true);
    }
}

void CUsbfsMemoryBudget::SubmitStream(const void* tag, uint64_t bytes, SUBMIT submit, HOLD hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiting.push_back(WAITING{tag, bytes, true, CLOCK::time_point::max(), std::move(submit), std::move(hold), false});
    // Behind a refused request it waits for what that one waits for.
    if (!__Holding()) __Drain();
    __MarkWaitingHeld();
}

void CUsbfsMemoryBudget::SubmitControl(const void* tag, uint64_t bytes, CLOCK::time_point deadline, SUBMIT submit) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Behind requests held before it, so that requests to one endpoint keep their order.
    m_held.push_back(WAITING{tag, bytes, false, deadline, std::move(submit), nullptr, false});
    if (m_held.size() == 1) __Drain();
}

void CUsbfsMemoryBudget::Give(uint64_t bytes, bool stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inFlight -= bytes;
    if (stream) {
        m_streamInFlight -= bytes;
        __GrowAfterReturn(bytes);
        __OfferTurn(bytes, CLOCK::now());
    }
    __Drain();
}

CUsbfsMemoryBudget::OUTCOME CUsbfsMemoryBudget::__Place(WAITING& request, bool mayWait) {
    m_inFlight += request.Bytes;
    if (request.Stream) m_streamInFlight += request.Bytes;
    const OUTCOME outcome = request.Submit(mayWait);
    if (outcome == OUTCOME::Taken) return outcome;
    m_inFlight -= request.Bytes;
    if (request.Stream) m_streamInFlight -= request.Bytes;
    return outcome;
}

// Submitting under the lock keeps the kernel's order the order of submission.
void CUsbfsMemoryBudget::__Drain() {
    const CLOCK::time_point now = CLOCK::now();
    while (!m_held.empty()) {
        if (__Place(m_held.front(), now < m_held.front().Deadline) == OUTCOME::Refused) break;
        m_held.pop_front();
    }
    m_streamRefused = false;
    while (m_held.empty() && !m_waiting.empty() && __Fits(m_waiting.front().Bytes)) {
        WAITING& front = m_waiting.front();
        const OUTCOME outcome = __Place(front, true);
        if (outcome == OUTCOME::Refused) {
            m_streamRefused = true;
            m_lastRefusal = now;
            __ShrinkAfterRefusal(front.Bytes);
            break;
        }
        // Under the lock: a request taken cannot come back before it is told. One that failed
        // has ended already.
        if (outcome == OUTCOME::Taken) {
            m_shrunk = false;
            if (front.Held && front.Hold) front.Hold(false);
        }
        m_waiting.pop_front();
    }
    __MarkWaitingHeld();
    __NoteHolding();
}

bool CUsbfsMemoryBudget::__Holding() const {
    return m_streamRefused || !m_held.empty() || (m_turnOpen && !m_waiting.empty());
}

void CUsbfsMemoryBudget::__NoteHolding() {
    const bool holding = __Holding();
    if (holding && !m_holding && m_wake) m_wake();
    m_holding = holding;
}

bool CUsbfsMemoryBudget::__Overdue() const {
    const CLOCK::time_point now = CLOCK::now();
    return std::any_of(m_held.begin(), m_held.end(), [now](const WAITING& held) { return held.Deadline <= now; });
}

bool CUsbfsMemoryBudget::Holding() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return __Holding();
}

void CUsbfsMemoryBudget::Retry() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!__Holding()) return;
    // With stream requests of its own out, the process goes again when one of them comes back, or
    // once its turn ended; event requests may stay out for as long as the camera has nothing to tell.
    const bool turnEnded = m_turnOpen && !__GivingTurn();
    if (turnEnded) m_turnOpen = false;
    if (m_streamInFlight == 0 || __Overdue() || turnEnded) __Drain();
}

void CUsbfsMemoryBudget::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_wake = std::move(wake);
}

std::vector<const void*> CUsbfsMemoryBudget::Withdraw(const std::function<bool(const void*)>& pick) {
    std::vector<const void*> tags;
    std::lock_guard<std::mutex> guard(m_lock);
    for (std::deque<WAITING>* queue : {&m_held, &m_waiting}) {
        for (auto waiting = queue->begin(); waiting != queue->end();) {
            if (!pick(waiting->Tag)) {
                ++waiting;
                continue;
            }
            tags.push_back(waiting->Tag);
            waiting = queue->erase(waiting);
        }
    }
    if (m_waiting.empty()) m_streamRefused = false;
    __NoteHolding();
    return tags;
}

std::string CUsbfsMemoryBudget::LimitText() const {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "the kernel's usbfs memory limit (%s = %llu MiB) refused the USB transfer; raise it with "
                  "usbcore.usbfs_memory_mb=1000 on the kernel command line, or write the value to %s",
                  "usbfs_memory_mb", static_cast<unsigned long long>(Limit() / MIB), LIMIT_PARAMETER);
    return text;
}

}  // namespace ZvU3VDriver
