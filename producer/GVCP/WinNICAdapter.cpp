/*
 * Builds one record for each chosen network interface from a single getifaddrs snapshot plus the
 * routing table. AdapterNames first settles which interfaces are listed and in what order, either
 * from the environment variable or by link type. __FillAdapterRecord then walks the same snapshot
 * again for each name and collects addresses, masks and the MAC. The snapshot must stay allocated
 * until the last record is filled, so GetInterfaceList frees it only then, or on the way out of an
 * exception.
 */
#include "WinNICAdapter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "GvcpError.h"
#include "GvcpProtocol.h"
#include "RouteTable.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

constexpr const char* kAdapterVariable = "ZV_GIGE_ADAPTERS";

// Interfaces in the system's order, each once, with its link type.
struct LINK {
    std::string name;
    unsigned short type;
};

std::vector<LINK> Links(const ifaddrs* list) {
    std::vector<LINK> links;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs gives an interface one AF_PACKET entry whether or not it has an IP address.
        // Going by these entries lists each interface once and finds the ones without an address
        // too.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        links.push_back({entry->ifa_name, reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr)->sll_hatype});
    }
    return links;
}

bool IsWireless(const std::string& name) {
    // The kernel shows a wireless interface by either of these sysfs entries; one of them is
    // enough.
    struct stat info {};
    return stat(("/sys/class/net/" + name + "/wireless").c_str(), &info) == 0 ||
           stat(("/sys/class/net/" + name + "/phy80211").c_str(), &info) == 0;
}

std::vector<std::string> SplitNames(const char* text) {
    std::vector<std::string> names;
    // Empty parts are dropped, but blanks are kept: ",eth0,,lo" gives eth0 and lo, while "eth0,
    // lo" gives eth0 and " lo", which matches no interface.
    std::stringstream stream(text);
    std::string name;
    while (std::getline(stream, name, ','))
        if (!name.empty()) names.push_back(name);
    return names;
}

// Once per name and process: a consumer that updates its list every second is not flooded.
void ReportUnknownAdapter(const std::string& name) {
    // Shared by all calls in the process, hence the lock.
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (!reported.insert(name).second) return;
    ZvOS::OutputDebugStringA(
        ("ZvGVTL: " + std::string(kAdapterVariable) + " names \"" + name + "\", which is no network adapter\n").c_str());
}

std::vector<std::string> AdapterNames(const ifaddrs* list) {
    std::vector<std::string> names;
    const std::vector<LINK> links = Links(list);
    // Read afresh on each call, so a changed variable counts from the next listing on. A name
    // given twice is listed twice.
    if (const char* chosen = std::getenv(kAdapterVariable)) {
        for (const std::string& name : SplitNames(chosen)) {
            const bool known =
                std::any_of(links.begin(), links.end(), [&](const LINK& link) { return link.name == name; });
            if (known)
                names.push_back(name);
            else
                ReportUnknownAdapter(name);
        }
        // Returning here keeps the type and wireless filters below away from interfaces that were
        // chosen by name.
        return names;
    }
    for (const LINK& link : links)
        if (link.type == ARPHRD_ETHER && !IsWireless(link.name)) names.push_back(link.name);
    return names;
}

// Secondary addresses may carry a label ("eth0:1"); they belong to the interface.
bool IsEntryOf(const ifaddrs* entry, const std::string& name) {
    const std::string label = entry->ifa_name;
    // The colon is part of the comparison: for "eth0" the label "eth0:1" matches, but "eth01" does
    // not.
    return label == name || label.compare(0, name.size() + 1, name + ":") == 0;
}

// Adding both together keeps the numbers and their texts in step, index by index.
void AddAddress(std::vector<uint32_t>& values, std::vector<std::string>& texts, uint32_t value) {
    values.push_back(value);
    texts.push_back(AddressText(value));
}

}  // namespace

void CWinNICAdapter::GetInterfaceList(std::vector<NICAdapterRecord>& adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) GVCP_THROW(-1001, "Get Adapter Info Failed, Error %ld", static_cast<int32_t>(errno));
    // Collected apart from the output, so that an error while a record is filled leaves the
    // caller's list as it was. On success the records are appended to what the list already holds.
    std::vector<NICAdapterRecord> found;
    try {
        for (const std::string& name : AdapterNames(list)) {
            NICAdapterRecord record;
            __FillAdapterRecord(list, name, record);
            found.push_back(record);
        }
    } catch (...) {
        freeifaddrs(list);
        throw;
    }
    freeifaddrs(list);
    adapters.insert(adapters.end(), found.begin(), found.end());
}

void CWinNICAdapter::__FillAdapterRecord(const ifaddrs* list, const std::string& name, NICAdapterRecord& record) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || !IsEntryOf(entry, name)) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            AddAddress(record.ipAddresses, record.ipTexts,
                       ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
            // An address without a mask gets 0, so that masks and addresses stay paired by index.
            const uint32_t mask = entry->ifa_netmask != nullptr
                                      ? ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr)
                                      : 0;
            AddAddress(record.subnetMasks, record.subnetMaskTexts, mask);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // A hardware address shorter than the field is not copied at all; of a longer one the
            // first six bytes are taken.
            if (link->sll_halen >= sizeof(record.mac)) std::copy(link->sll_addr, link->sll_addr + 6, record.mac);
        }
    }
    for (uint32_t gateway : DefaultGateways(name)) AddAddress(record.gateways, record.gatewayTexts, gateway);
    // Every list holds at least one entry, as the adapter records always did.
    if (record.ipAddresses.empty()) AddAddress(record.ipAddresses, record.ipTexts, 0);
    if (record.subnetMasks.empty()) AddAddress(record.subnetMasks, record.subnetMaskTexts, 0);
    if (record.gateways.empty()) AddAddress(record.gateways, record.gatewayTexts, 0);
    // Six bytes as two hex digits each, five separators and the terminating zero: 12 + 5 + 1 = 18.
    char macText[18];
    FormatMac(record.mac, macText);
    record.macText = macText;
    record.description = name;
}

}  // namespace Client
}  // namespace GenICam
