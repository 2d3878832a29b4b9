/*
 * Pairs the host's bulk requests with the data the device sends, copying queued segments into
 * request buffers in order. Submit and the push calls run __Pump under m_lock, which moves
 * finished requests to a local list; __Complete then runs their callbacks without the lock, so a
 * callback may submit again. Instead of pushing, a writer can claim the front requests with
 * ReserveDirect, fill their buffers itself and end with FinishDirect or ReleaseDirect. Until then
 * pumping stops and aborts, cancels and halts wait.
 */
#include "U3VEndpointQueue.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ZvSim {

namespace {
constexpr uint32_t NO_TIMEOUT = 0xFFFFFFFF;

// Completions this thread is running: a cancel made from inside one cannot wait for them.
thread_local int t_completionDepth = 0;

// A record at the end of the list: a spare one when there is one, else a new one.
template <class RECORD>
RECORD& AppendRecord(std::list<RECORD>& records, std::list<RECORD>& spares) {
    // Splicing reuses a list node without allocating. The node keeps its old contents, so callers
    // overwrite the fields they rely on.
    if (spares.empty())
        records.emplace_back();
    else
        records.splice(records.end(), spares, spares.begin());
    return records.back();
}

// Runs the action, if any, and leaves it empty: a record kept for reuse must not run it again.
void RunOnce(std::function<void()>& action) {
    std::function<void()> run;
    // Emptied before it runs, so the record is already clear while the action executes.
    run.swap(action);
    if (run) run();
}
}  // namespace

CU3VEndpointQueue::CU3VEndpointQueue(std::condition_variable& timerWake) : m_timerWake(timerWake) {}

void CU3VEndpointQueue::Submit(uint8_t* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                            BULK_COMPLETION completion, bool receivesNothing) {
    REQUESTS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const bool limited = timeoutMs != 0 && timeoutMs != NO_TIMEOUT;
        // A request without limit gets the latest possible time, which ExpireRequests does not
        // reach.
        const auto deadline =
            limited ? SimClock::now() + std::chrono::milliseconds(timeoutMs) : SimClock::time_point::max();
        AppendRecord(m_requests, m_spareRequests) =
            REQUEST{data, length, 0, deadline, owner, std::move(completion), receivesNothing, false, USB_OK};
        // A halted endpoint refuses the request at once, but through the same list and completion
        // path as the others.
        if (m_halted)
            __Finish(std::prev(m_requests.end()), USB_STALL, 0, done);
        else
            __Pump(done);
    }
    // The new request may expire sooner than the time ExpireRequests last returned, so whoever
    // sleeps until then has to look again.
    m_timerWake.notify_all();
    __Complete(done);
}

void CU3VEndpointQueue::__Pump(REQUESTS& done) {
    // The front requests belong to a direct writer, and copying into them would overwrite its
    // data.
    if (m_reserved > 0) return;
    auto request = m_requests.begin();
    while (!m_segments.empty() && request != m_requests.end()) {
        // A request injected to receive nothing keeps its place until a time-out, abort or halt
        // ends it, and data goes to the next one.
        if (request->ReceivesNothing) {
            ++request;
            continue;
        }
        SEGMENT& segment = m_segments.front();
        // The smaller remainder either fills the request or uses up the segment, so no request
        // stays partly filled. A segment of 1500 bytes and two requests of 1024 give 1024 bytes,
        // then a short 476.
        const uint32_t count = std::min(request->Length - request->Filled, segment.Size - segment.Consumed);
        std::memcpy(request->Data + request->Filled, segment.Data + segment.Consumed, count);
        request->Filled += count;
        segment.Consumed += count;
        const bool segmentEnded = segment.Consumed == segment.Size;
        // Retiring comes before the completion, so the segment's callback runs before the host
        // sees the data. The end test is stored first, as the record moves to the spares here.
        if (segmentEnded) __RetireSegments(std::next(m_segments.begin()));
        // A transfer ends when it is full or when the device's transfer ended short.
        if (segmentEnded || request->Filled == request->Length) {
            // Taken before __Finish, which moves the request into another list.
            const auto next = std::next(request);
            __Finish(request, USB_OK, request->Filled, done);
            request = next;
        }
    }
    if (!done.empty()) m_released.notify_all();
}

// Takes a request off the list and counts it as completing in one step under m_lock, so a waiter
// cannot miss it in between. The caller must pass the list to __Complete once the lock is
// released, or __WaitCompletions would wait without end.
void CU3VEndpointQueue::__Finish(REQUESTS::iterator request, uint32_t status, uint32_t bytes, REQUESTS& done) {
    request->Status = status;
    request->Filled = bytes;
    done.splice(done.end(), m_requests, request);
    ++m_completing;
}

void CU3VEndpointQueue::__CompleteWhere(uint32_t status, const void* owner, bool anyOwner, REQUESTS& done) {
    for (auto request = m_requests.begin(); request != m_requests.end();) {
        const auto next = std::next(request);
        if (anyOwner || request->Owner == owner) __Finish(request, status, request->Filled, done);
        request = next;
    }
}

