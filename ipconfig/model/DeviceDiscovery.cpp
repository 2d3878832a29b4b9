/*
 * Sends a discovery broadcast and gathers the answers into records until the time is up.
 * SendDiscovery comes first, as ReceiveAcks only listens on the same port.
 */
#include "DeviceDiscovery.h"

#include <os/Win32.h>

#include <algorithm>

#include "AppException.h"
#include "GvcpWire.h"

namespace GenICam {
namespace Client {

CDeviceDiscovery::CDeviceDiscovery(uint32_t adapterAddress) : m_port(adapterAddress, true) {}

void CDeviceDiscovery::SendDiscovery() { m_port.SendDiscoveryPacket(GVCP_LIMITED_BROADCAST); }

void CDeviceDiscovery::ReceiveAcks(std::vector<std::shared_ptr<CDeviceInfo>>& list, unsigned timeoutMs) {
    const uint64_t start = ZvOS::GetTickCount64();
    uint32_t remaining = timeoutMs;
    uint32_t slice = 10;
    while (remaining > 0) {
        // The last slice shrinks to fit: with 4 ms left it waits 4 ms, not 10.
        if (remaining < 10) slice = remaining;
        uint8_t ack[DISCOVERY_ACK_LENGTH] = {};
        try {
            if (m_port.RecvDiscoveryPacket(ack, slice)) {
                auto record = std::make_shared<CDeviceInfo>(ack);
                // The list is not cleared, so records already in it also count as known.
                const bool known = std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<CDeviceInfo>& r) {
                    return r->IsSameID(record->GetID());
                });
                if (!known) list.push_back(record);
            }
        } catch (const CAppException& error) {
            // A quiet slice or a socket error does not end the pass; other errors do.
            if (error.GetCode() != GC_ERR_TIMEOUT && error.GetCode() != GC_ERR_IO) throw;
        }
        const uint64_t elapsed = ZvOS::GetTickCount64() - start;
        // The comparison comes first because the unsigned subtraction would wrap once the time is
        // exceeded.
        remaining = elapsed >= timeoutMs ? 0 : uint32_t(timeoutMs - elapsed);
    }
}

}  // namespace Client
}  // namespace GenICam
