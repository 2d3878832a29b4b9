#include "PacketRing.h"

#include "GvspPacket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ZvGvFilter {

namespace {

constexpr uint32_t IP_HEADER_SIZE = 20;
constexpr uint32_t UDP_HEADER_SIZE = 8;
constexpr uint32_t ETHERNET_HEADER_SIZE = 14;
constexpr size_t BLOCK_BYTES = 1 << 20;
// The ring is kernel memory held for the stream's life: it holds this long of the adapter's full
// rate (a receive thread kept off the processor that long loses nothing), within these bounds.
constexpr uint64_t HOLD_MS = 50;
constexpr size_t FEWEST_BLOCKS = 4, MOST_BLOCKS = 128;
// An adapter that tells no speed is taken for the fastest a camera is likely to use.
constexpr uint64_t UNKNOWN_SPEED_MBPS = 10000;
// Where the kernel puts a cooked datagram in its frame, with room to spare.
constexpr size_t FRAME_HEADROOM = 128;
// Beyond the stream's packet size a frame holds this much: a longer datagram is cut, and counted
// as one the posted buffers cut short, as the socket's receive would.
constexpr size_t FRAME_SLACK = 64;

// The adapter that holds the address; empty when none does.
std::string AdapterOf(uint32_t address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::string();
    std::string name;
    for (const ifaddrs* entry = list; entry && name.empty(); entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET &&
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == address)
            name = entry->ifa_name;
    freeifaddrs(list);
    return name;
}

// The link's speed in Mb/s, UNKNOWN_SPEED_MBPS where the adapter tells none.
uint64_t AdapterMbps(int fd, const std::string& adapter) {
    ethtool_cmd settings{};
    settings.cmd = ETHTOOL_GSET;
    ifreq request{};
    std::strncpy(request.ifr_name, adapter.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&settings);
    const uint32_t speed = ioctl(fd, SIOCETHTOOL, &request) == 0 ? ethtool_cmd_speed(&settings) : 0;
    return speed == 0 || speed == uint32_t(SPEED_UNKNOWN) ? UNKNOWN_SPEED_MBPS : speed;
}

uint32_t AdapterMtu(int fd, const std::string& adapter) {
    ifreq request{};
    std::strncpy(request.ifr_name, adapter.c_str(), IFNAMSIZ - 1);
    return ioctl(fd, SIOCGIFMTU, &request) == 0 ? uint32_t(request.ifr_mtu) : 0;
}

bool Attach(int fd, sock_filter* code, size_t count) {
    const sock_fprog program{uint16_t(count), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

// The ring takes IPv4 UDP datagrams to address:port that are not fragments; the trailer signal
// those of them that carry a block's trailer. Offsets from the IP header.
bool AttachStreamFilter(int fd, uint32_t address, uint16_t port, bool trailersOnly) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 12),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // more fragments, fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 10, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),  // destination address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, 8),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // IP header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),   // destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 5),
        BPF_STMT(BPF_JMP | BPF_JA, trailersOnly ? 0u : 3u),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, UDP_HEADER_SIZE + 4),  // the packet format
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, GVSP_TRAILER, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    return Attach(fd, code, sizeof(code) / sizeof(code[0]));
}

// The socket filter sees the UDP datagram: longer than the adapter's MTU less the IP header, it
// came in fragments, which the ring does not take.
bool KeepOnlyFragmented(int streamSocket, uint32_t mtu) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, mtu - IP_HEADER_SIZE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    return Attach(streamSocket, code, sizeof(code) / sizeof(code[0]));
}

// The network namespace a socket was made in, by its cookie (any user may ask); 0 where unknown.
uint64_t NamespaceCookie(int fd) {
    uint64_t cookie = 0;
    socklen_t size = sizeof(cookie);
    return getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) == 0 ? cookie : 0;
}

