/*
 * Builds the adapter list from the system's interface entries in two passes. The first makes a
 * record for each Ethernet link, the second adds IPv4 addresses to the record of the same name. A
 * last loop fills in placeholders and gateways and derives the texts from the numbers, so texts
 * and numbers share their indexes. The list is cleared first and stays empty if the system call
 * fails.
 */
#include "WinNICAdapter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <cerrno>
#include <cstring>

#include "AppException.h"
#include "GvcpWire.h"
#include "IPCalc.h"

namespace GenICam {
namespace Client {

namespace {

uint32_t HostOrder(const sockaddr* address) {
    // A missing netmask gives 0. Host order lets other code mask and compare these values
    // directly.
    return address ? ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) : 0;
}

}  // namespace

void CWinNICAdapter::GetInterfaceList(std::vector<NIC_ADAPTER_RECORD>& list) {
    list.clear();
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0)
        ZV_THROW_IN("CWinNICAdapter::GetInterfaceList", GC_ERR_ERROR, "Get Adapter Info Failed, Error %ld", long(errno));
    // Link entries come first, in interface order; the IPv4 entries follow.
    for (const ifaddrs* entry = entries; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        // The length check also guards the fixed copy of 6 bytes below.
        if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) continue;
        NIC_ADAPTER_RECORD record;
        record.Name = record.Description = entry->ifa_name;
        std::memcpy(record.Mac, link->sll_addr, 6);
        char mac[18];
        FormatMac(record.Mac, mac);
        record.MacText = mac;
        list.push_back(record);
    }
    for (const ifaddrs* entry = entries; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        for (NIC_ADAPTER_RECORD& record : list)
            if (record.Name == entry->ifa_name) {
                // Address and mask are pushed as a pair, so index i means the same entry in both
                // lists.
                record.IPs.push_back(HostOrder(entry->ifa_addr));
                record.Masks.push_back(HostOrder(entry->ifa_netmask));
            }
    }
    // The records hold copies, so nothing below needs the entries.
    freeifaddrs(entries);
    const Cipcalc calc;
    for (NIC_ADAPTER_RECORD& record : list) {
        if (record.IPs.empty()) {
            record.IPs.push_back(0);
            record.Masks.push_back(0);
        }
        const std::vector<uint32_t> gateways = DefaultGateways(record.Name);
        // One gateway is stored per adapter, even when several default routes exist.
        record.Gateways.push_back(gateways.empty() ? 0 : gateways.front());
        for (uint32_t ip : record.IPs) record.IPTexts.push_back(calc.IPToString(ip));
        for (uint32_t mask : record.Masks) record.MaskTexts.push_back(calc.IPToString(mask));
        for (uint32_t gw : record.Gateways) record.GatewayTexts.push_back(calc.IPToString(gw));
    }
}

}  // namespace Client
}  // namespace GenICam
