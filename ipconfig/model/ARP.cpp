/*
 * Finds out whether a target IPv4 address is taken, by ARP from the adapter that holds the source
 * address. The first way sends its own requests on a raw link socket and listens for a matching
 * reply. If that cannot be set up or a send fails, a UDP datagram makes the kernel do the asking,
 * and its neighbour table is polled instead. Both ways block the calling thread for up to about a
 * second when nobody answers.
 */
#include "ARP.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WinNICAdapter.h"

namespace GenICam {
namespace Client {

namespace {

// The asks share this budget: 1000 / 3 gives each a window of 333 ms.
constexpr int RESOLVE_MS = 1000;
constexpr int ASKS = 3;  // an answer or a request the link lost is asked again, as arping does
constexpr int LOOK_MS = 20;
constexpr uint16_t DISCARD_PORT = 9;
// Tested as a bit, so flags of 0x6 count as complete as well as 0x2, while 0x0 does not.
constexpr unsigned ATF_COMPLETE = 0x2;
constexpr uint16_t ARP_REQUEST = 1;
constexpr uint16_t ARP_REPLY = 2;

// The layout is the packet on the wire, 28 bytes without padding. The 16-bit fields are in network
// order and need htons and ntohs.
struct ARP_PACKET {
    uint16_t HardwareType;
    uint16_t ProtocolType;
    uint8_t HardwareLength;
    uint8_t ProtocolLength;
    uint16_t Operation;
    uint8_t SenderMac[6];
    uint8_t SenderIP[4];
    uint8_t TargetMac[6];
    uint8_t TargetIP[4];
} __attribute__((packed));

using Clock = std::chrono::steady_clock;

// Copying is deleted because two owners would close the same descriptor. A negative value from a
// failed socket call is accepted and not closed.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    const int m_fd;
};

// The adapter holding the address: its interface index and MAC; false when none holds it.
bool FindAdapter(in_addr address, int& index, uint8_t mac[6]) {
    std::vector<NIC_ADAPTER_RECORD> adapters;
    try {
        CWinNICAdapter().GetInterfaceList(adapters);
    } catch (...) {
        return false;
    }
    for (const NIC_ADAPTER_RECORD& adapter : adapters) {
        // The records keep addresses in host order, so the network-order source is converted
        // before the search.
        if (std::find(adapter.IPs.begin(), adapter.IPs.end(), ntohl(address.s_addr)) == adapter.IPs.end()) continue;
        // Index 0 means the name no longer exists, for instance because the adapter went away
        // after the listing. That counts as no adapter found.
        index = static_cast<int>(if_nametoindex(adapter.Name.c_str()));
        std::memcpy(mac, adapter.Mac, 6);
        return index != 0;
    }
    return false;
}

// TargetMac stays zero, since it is what the request asks for. The addresses are copied as they
// are, already in network order.
ARP_PACKET MakeRequest(const uint8_t mac[6], in_addr from, in_addr to) {
    ARP_PACKET request{};
    request.HardwareType = htons(ARPHRD_ETHER);
    request.ProtocolType = htons(ETH_P_IP);
    request.HardwareLength = 6;
    request.ProtocolLength = 4;
    request.Operation = htons(ARP_REQUEST);
    std::memcpy(request.SenderMac, mac, 6);
    std::memcpy(request.SenderIP, &from.s_addr, 4);
    std::memcpy(request.TargetIP, &to.s_addr, 4);
    return request;
}

// Reads what came within the time left; true at a reply from the target.
bool AnswerCame(int fd, in_addr to, int waitMs) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) return false;
    ARP_PACKET answer{};
    // One wake-up may stand for several queued packets, so the queue is drained until it is empty
    // or a short packet comes. Frames padded by Ethernet still pass, because the buffer cuts them
    // to 28 bytes.
    while (recv(fd, &answer, sizeof(answer), MSG_DONTWAIT) >= static_cast<ssize_t>(sizeof(answer))) {
        if (ntohs(answer.Operation) == ARP_REPLY && std::memcmp(answer.SenderIP, &to.s_addr, 4) == 0) return true;
    }
    return false;
}

// 1 when the target answers an ARP request of our own now, 0 when it does not; -1 when no request
// can be sent (no adapter holds the source, or no privilege for a raw link socket).
int AskTheLink(in_addr from, in_addr to) {
    int index = 0;
    uint8_t mac[6] = {};
    if (!FindAdapter(from, index, mac)) return -1;
    // SOCK_DGRAM leaves the Ethernet header to the kernel, so what is sent and received starts at
    // the ARP fields.
    const CFileDescriptor fd(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (fd.Get() < 0) return -1;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = index;
    // Binding to the interface index keeps ARP traffic of other adapters out of the answers.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&link), sizeof(link)) != 0) return -1;
    sockaddr_ll broadcast = link;
    broadcast.sll_halen = 6;
    std::memset(broadcast.sll_addr, 0xFF, 6);
    const ARP_PACKET request = MakeRequest(mac, from, to);
    const auto deadline = Clock::now() + std::chrono::milliseconds(RESOLVE_MS);
    for (int ask = 0; ask < ASKS; ++ask) {
        // A failed send gives -1 even after an earlier ask went out, which hands the question to
        // the kernel way.
        if (sendto(fd.Get(), &request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&broadcast), sizeof(broadcast)) < 0)
            return -1;
        const auto askEnd = std::min(deadline, Clock::now() + std::chrono::milliseconds(RESOLVE_MS / ASKS));
        // Other ARP traffic also ends the poll, so waiting resumes with the time left in this ask.
        for (auto now = Clock::now(); now < askEnd; now = Clock::now()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(askEnd - now).count();
            // Less than a millisecond left is cut to 0, which would make poll return at once and
            // the loop spin; 1 prevents that.
            if (AnswerCame(fd.Get(), to, static_cast<int>(std::max<long long>(1, left)))) return 1;
        }
    }
    return 0;
}

// /proc/thread-self: the neighbour table of the calling thread's network namespace.
bool IsResolved(const std::string& target) {
    std::ifstream table("/proc/thread-self/net/arp");
    std::string line;
    // The first line holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string address, type, flags, hardware;
        if (!(fields >> address >> type >> flags >> hardware)) continue;
        if (address == target && (std::stoul(flags, nullptr, 16) & ATF_COMPLETE) && hardware != "00:00:00:00:00:00")
            return true;
    }
    return false;
}

// Without a raw socket: a datagram makes the kernel resolve the target, whose neighbour entry
// may still be one remembered from earlier.
bool IsResolvedByTheKernel(in_addr from, in_addr to, const std::string& target) {
    const CFileDescriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = from;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr = to;
    remote.sin_port = htons(DISCARD_PORT);
    const char probe = 0;
    // Binding to the source address makes the datagram leave with that sender. A successful send
    // says nothing about the target yet.
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        sendto(fd.Get(), &probe, 1, 0, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(RESOLVE_MS);
    for (;;) {
        // The table is read before the clock is checked, so one last look follows the final sleep.
        if (IsResolved(target)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS));
    }
}

}  // namespace

bool CARP::IsAddressInUse(const char* source, const char* target) {
    in_addr from{}, to{};
    if (!source || !target || inet_pton(AF_INET, source, &from) != 1 || inet_pton(AF_INET, target, &to) != 1)
        return false;
    const int answered = AskTheLink(from, to);
    // An answer of 0 is final. Asking the kernel then could bring back a remembered neighbour that
    // has just stayed silent.
    return answered < 0 ? IsResolvedByTheKernel(from, to, target) : answered == 1;
}

}  // namespace Client
}  // namespace GenICam