// The ring's packet socket sees the adapters of the namespace it was made in, the calling thread's:
// it serves only where that is the namespace of the stream's socket.
bool InSocketsNamespace(int streamSocket, int ringSocket) {
    const uint64_t cookie = NamespaceCookie(streamSocket);
    return cookie != 0 && cookie == NamespaceCookie(ringSocket);
}

// A packet socket that turns readable when a trailer of the stream arrives: the receive thread
// may pause as long as a block flows and still take its last packet at once. It is bound before
// the ring, so that the kernel, which hands a packet to the latest bound first, has put the trailer
// in the ring when it signals. -1 where it cannot be made.
int OpenTrailerSignal(const sockaddr_ll& link, uint32_t address, uint16_t port) {
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int on = 1, fewest = 1;  // the kernel's smallest queue: one trailer tells enough
    if (AttachStreamFilter(fd, address, port, true) &&
        setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof(on)) == 0 &&
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &fewest, sizeof(fewest)) == 0 &&
        bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof(link)) == 0)
        return fd;
    close(fd);
    return -1;
}

tpacket2_hdr& FrameHeader(uint8_t* frame) { return *reinterpret_cast<tpacket2_hdr*>(frame); }

}  // namespace

uint32_t AdapterMtuOf(uint32_t adapterIp) {
    const std::string adapter = AdapterOf(adapterIp);
    if (adapter.empty()) return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const uint32_t mtu = AdapterMtu(fd, adapter);
    close(fd);
    return mtu;
}

uint64_t AdapterMbpsOf(uint32_t adapterIp) {
    const std::string adapter = AdapterOf(adapterIp);
    const int fd = adapter.empty() ? -1 : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return UNKNOWN_SPEED_MBPS;
    const uint64_t mbps = AdapterMbps(fd, adapter);
    close(fd);
    return mbps;
}

bool CPacketRing::Open(int streamSocket, uint32_t adapterIp, uint16_t port, uint32_t packetSize) {
    Close();
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // no protocol: nothing comes before the filter
    if (fd < 0) return false;
    const std::string adapter = InSocketsNamespace(streamSocket, fd) ? AdapterOf(adapterIp) : std::string();
    if (adapter.empty()) {
        close(fd);
        return false;
    }
    const uint32_t mtu = AdapterMtu(fd, adapter);
    // Frames as large as the stream's packets, not the adapter's: a jumbo-frame adapter would
    // otherwise hold a few times fewer small packets.
    const size_t largest = std::min<size_t>(mtu, packetSize + FRAME_SLACK);
    const size_t frameBytes = TPACKET_ALIGN(FRAME_HEADROOM + largest);
    const size_t blocks = frameBytes <= BLOCK_BYTES ? BlocksFor(AdapterMbps(fd, adapter), packetSize, frameBytes) : 0;
    const int version = TPACKET_V2, on = 1;
    tpacket_req request{};
    request.tp_block_size = BLOCK_BYTES;
    request.tp_block_nr = unsigned(blocks);
    request.tp_frame_size = unsigned(frameBytes);
    request.tp_frame_nr = unsigned(blocks * (BLOCK_BYTES / frameBytes));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = int(if_nametoindex(adapter.c_str()));
    void* ring = MAP_FAILED;
    // Outgoing copies (loopback) are not the camera's packets.
    // Packets larger than the link come in fragments that only the socket joins: were the stream split
    // between ring and socket, its packets would be read out of order and holes asked for that are none.
    const bool fits = packetSize > 0 && packetSize <= mtu;
    int trailers = -1;
    const bool made = fits && mtu > IP_HEADER_SIZE + UDP_HEADER_SIZE && blocks > 0 && link.sll_ifindex > 0 &&
                      (trailers = OpenTrailerSignal(link, adapterIp, port)) >= 0 &&
                      AttachStreamFilter(fd, adapterIp, port, false) &&
                      setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof(on)) == 0 &&
                      setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) == 0 &&
                      setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof(request)) == 0 &&
                      (ring = mmap(nullptr, BLOCK_BYTES * blocks, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) != MAP_FAILED &&
                      bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof(link)) == 0 && KeepOnlyFragmented(streamSocket, mtu);
    if (!made) {
        if (ring != MAP_FAILED) munmap(ring, BLOCK_BYTES * blocks);
        if (trailers >= 0) close(trailers);
        close(fd);
        return false;
    }
    m_fd = fd;
    m_trailers = trailers;
    m_streamSocket = streamSocket;
    m_ring = static_cast<uint8_t*>(ring);
    m_ringBytes = BLOCK_BYTES * blocks;
    m_blockBytes = BLOCK_BYTES;
    m_frameBytes = frameBytes;
    m_framesPerBlock = BLOCK_BYTES / frameBytes;
    m_frames = request.tp_frame_nr;
    m_next = 0;
    return true;
}

