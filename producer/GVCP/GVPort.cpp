/*
 * Opens the socket shared by the derived ports and hands out their 16-bit request ids, which are
 * never 0.
 */
#include "GVPort.h"

#include <random>

#include "InstanceFactory.h"
#include "UdpComm.h"

namespace GenICam {
namespace Client {

CGVPort::CGVPort(uint32_t adapterAddress, bool broadcast, const REQUEST_ID_SEED& seed)
    : m_socket(CInstanceFactory::CreateUdpComm()), m_requestId(0) {
    try {
        m_socket->Open(adapterAddress, 0, broadcast);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the socket object is
        // released here.
        CInstanceFactory::DestroyUdpComm(m_socket);
        throw;
    }
    __InitReqID(seed);
}

CGVPort::~CGVPort() {
    m_socket->Close();
    CInstanceFactory::DestroyUdpComm(m_socket);
}

uint16_t CGVPort::GetHostPort(uint16_t* port) { return m_socket->GetHostPort(port); }

void CGVPort::__InitReqID(const REQUEST_ID_SEED& seed) {
    uint32_t value = 0;
    if (seed) {
        value = seed();
    } else {
        std::random_device source;
        std::mt19937 generator(source());
        value = generator();
    }
    // The remainder lies in 0 to 0xFFFE, and 0 becomes 1. A seed of 0xFFFF thus gives 1, and the
    // first id handed out is 2.
    m_requestId = static_cast<uint16_t>(value % 0xFFFFu);
    if (m_requestId == 0) m_requestId = 1;
}

uint16_t CGVPort::__GetNewReqID() {
    // The increment below follows the reset, so 0xFFFF is succeeded by 2.
    if (m_requestId == 0xFFFF) m_requestId = 1;
    return ++m_requestId;
}

}  // namespace Client
}  // namespace GenICam