void CU3VEndpointQueue::__Complete(REQUESTS& done) {
    if (done.empty()) return;
    ++t_completionDepth;
    for (REQUEST& request : done) {
        request.Completion(request.Status, request.Filled);
        // Frees what the callback captured now, not when the spare record is next used.
        request.Completion = nullptr;
    }
    --t_completionDepth;
    std::lock_guard<std::mutex> guard(m_lock);
    // The size has to be read before the splice empties the list. The count drops only after the
    // whole batch has run.
    m_completing -= done.size();
    m_spareRequests.splice(m_spareRequests.end(), done);
    m_completed.notify_all();
}

void CU3VEndpointQueue::__WaitCompletions() {
    // Inside a completion the count includes that completion itself, so waiting would deadlock.
    // The depth belongs to the thread, so this holds in a completion of another queue too.
    if (t_completionDepth > 0) return;
    std::unique_lock<std::mutex> guard(m_lock);
    m_completed.wait(guard, [this] { return m_completing == 0; });
}

// Releases the segments before the given end and keeps their records for reuse. It runs under
// m_lock, so a segment's callback must not call back into this queue. Callers wake m_released
// themselves.
void CU3VEndpointQueue::__RetireSegments(SEGMENTS::iterator end) {
    for (auto segment = m_segments.begin(); segment != end; ++segment) {
        segment->Owner.reset();
        RunOnce(segment->Gone);
    }
    m_spareSegments.splice(m_spareSegments.end(), m_segments, m_segments.begin(), end);
}

void CU3VEndpointQueue::Abort(uint32_t status) {
    REQUESTS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // A direct writer may still be filling the buffers, so requests are not given back until
        // it has let go.
        __WaitUnreserved(guard);
        if (m_abortsHeld) return;
        __CompleteWhere(status, nullptr, true, done);
    }
    __Complete(done);
    // Also waits for completions that other threads are running, so on return none that began
    // earlier is still using its buffer, unless this was called from a completion.
    __WaitCompletions();
}

void CU3VEndpointQueue::CancelOwner(const void* owner) {
    REQUESTS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        __WaitUnreserved(guard);
        if (m_abortsHeld) return;
        // Only this owner's requests end, though the wait below covers completions of all owners.
        __CompleteWhere(USB_ABORTED, owner, false, done);
    }
    __Complete(done);
    __WaitCompletions();
}

void CU3VEndpointQueue::HoldAborts(bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_abortsHeld = hold;
}

// Ends overdue requests and returns the earliest deadline left, or the maximum if there is none.
// Reserved requests are passed over, since their buffers are being written; a later call ends them
// if they are still outstanding.
SimClock::time_point CU3VEndpointQueue::ExpireRequests(SimClock::time_point now) {
    REQUESTS done;
    SimClock::time_point next = SimClock::time_point::max();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto request = m_requests.begin(); request != m_requests.end();) {
            const auto following = std::next(request);
            if (request->Deadline <= now && !request->Reserved)
                __Finish(request, USB_TIMEOUT, request->Filled, done);
            else
                next = std::min(next, request->Deadline);
            request = following;
        }
    }
    __Complete(done);
    return next;
}

void CU3VEndpointQueue::Push(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner,
                             std::function<void()> gone) {
    __Append(data, size, std::move(owner), false, std::move(gone));
}

void CU3VEndpointQueue::PushCopy(const uint8_t* data, uint32_t size) {
    // Input beyond MAX_COPIED is cut off. The bytes are copied, so the caller's buffer may go at
    // once.
    __Append(data, std::min(size, MAX_COPIED), nullptr, true, nullptr);
}

void CU3VEndpointQueue::__Append(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner, bool copy,
                                 std::function<void()> gone) {
    REQUESTS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // An empty segment would end a waiting request with 0 bytes, so it is not queued.
        if (m_halted || size == 0) {
            RunOnce(gone);  // dropped at once
            return;
        }
        SEGMENT& segment = AppendRecord(m_segments, m_spareSegments);
        // The copy lies in the record itself, and list nodes do not move, so the pointer holds
        // until the segment is retired.
        if (copy) data = static_cast<const uint8_t*>(std::memcpy(segment.Copy.data(), data, size));
        segment.Data = data;
        segment.Size = size;
        segment.Consumed = 0;
        segment.Owner = std::move(owner);
        segment.Gone = std::move(gone);
        __Pump(done);
    }
    __Complete(done);
}

void CU3VEndpointQueue::DropData() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only unsent data goes; outstanding requests stay and wait for new data.
    __RetireSegments(m_segments.end());
    m_released.notify_all();
}

