/*
 * Sends diagnostic lines to the debugger or, through a queue, to a file. Write adds the time and
 * picks the target by mode; in file mode lines gather until enough characters are queued, then are
 * appended together. One lock guards mode, name and queue, and it must be re-entrant, since public
 * methods call each other while holding it.
 */
#include "TLClassMain/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "TLClassMain/StringHelper.h"
#include "os/Win32.h"

namespace {

// The fraction is scaled from clock ticks to milliseconds: with 1000000 ticks per second, 123456
// becomes 123.
std::string LocalTimestamp() {
    const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
    const boost::gregorian::date day = now.date();
    const boost::posix_time::time_duration time = now.time_of_day();
    return FormatString("%04d-%02d-%02d %02d:%02d:%02d.%03d ", static_cast<int>(day.year()),
                        static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(time.hours()),
                        static_cast<int>(time.minutes()), static_cast<int>(time.seconds()),
                        static_cast<int>(time.fractional_seconds() * 1000 / time.ticks_per_second()));
}

}  // namespace

CLogger& CLogger::GetInstance() {
    // Never destroyed: destructors of other process-wide objects may still log at exit. It lives
    // in the module's own storage, and its queue is written out and let go when the process
    // exits or the module is unloaded, so that a host loading the module as a plug-in keeps no
    // memory of it.
    alignas(CLogger) static unsigned char storage[sizeof(CLogger)];
    static CLogger* const instance = [] {
        CLogger* logger = new (storage) CLogger();
        std::atexit([] { GetInstance().__FlushAndRelease(); });
        return logger;
    }();
    return *instance;
}

void CLogger::__FlushAndRelease() {
    CCriticalSectionGuard guard(m_Lock);
    // Must come before the file name is cleared. Lines that cannot be written now are dropped.
    Flush();
    m_Queue.clear();
    m_QueuedSize = 0;
    m_LogFileName.clear();
    m_LogFileName.shrink_to_fit();
}

CLogger::~CLogger() { Flush(); }

void CLogger::Write(const std::string& text) {
    try {
        CCriticalSectionGuard guard(m_Lock);
        const std::string line = m_Timestamp ? LocalTimestamp() + text : text;
        if (m_Mode == MODE_DEBUGGER) {
            ZvOS::OutputDebugStringA((line + "\n").c_str());
        } else if (m_Mode == MODE_FILE) {
            __Queue(line);
        }
    } catch (...) {
        // Logging must never disturb the caller.
    }
}

// Ten lines of 100 characters wait at 1000; the eleventh reaches 1100, passes FLUSH_SIZE and
// triggers the write. Expects the lock to be held.
void CLogger::__Queue(const std::string& line) {
    m_Queue.push_back(line);
    m_QueuedSize += line.size();
    if (m_QueuedSize >= FLUSH_SIZE) {
        __FlushToFile();
    }
    // Only matters when the write failed, as a successful one sets the size to 0. The oldest lines
    // go first.
    while (m_QueuedSize > MAX_QUEUED_SIZE && !m_Queue.empty()) {
        m_QueuedSize -= m_Queue.front().size();
        m_Queue.pop_front();
    }
}

void CLogger::SetMode(int32_t mode) {
    if (mode != MODE_OFF && mode != MODE_DEBUGGER && mode != MODE_FILE) {
        return;
    }
    CCriticalSectionGuard guard(m_Lock);
    // Flushed before the mode changes, because Flush does nothing outside file mode.
    if (m_Mode == MODE_FILE && mode != MODE_FILE) {
        __FlushToFile();
    }
    m_Mode = mode;
}

int32_t CLogger::GetMode() const {
    CCriticalSectionGuard guard(m_Lock);
    return m_Mode;
}

void CLogger::EnableTimestamp() {
    CCriticalSectionGuard guard(m_Lock);
    m_Timestamp = true;
}

void CLogger::DisableTimestamp() {
    CCriticalSectionGuard guard(m_Lock);
    m_Timestamp = false;
}

// Lines still queued go to the new file at the next flush.
void CLogger::SetLogFileName(const std::string& fileName) {
    CCriticalSectionGuard guard(m_Lock);
    m_LogFileName = fileName;
}

void CLogger::Flush() {
    CCriticalSectionGuard guard(m_Lock);
    if (m_Mode == MODE_FILE) {
        __FlushToFile();
    }
}

uint64_t CLogger::GetQueuedSize() const {
    CCriticalSectionGuard guard(m_Lock);
    return m_QueuedSize;
}

// The file is opened for appending and closed each time. Without a name, or if opening fails,
// queue and size stay as they are for a later try.
void CLogger::__FlushToFile() {
    if (m_Queue.empty() || m_LogFileName.empty()) {
        return;
    }
    FILE* file = std::fopen(m_LogFileName.c_str(), "a");
    if (!file) {
        return;
    }
    for (const std::string& line : m_Queue) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
    }
    std::fclose(file);
    m_Queue.clear();
    m_QueuedSize = 0;
}
