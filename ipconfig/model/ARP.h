// Whether an address answers ARP from an adapter.
#pragma once

namespace GenICam {
namespace Client {

class CARP {
public:
    // True when something answers ARP for the target within 1 s: a request of our own from the
    // source's adapter, asked three times, so that a neighbour the kernel still remembers is not
    // taken for one that answers now. Without the privilege for a raw link socket, a datagram
    // from the source makes the kernel resolve the target, then the calling thread's neighbour
    // table is read.
    static bool IsAddressInUse(const char* source, const char* target);
};

}  // namespace Client
}  // namespace GenICam