size_t CPacketRing::BlocksFor(uint64_t linkMbps, uint32_t packetSize, size_t frameBytes) {
    const uint64_t wireBytes = uint64_t(packetSize) + ETHERNET_HEADER_SIZE + IP_HEADER_SIZE + UDP_HEADER_SIZE;
    const uint64_t packets = linkMbps * 1000000 / 8 / wireBytes * HOLD_MS / 1000;
    const size_t perBlock = BLOCK_BYTES / frameBytes;
    return std::min(MOST_BLOCKS, std::max(FEWEST_BLOCKS, size_t((packets + perBlock - 1) / perBlock)));
}

void CPacketRing::HandBackToSocket() {
    if (m_fd < 0) return;
    const int none = 0;
    setsockopt(m_streamSocket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof(none));
}

void CPacketRing::Close() {
    if (m_fd < 0) return;
    HandBackToSocket();
    munmap(m_ring, m_ringBytes);
    close(m_fd);
    close(m_trailers);
    m_fd = -1;
    m_trailers = -1;
    m_ring = nullptr;
}

// Frames are filled in ring order, block after block; a frame is read once its status word,
// shared with the kernel, says it is the reader's.
bool CPacketRing::Peek(DATAGRAM& datagram) {
    if (m_fd < 0) return false;
    uint8_t* frame = __Frame(m_next);
    const tpacket2_hdr& header = FrameHeader(frame);
    if (!(__atomic_load_n(&header.tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return false;
    datagram = DATAGRAM{};
    const size_t captured = header.tp_snaplen;
    if (header.tp_net < sizeof(tpacket2_hdr) || header.tp_net + captured > m_frameBytes ||
        captured < IP_HEADER_SIZE + UDP_HEADER_SIZE)
        return true;
    const uint8_t* ip = frame + header.tp_net;
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    if (ipHeader < IP_HEADER_SIZE || captured < ipHeader + UDP_HEADER_SIZE) return true;
    const uint8_t* udp = ip + ipHeader;
    const size_t udpLength = size_t(udp[4]) << 8 | udp[5];
    if (udpLength < UDP_HEADER_SIZE) return true;
    uint32_t source;
    std::memcpy(&source, ip + 12, sizeof(source));
    datagram.Source = ntohl(source);
    datagram.Data = udp + UDP_HEADER_SIZE;
    datagram.Length = udpLength - UDP_HEADER_SIZE;
    datagram.Captured = std::min(datagram.Length, captured - ipHeader - UDP_HEADER_SIZE);
    return true;
}

// The queue is the kernel's smallest and holds a few trailers at most: one call mostly takes them
// all, where single reads took a second call to find the queue empty.
void CPacketRing::ClearTrailerSignal() {
    constexpr unsigned TRAILERS_AT_ONCE = 8;
    mmsghdr trailers[TRAILERS_AT_ONCE] = {};
    while (recvmmsg(m_trailers, trailers, TRAILERS_AT_ONCE, MSG_DONTWAIT | MSG_TRUNC, nullptr) == int(TRAILERS_AT_ONCE)) {}
}

void CPacketRing::Release() {
    __atomic_store_n(&FrameHeader(__Frame(m_next)).tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    m_next = (m_next + 1) % m_frames;
}

}  // namespace ZvGvFilter
