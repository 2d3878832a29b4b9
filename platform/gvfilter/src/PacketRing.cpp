#include "PacketRing.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ZvGvFilter {

namespace {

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

// Takes IPv4 UDP datagrams to address:port that are not fragments; offsets from the IP header.
bool AttachFilter(int fd, uint32_t address, uint16_t port) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 8),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // more fragments, fragment offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 6, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),  // destination address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, 4),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // IP header length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),   // destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{uint16_t(sizeof(code) / sizeof(code[0])), code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

uint32_t AdapterMtu(int fd, const std::string& adapter) {
    ifreq request{};
    std::strncpy(request.ifr_name, adapter.c_str(), IFNAMSIZ - 1);
    return ioctl(fd, SIOCGIFMTU, &request) == 0 ? uint32_t(request.ifr_mtu) : 0;
}

tpacket_hdr_v1& BlockHeader(uint8_t* block) { return reinterpret_cast<tpacket_block_desc*>(block)->hdr.bh1; }

// The block's owner word is shared with the kernel.
bool OwnedByUser(uint8_t* block) {
    return (__atomic_load_n(&BlockHeader(block).block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) != 0;
}

// The datagram a ring entry holds; lengths checked against the block before use.
CPacketRing::DATAGRAM Datagram(const uint8_t* entry, const uint8_t* blockEnd) {
    CPacketRing::DATAGRAM datagram;
    const tpacket3_hdr* header = reinterpret_cast<const tpacket3_hdr*>(entry);
    const uint8_t* ip = entry + header->tp_net;
    const size_t captured = header->tp_snaplen;
    if (ip < entry || ip + captured > blockEnd || captured < 28) return datagram;
    const size_t ipHeader = size_t(ip[0] & 0x0F) * 4;
    if (ipHeader < 20 || captured < ipHeader + 8) return datagram;
    const uint8_t* udp = ip + ipHeader;
    const size_t udpLength = size_t(udp[4]) << 8 | udp[5];
    if (udpLength < 8) return datagram;
    uint32_t source;
    std::memcpy(&source, ip + 12, sizeof(source));
    datagram.Source = ntohl(source);
    datagram.Data = udp + 8;
    datagram.Length = udpLength - 8;
    datagram.Captured = std::min(datagram.Length, captured - ipHeader - 8);
    return datagram;
}

// The ring sees the adapters of the calling thread's network namespace: it serves only where
// that is the namespace of the stream's socket.
bool InSocketsNamespace(int streamSocket) {
    const int socketNamespace = ioctl(streamSocket, SIOCGSKNS);
    if (socketNamespace < 0) return false;
    struct stat ofSocket {}, ofThread {};
    const bool same = fstat(socketNamespace, &ofSocket) == 0 && stat("/proc/thread-self/ns/net", &ofThread) == 0 &&
                      ofSocket.st_ino == ofThread.st_ino && ofSocket.st_dev == ofThread.st_dev;
    close(socketNamespace);
    return same;
}

}  // namespace

bool CPacketRing::Open(int streamSocket, uint32_t adapterIp, uint16_t port) {
    Close();
    if (!InSocketsNamespace(streamSocket)) return false;
    const std::string adapter = AdapterOf(adapterIp);
    if (adapter.empty()) return false;
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // no protocol: nothing comes before the filter
    if (fd < 0) return false;
    const int version = TPACKET_V3, on = 1;
    tpacket_req3 request{};
    request.tp_block_size = BLOCK_BYTES;
    request.tp_block_nr = BLOCKS;
    request.tp_frame_size = FRAME_BYTES;
    request.tp_frame_nr = BLOCKS * (BLOCK_BYTES / FRAME_BYTES);
    request.tp_retire_blk_tov = RETIRE_MS;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = int(if_nametoindex(adapter.c_str()));
    void* ring = MAP_FAILED;
    // Outgoing copies (loopback) are not the camera's packets.
    const bool made = link.sll_ifindex > 0 && AttachFilter(fd, adapterIp, port) &&
                      setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof(on)) == 0 &&
                      setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) == 0 &&
                      setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof(request)) == 0 &&
                      (ring = mmap(nullptr, BLOCK_BYTES * BLOCKS, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) != MAP_FAILED &&
                      bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof(link)) == 0;
    if (!made) {
        if (ring != MAP_FAILED) munmap(ring, BLOCK_BYTES * BLOCKS);
        close(fd);
        return false;
    }
    m_fd = fd;
    m_ring = static_cast<uint8_t*>(ring);
    m_block = 0;
    m_reading = false;
    m_mtu = AdapterMtu(fd, adapter);
    return true;
}

void CPacketRing::Close() {
    if (m_fd < 0) return;
    munmap(m_ring, BLOCK_BYTES * BLOCKS);
    close(m_fd);
    m_fd = -1;
    m_ring = nullptr;
}

void CPacketRing::__ReturnBlock() {
    __atomic_store_n(&BlockHeader(__Block(m_block)).block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    m_block = (m_block + 1) % BLOCKS;
    m_reading = false;
}

size_t CPacketRing::Next(DATAGRAM* datagrams, size_t limit) {
    if (m_reading && m_left == 0) __ReturnBlock();
    if (!m_reading) {
        uint8_t* block = __Block(m_block);
        if (!OwnedByUser(block)) return 0;
        const tpacket_hdr_v1& header = BlockHeader(block);
        m_reading = true;
        m_left = header.offset_to_first_pkt < BLOCK_BYTES ? header.num_pkts : 0;
        m_packet = block + header.offset_to_first_pkt;
    }
    const uint8_t* blockEnd = __Block(m_block) + BLOCK_BYTES;
    size_t count = 0;
    for (; count < limit && m_left > 0; ++count, --m_left) {
        datagrams[count] = Datagram(m_packet, blockEnd);
        const uint32_t next = reinterpret_cast<const tpacket3_hdr*>(m_packet)->tp_next_offset;
        if (next == 0 || m_packet + next >= blockEnd) m_left = 1;  // the block's last entry
        else m_packet += next;
    }
    return count;
}

}  // namespace ZvGvFilter
