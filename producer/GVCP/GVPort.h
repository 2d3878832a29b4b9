// Base of every GVCP port: one UDP socket on one adapter address and the port's request ids.
#pragma once

#include <cstdint>
#include <functional>

namespace GenICam {
namespace Client {

class CUdpComm;

// Draws the seed of a port's request ids. Empty: a generator of the port's own, seeded from the
// system's random source (ids of two ports or two runs do not follow each other).
using REQUEST_ID_SEED = std::function<uint32_t()>;

class CGVPort {
public:
    CGVPort(uint32_t adapterAddress, bool broadcast, const REQUEST_ID_SEED& seed = REQUEST_ID_SEED());
    virtual ~CGVPort();
    CGVPort(const CGVPort&) = delete;
    CGVPort& operator=(const CGVPort&) = delete;

    virtual uint16_t GetHostPort(uint16_t* port);

protected:
    uint16_t __GetNewReqID();
    uint16_t __CurrentReqID() const { return m_requestId; }

    CUdpComm* m_socket;

private:
    void __InitReqID(const REQUEST_ID_SEED& seed);

    uint16_t m_requestId;
};

}  // namespace Client
}  // namespace GenICam
