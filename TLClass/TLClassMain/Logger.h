// The process-wide diagnostics sink of the client library and the C API.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "TLClassMain/CriticalSection.h"

class CLogger {
public:
    enum EMode : int32_t { MODE_OFF = 0, MODE_DEBUGGER = 1, MODE_FILE = 2 };
    // File mode keeps at most this many characters while the file cannot be written; older lines go.
    static constexpr uint64_t MAX_QUEUED_SIZE = 1024 * 1024;
    static constexpr uint64_t FLUSH_SIZE = 1024;

    static CLogger& GetInstance();

    // Starts switched off, so that nothing collects until a host chooses a mode.
    CLogger() = default;
    ~CLogger();
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    void Write(const std::string& text);
    void SetMode(int32_t mode);
    int32_t GetMode() const;
    void EnableTimestamp();
    void DisableTimestamp();
    void SetLogFileName(const std::string& fileName);
    void Flush();
    uint64_t GetQueuedSize() const;

private:
    void __Queue(const std::string& line);
    void __FlushToFile();
    void __FlushAndRelease();

    std::string m_LogFileName;
    bool m_Timestamp = true;
    int32_t m_Mode = MODE_OFF;
    // A list holds no memory while empty.
    std::list<std::string> m_Queue;
    uint64_t m_QueuedSize = 0;
    mutable CCriticalSection m_Lock;
};
