// The one interface a simulated camera lives on: its addresses and, only inside a network
// namespace other than the machine's own, adding and removing the camera's address.
// Everything that depends on the namespace is settled at construction, on the caller's
// thread: the netlink socket keeps the namespace it was made in.
#pragma once

#include <cstdint>
#include <string>

namespace ZvSim {

class CInterfaceLink {
public:
    // Throws std::runtime_error when the interface does not exist.
    explicit CInterfaceLink(const std::string& name);
    ~CInterfaceLink();
    CInterfaceLink(const CInterfaceLink&) = delete;
    CInterfaceLink& operator=(const CInterfaceLink&) = delete;

    const std::string& Name() const { return m_name; }
    unsigned Index() const { return m_index; }
    bool IsLoopback() const { return m_loopback; }
    bool InOwnNamespace() const { return m_ownNamespace; }
    // The address is on the interface (loopback: inside one of its prefixes).
    bool Holds(uint32_t address) const;
    // Makes sure the interface holds the address: true when it was added here, false when it
    // was there already. Throws std::runtime_error when it can be neither.
    bool Acquire(uint32_t address, uint32_t mask);
    void Release(uint32_t address, uint32_t mask);

private:
    bool __Change(int type, uint32_t address, uint32_t mask);

    const std::string m_name;
    unsigned m_index = 0;
    bool m_loopback = false;
    bool m_ownNamespace = false;
    int m_netlink = -1;
    mutable uint32_t m_sequence = 0;
};

uint32_t PrefixLength(uint32_t mask);

}  // namespace ZvSim
