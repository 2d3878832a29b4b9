/*
 * Asks the kernel over a netlink route socket which IPv4 addresses an interface holds, and adds or
 * removes one when the thread is in a network namespace other than the machine's. The constructor
 * settles the index, the loopback flag and the namespace answer once, and the other methods rely
 * on them. Acquire looks with Holds first and goes to __Change only when the address is absent.
 * Each request takes a new number from m_sequence, and replies bearing another number are skipped,
 * so a late answer to an earlier request is not taken for the current one. Socket and sequence
 * have no lock, so calls on one object must not overlap.
 */
#include "InterfaceLink.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "sim/GigESim.h"

namespace ZvSim {

namespace {

constexpr int NETLINK_WAIT_MS = 2000;
constexpr const char* NAMED_NAMESPACES = "/var/run/netns";
constexpr size_t NETLINK_BUFFER = 16384;

// One contiguous netlink message: 16 bytes of header, 8 of address message, then the attributes.
// The three 4-byte attributes __Change may add take 8 bytes each, 24 of the 64.
struct ADDRESS_REQUEST {
    nlmsghdr Header;
    ifaddrmsg Message;
    char Attributes[64];
};

// Appends at the aligned end of the message and moves nlmsg_len past the new attribute, so calls
// simply chain. A 4-byte value on a message of 24 bytes gets rta_len 8 and makes the length 32.
// The caller must set nlmsg_len first and keep the total within Attributes.
void AddAttribute(ADDRESS_REQUEST& request, uint16_t type, const void* data, size_t size) {
    rtattr* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.Header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = uint16_t(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(attribute), data, size);
    request.Header.nlmsg_len = NLMSG_ALIGN(request.Header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

}  // namespace

uint32_t PrefixLength(uint32_t mask) { return uint32_t(__builtin_popcount(mask)); }

// Two namespace files mean the same namespace when both inode and device agree. Whatever cannot be
// determined ends in false, which makes Acquire refuse to change anything.
bool InOwnNetworkNamespace() {
    struct stat self {}, other {};
    const auto same = [&] { return self.st_ino == other.st_ino && self.st_dev == other.st_dev; };
    // The thread's own namespace: a thread may have entered one that the process has not.
    if (stat("/proc/thread-self/ns/net", &self) != 0) return false;
    if (stat("/proc/1/ns/net", &other) == 0) return !same();
    // Process 1 is out of sight (a sandbox): only a namespace that ip netns named counts.
    DIR* named = opendir(NAMED_NAMESPACES);
    if (!named) return false;
    bool found = false;
    while (const dirent* entry = readdir(named)) {
        const std::string path = std::string(NAMED_NAMESPACES) + "/" + entry->d_name;
        if (entry->d_name[0] != '.' && stat(path.c_str(), &other) == 0 && same()) found = true;
    }
    closedir(named);
    return found;
}

CInterfaceLink::CInterfaceLink(const std::string& name) : m_name(name) {
    m_index = if_nametoindex(name.c_str());
    if (m_index == 0) throw std::runtime_error("no network interface " + name);
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // If the flags cannot be read, m_loopback stays false and Holds then accepts exact matches
    // only.
    if (probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0) m_loopback = (request.ifr_flags & IFF_LOOPBACK) != 0;
    if (probe >= 0) close(probe);
    m_ownNamespace = InOwnNetworkNamespace();
    if (m_ownNamespace && !m_loopback) {
        // Removing the first address of a subnet would otherwise take the others with it:
        // a camera that moves must not carry off its neighbours' addresses.
        std::ofstream promote("/proc/sys/net/ipv4/conf/" + name + "/promote_secondaries");
        // A failed open or write passes silently, since the stream does not throw.
        promote << "1";
    }
    m_netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    // The destructor does not run after a throw here, but the probe socket is already closed and
    // there is no netlink descriptor to lose.
    if (m_netlink < 0) throw std::runtime_error(std::string("netlink: ") + std::strerror(errno));
}

CInterfaceLink::~CInterfaceLink() {
    if (m_netlink >= 0) close(m_netlink);
}

// Requests a dump of the IPv4 addresses and reads datagrams until the kernel marks the end. A
// failed send gives false; a timeout or receive error gives whatever was found so far. The time
// limit applies to each wait, not to the whole dump.
bool CInterfaceLink::Holds(uint32_t address) const {
    ADDRESS_REQUEST request{};
    request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.Header.nlmsg_type = RTM_GETADDR;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Header.nlmsg_seq = ++m_sequence;
    request.Message.ifa_family = AF_INET;
    if (send(m_netlink, &request, request.Header.nlmsg_len, 0) < 0) return false;
    std::string buffer(NETLINK_BUFFER, '\0');
    bool held = false;
    for (;;) {
        pollfd entry{m_netlink, POLLIN, 0};
        if (poll(&entry, 1, NETLINK_WAIT_MS) != 1) return held;
        const ssize_t n = recv(m_netlink, buffer.data(), buffer.size(), 0);
        if (n <= 0) return held;
        int remaining = int(n);
        for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != m_sequence) continue;
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) return held;
            if (header->nlmsg_type != RTM_NEWADDR) continue;
            const ifaddrmsg* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
            // The dump may list other interfaces too, so the index is compared here.
            if (message->ifa_index != m_index) continue;
            int length = int(IFA_PAYLOAD(header));
            for (const rtattr* attribute = IFA_RTA(message); RTA_OK(attribute, length);
                 attribute = RTA_NEXT(attribute, length)) {
                // IFA_LOCAL is the interface's own address; on a point-to-point link IFA_ADDRESS
                // would be the peer's.
                if (attribute->rta_type != IFA_LOCAL || RTA_PAYLOAD(attribute) < 4) continue;
                uint32_t local;
                std::memcpy(&local, RTA_DATA(attribute), 4);
                local = ntohl(local);
                const uint32_t mask = message->ifa_prefixlen ? ~0u << (32 - message->ifa_prefixlen) : 0;
                held = held || local == address || (m_loopback && (local & mask) == (address & mask));
            }
        }
    }
}

