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

bool CUsbfsMemoryBudget::__Fits(uint64_t bytes) const {
    // One request alone always goes: the kernel decides then.
    if (m_limit == 0 || m_streamInFlight == 0) return true;
    return m_streamInFlight + bytes <= __StreamPool() && m_inFlight + bytes <= m_limit;
}

void CUsbfsMemoryBudget::SubmitStream(const void* tag, uint64_t bytes, SUBMIT submit) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_waiting.push_back(WAITING{tag, bytes, std::move(submit)});
    __Drain();
}

void CUsbfsMemoryBudget::Take(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inFlight += bytes;
}

void CUsbfsMemoryBudget::Give(uint64_t bytes, bool stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_inFlight -= bytes;
    if (stream) m_streamInFlight -= bytes;
    __Drain();
}

// Submitting under the lock keeps the kernel's order the order of submission.
void CUsbfsMemoryBudget::__Drain() {
    while (!m_waiting.empty() && __Fits(m_waiting.front().Bytes)) {
        WAITING next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_inFlight += next.Bytes;
        m_streamInFlight += next.Bytes;
        if (next.Submit()) continue;
        m_inFlight -= next.Bytes;
        m_streamInFlight -= next.Bytes;
    }
}

std::vector<const void*> CUsbfsMemoryBudget::Withdraw(const std::function<bool(const void*)>& pick) {
    std::vector<const void*> tags;
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto waiting = m_waiting.begin(); waiting != m_waiting.end();) {
        if (!pick(waiting->Tag)) {
            ++waiting;
            continue;
        }
        tags.push_back(waiting->Tag);
        waiting = m_waiting.erase(waiting);
    }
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
