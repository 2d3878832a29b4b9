// What a producer told with a successful port write or stream start, kept for the calling thread:
// its last error after the call (a packet size larger than the host adapter's MTU, say), which the
// producer clears as each write or start begins.
#pragma once

#include <cstdint>
#include <string>

class CGenTLLib;

class CPortHint {
public:
    // Forgets the thread's hint: a call of the library begins.
    static void Clear() noexcept;
    // After a successful write through the library's port or a successful stream start: the
    // producer's last error, if any.
    static void Record(const CGenTLLib& lib) noexcept;
    // The thread's hint since the last Clear; false when there is none.
    static bool Get(int32_t& code, std::string& text);
};