bool CInterfaceLink::Acquire(uint32_t address, uint32_t mask) {
    if (Holds(address)) return false;
    // The machine's own network is never reconfigured, whatever a packet asks for.
    if (!m_ownNamespace) throw std::runtime_error(m_name + " does not hold the address, and this is the machine's own network");
    if (!__Change(RTM_NEWADDR, address, mask)) throw std::runtime_error("cannot add the address to " + m_name);
    return true;
}

// Does not check who added the address, so call it only after Acquire returned true, and with the
// same mask. The outcome of the removal is dropped.
void CInterfaceLink::Release(uint32_t address, uint32_t mask) {
    if (m_ownNamespace) __Change(RTM_DELADDR, address, mask);
}

bool CInterfaceLink::__Change(int type, uint32_t address, uint32_t mask) {
    ADDRESS_REQUEST request{};
    request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.Header.nlmsg_type = uint16_t(type);
    // NLM_F_ACK makes the kernel answer on success too, which the loop below waits for. NLM_F_EXCL
    // makes adding an address that is already there fail instead of replacing it.
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.Header.nlmsg_seq = ++m_sequence;
    request.Message.ifa_family = AF_INET;
    request.Message.ifa_prefixlen = uint8_t(PrefixLength(mask));
    request.Message.ifa_index = m_index;
    const uint32_t wire = htonl(address);
    const uint32_t broadcast = htonl(address | ~mask);
    AddAttribute(request, IFA_LOCAL, &wire, 4);
    AddAttribute(request, IFA_ADDRESS, &wire, 4);
    if (type == RTM_NEWADDR) AddAttribute(request, IFA_BROADCAST, &broadcast, 4);
    if (send(m_netlink, &request, request.Header.nlmsg_len, 0) < 0) return false;
    char buffer[1024];
    for (;;) {
        pollfd entry{m_netlink, POLLIN, 0};
        if (poll(&entry, 1, NETLINK_WAIT_MS) != 1) return false;
        const ssize_t n = recv(m_netlink, buffer, sizeof(buffer), 0);
        if (n <= 0) return false;
        int remaining = int(n);
        for (nlmsghdr* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != m_sequence || header->nlmsg_type != NLMSG_ERROR) continue;
            // An acknowledge arrives as NLMSG_ERROR with error 0; any other value is a refusal.
            return static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == 0;
        }
    }
}

}  // namespace ZvSim
