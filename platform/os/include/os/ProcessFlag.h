// A named per-camera flag that marks a camera as opened by one process.
// Machine-wide, it is held by an abstract Unix socket named after the hex of the key and vanishes
// when the process dies; any local user can take such a name, so it only serves keys that no other
// user's camera shares. Process-wide, only this process sees it.
#pragma once

#include <string>

namespace ZvOS {

enum FLAG_SCOPE { FLAG_SCOPE_MACHINE, FLAG_SCOPE_PROCESS };

class CProcessFlag {
public:
    explicit CProcessFlag(const std::string& key, FLAG_SCOPE scope = FLAG_SCOPE_MACHINE);
    ~CProcessFlag();
    CProcessFlag(const CProcessFlag&) = delete;
    CProcessFlag& operator=(const CProcessFlag&) = delete;

    // True when this process now holds the flag; false when another holder has it.
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    // True when a holder in the scope (this process included) has the flag for the key.
    static bool IsHeldAnywhere(const std::string& key, FLAG_SCOPE scope = FLAG_SCOPE_MACHINE);

private:
    std::string m_name;
    FLAG_SCOPE m_scope;
    int m_socket;
    bool m_heldInProcess = false;
};

}  // namespace ZvOS