bool CU3VEndpointQueue::WaitReleased(const std::shared_ptr<const void>& owner, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_released.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
        // True as soon as no queued segment holds this owner, at once if none did. False means the
        // time ran out first.
        return std::none_of(m_segments.begin(), m_segments.end(),
                            [&](const SEGMENT& segment) { return segment.Owner == owner; });
    });
}

size_t CU3VEndpointQueue::QueuedSegments() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_segments.size();
}

void CU3VEndpointQueue::SetHalted(bool halted) {
    REQUESTS done;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (halted) __WaitUnreserved(guard);
        // Set after the wait, which gives up the lock in between. Clearing it needs no pump,
        // because halting emptied the segment list.
        m_halted = halted;
        if (halted) {
            // A halted endpoint stalls what is outstanding and forgets what it was sending.
            if (!m_abortsHeld) __CompleteWhere(USB_STALL, nullptr, true, done);
            __RetireSegments(m_segments.end());
            m_released.notify_all();
        }
    }
    __Complete(done);
}

void CU3VEndpointQueue::__WaitUnreserved(std::unique_lock<std::mutex>& guard) {
    if (m_reserved == 0) return;
    // Copied because SetInterrupt may replace it while the lock is open. The call is made
    // unlocked, as the writer needs m_lock to finish or release its reservation.
    const std::function<void()> interrupt = m_interrupt;
    if (interrupt) {
        guard.unlock();
        interrupt();
        guard.lock();
    }
    // No new reservation until this waiter is through, or a writer that reserves again at once
    // could keep it waiting without end.
    ++m_unreserveWaiters;
    m_released.wait(guard, [this] { return m_reserved == 0; });
    --m_unreserveWaiters;
}

void CU3VEndpointQueue::SetInterrupt(std::function<void()> interrupt) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_interrupt = std::move(interrupt);
}

// Hands the front requests' buffers to a writer if they fit its transfers exactly. With a leader
// and transfers of 65536, 65536 and 1024 it needs four requests; the last three must lie back to
// back in memory, giving a capacity of 132096. Queued segments rule it out, since direct data
// would overtake them. On false nothing is reserved and the span must not be used.
bool CU3VEndpointQueue::ReserveDirect(const std::vector<uint32_t>& transfers, bool withLeader, DIRECT_SPAN& span) {
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t needed = transfers.size() + (withLeader ? 1 : 0);
    if (m_halted || m_reserved > 0 || m_unreserveWaiters > 0 || !m_segments.empty() || transfers.empty() ||
        m_requests.size() < needed)
        return false;
    const auto reserved = std::next(m_requests.begin(), static_cast<std::ptrdiff_t>(needed));
    if (std::any_of(m_requests.begin(), reserved, [](const REQUEST& request) { return request.ReceivesNothing; }))
        return false;
    span = DIRECT_SPAN();
    auto request = m_requests.begin();
    if (withLeader) {
        span.Leader = request->Data;
        span.LeaderLength = request->Length;
        ++request;
    }
    span.Payload = request->Data;
    for (uint32_t transfer : transfers) {
        if (request->Length != transfer || request->Data != span.Payload + span.Capacity) return false;
        span.Capacity += request->Length;
        ++request;
    }
    // Marked only after all checks have passed, so a refusal leaves nothing to undo.
    for (request = m_requests.begin(); request != reserved; ++request) request->Reserved = true;
    m_reserved = needed;
    m_reservedLeader = withLeader;
    return true;
}

// Completes the leader, then spreads the payload over the transfers: 70000 bytes over three of
// 65536 give 65536 and 4464, and the third stays outstanding.
void CU3VEndpointQueue::FinishDirect(uint32_t leaderBytes, uint64_t payloadBytes) {
    REQUESTS done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t taken = 0;
        if (m_reservedLeader) {
            __Finish(m_requests.begin(), USB_OK, leaderBytes, done);
            taken = 1;
        }
        // Each transfer takes its share; transfers left without data stay outstanding.
        while (taken < m_reserved && payloadBytes > 0) {
            const auto request = m_requests.begin();
            const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(request->Length, payloadBytes));
            __Finish(request, USB_OK, count, done);
            payloadBytes -= count;
            ++taken;
        }
        // The completed requests have left the front of the list, so what remains reserved starts
        // at its beginning, where __Unreserve looks.
        m_reserved -= taken;
        __Unreserve();
        m_released.notify_all();
    }
    __Complete(done);
}

// Gives the reservation up without completing anything; the requests keep their order and can be
// filled later.
void CU3VEndpointQueue::ReleaseDirect() {
    std::lock_guard<std::mutex> guard(m_lock);
    __Unreserve();
    m_released.notify_all();
}

void CU3VEndpointQueue::__Unreserve() {
    // Relies on reserved requests staying at the front: new ones join at the end, time-outs skip
    // them, and aborts and halts wait.
    for (auto request = m_requests.begin(); m_reserved > 0; --m_reserved, ++request) request->Reserved = false;
}

bool CU3VEndpointQueue::IsHalted() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_halted;
}

}  // namespace ZvSim
