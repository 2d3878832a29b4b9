// A named per-camera flag that marks a camera as opened by one process.
// Held by an abstract Unix socket named after the hex of the key; it vanishes when the process dies.
#pragma once

#include <string>

namespace ZvOS {

class CProcessFlag {
public:
    explicit CProcessFlag(const std::string& key);
    ~CProcessFlag();
    CProcessFlag(const CProcessFlag&) = delete;
    CProcessFlag& operator=(const CProcessFlag&) = delete;

    // True when this process now holds the flag; false when another process holds it.
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    // True when some process (this one included) holds the flag for the key.
    static bool IsHeldAnywhere(const std::string& key);

private:
    std::string m_name;
    int m_socket;
};

}  // namespace ZvOS
