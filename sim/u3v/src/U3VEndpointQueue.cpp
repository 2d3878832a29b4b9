#include "U3VEndpointQueue.h"

#include <algorithm>
#include <cstring>

namespace ZvSim {

namespace {
constexpr uint32_t NO_TIMEOUT = 0xFFFFFFFF;
}

CU3VEndpointQueue::CU3VEndpointQueue(std::condition_variable& timerWake) : m_timerWake(timerWake) {}

void CU3VEndpointQueue::Submit(uint8_t* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                            BULK_COMPLETION completion, bool receivesNothing) {
    COMPLETIONS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_halted) {
            done.push_back({std::move(completion), {USB_STALL, 0}});
        } else {
            const bool limited = timeoutMs != 0 && timeoutMs != NO_TIMEOUT;
            const auto deadline =
                limited ? SimClock::now() + std::chrono::milliseconds(timeoutMs) : SimClock::time_point::max();
            m_requests.push_back({data, length, 0, deadline, owner, std::move(completion), receivesNothing, false});
            __Pump(done);
        }
    }
    m_timerWake.notify_all();
    __Run(done);
}

void CU3VEndpointQueue::__Pump(COMPLETIONS& done) {
    if (m_reserved > 0) return;
    auto request = m_requests.begin();
    while (!m_segments.empty() && request != m_requests.end()) {
        if (request->ReceivesNothing) {
            ++request;
            continue;
        }
        SEGMENT& segment = m_segments.front();
        const uint32_t count = std::min(request->Length - request->Filled, segment.Size - segment.Consumed);
        std::memcpy(request->Data + request->Filled, segment.Data + segment.Consumed, count);
        request->Filled += count;
        segment.Consumed += count;
        const bool segmentEnded = segment.Consumed == segment.Size;
        if (segmentEnded) m_segments.pop_front();
        // A transfer ends when it is full or when the device's transfer ended short.
        if (segmentEnded || request->Filled == request->Length) {
            done.push_back({std::move(request->Completion), {USB_OK, request->Filled}});
            request = m_requests.erase(request);
        }
    }
    if (!done.empty()) m_released.notify_all();
}

void CU3VEndpointQueue::__CompleteWhere(uint32_t status, const void* owner, bool anyOwner, COMPLETIONS& done) {
    for (auto request = m_requests.begin(); request != m_requests.end();) {
        if (anyOwner || request->Owner == owner) {
            done.push_back({std::move(request->Completion), {status, request->Filled}});
            request = m_requests.erase(request);
        } else {
            ++request;
        }
    }
}

void CU3VEndpointQueue::__Run(COMPLETIONS& done) {
    for (auto& completion : done) completion.first(completion.second.first, completion.second.second);
}

void CU3VEndpointQueue::Abort(uint32_t status) {
    COMPLETIONS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        __WaitUnreserved(guard);
        __CompleteWhere(status, nullptr, true, done);
    }
    __Run(done);
}

void CU3VEndpointQueue::CancelOwner(const void* owner) {
    COMPLETIONS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        __WaitUnreserved(guard);
        __CompleteWhere(USB_ABORTED, owner, false, done);
    }
    __Run(done);
}

SimClock::time_point CU3VEndpointQueue::ExpireRequests(SimClock::time_point now) {
    COMPLETIONS done;
    SimClock::time_point next = SimClock::time_point::max();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto request = m_requests.begin(); request != m_requests.end();) {
            if (request->Deadline <= now && !request->Reserved) {
                done.push_back({std::move(request->Completion), {USB_TIMEOUT, request->Filled}});
                request = m_requests.erase(request);
            } else {
                next = std::min(next, request->Deadline);
                ++request;
            }
        }
    }
    __Run(done);
    return next;
}

void CU3VEndpointQueue::Push(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner) {
    COMPLETIONS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_halted || size == 0) return;
        m_segments.push_back({data, size, 0, std::move(owner)});
        __Pump(done);
    }
    __Run(done);
}

void CU3VEndpointQueue::DropData() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_segments.clear();
    m_released.notify_all();
}

bool CU3VEndpointQueue::WaitReleased(const std::shared_ptr<const void>& owner, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_released.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        return std::none_of(m_segments.begin(), m_segments.end(),
                            [&](const SEGMENT& segment) { return segment.Owner == owner; });
    });
}

size_t CU3VEndpointQueue::QueuedSegments() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_segments.size();
}

void CU3VEndpointQueue::SetHalted(bool halted) {
    COMPLETIONS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (halted) __WaitUnreserved(guard);
        m_halted = halted;
        if (halted) {
            // A halted endpoint stalls what is outstanding and forgets what it was sending.
            __CompleteWhere(USB_STALL, nullptr, true, done);
            m_segments.clear();
            m_released.notify_all();
        }
    }
    __Run(done);
}

void CU3VEndpointQueue::__WaitUnreserved(std::unique_lock<std::mutex>& guard) {
    if (m_reserved == 0) return;
    const std::function<void()> interrupt = m_interrupt;
    if (interrupt) {
        guard.unlock();
        interrupt();
        guard.lock();
    }
    m_released.wait(guard, [this] { return m_reserved == 0; });
}

void CU3VEndpointQueue::SetInterrupt(std::function<void()> interrupt) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_interrupt = std::move(interrupt);
}

bool CU3VEndpointQueue::ReserveDirect(const std::vector<uint32_t>& transfers, bool withLeader, DIRECT_SPAN& span) {
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t needed = transfers.size() + (withLeader ? 1 : 0);
    if (m_halted || m_reserved > 0 || !m_segments.empty() || transfers.empty() || m_requests.size() < needed)
        return false;
    for (size_t i = 0; i < needed; ++i)
        if (m_requests[i].ReceivesNothing) return false;
    span = DIRECT_SPAN();
    size_t first = 0;
    if (withLeader) {
        span.Leader = m_requests[0].Data;
        span.LeaderLength = m_requests[0].Length;
        first = 1;
    }
    span.Payload = m_requests[first].Data;
    for (size_t i = 0; i < transfers.size(); ++i) {
        const REQUEST& request = m_requests[first + i];
        if (request.Length != transfers[i] || request.Data != span.Payload + span.Capacity) return false;
        span.Capacity += request.Length;
    }
    for (size_t i = 0; i < needed; ++i) m_requests[i].Reserved = true;
    m_reserved = needed;
    m_reservedLeader = withLeader;
    return true;
}

void CU3VEndpointQueue::FinishDirect(uint32_t leaderBytes, uint64_t payloadBytes) {
    COMPLETIONS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t taken = 0;
        if (m_reservedLeader) {
            done.push_back({std::move(m_requests[0].Completion), {USB_OK, leaderBytes}});
            taken = 1;
        }
        // Each transfer takes its share; transfers left without data stay outstanding.
        while (taken < m_reserved && payloadBytes > 0) {
            REQUEST& request = m_requests[taken];
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(request.Length, payloadBytes));
            done.push_back({std::move(request.Completion), {USB_OK, count}});
            payloadBytes -= count;
            ++taken;
        }
        for (size_t i = taken; i < m_reserved; ++i) m_requests[i].Reserved = false;
        m_requests.erase(m_requests.begin(), m_requests.begin() + static_cast<std::ptrdiff_t>(taken));
        m_reserved = 0;
        m_released.notify_all();
    }
    __Run(done);
}

void CU3VEndpointQueue::ReleaseDirect() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_reserved; ++i) m_requests[i].Reserved = false;
    m_reserved = 0;
    m_released.notify_all();
}

bool CU3VEndpointQueue::IsHalted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_halted;
}

}  // namespace ZvSim
