// Whether an address answers ARP from an adapter.
#pragma once

namespace GenICam {
namespace Client {

class CARP {
public:
    // True when the target resolves to a link-layer address within 1 s: a datagram from the
    // source makes the kernel resolve it, then the calling thread's neighbour table is read.
    static bool IsAddressInUse(const char* source, const char* target);
};

}  // namespace Client
}  // namespace GenICam
