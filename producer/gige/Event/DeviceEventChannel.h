// The camera events of one opened device: the remote-device event object and the GVCP event
// channel that feeds it. A registration starts the channel's listening thread and, with write
// access, points the camera's message channel (MCDA, MCP) at it.
#pragma once

#include <cstdint>
#include <memory>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CDevicePort;
class CGevEventRemote;
class CGVCPEventPort;

class CDeviceEventChannel {
public:
    CDeviceEventChannel(CDevicePort& port, uint32_t hostAddress, uint32_t deviceAddress);
    // The listening thread ends before the event object goes; the camera's message channel is
    // left as it is (the camera closes it at its heartbeat expiry).
    ~CDeviceEventChannel();
    CDeviceEventChannel(const CDeviceEventChannel&) = delete;
    CDeviceEventChannel& operator=(const CDeviceEventChannel&) = delete;

    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
    void Unregister(EVENT_TYPE iEventID);

    CGevEventRemote& Event() { return *m_event; }

private:
    uint32_t __ReadMessageChannels();
    void __WriteWord(uint64_t address, uint32_t value);
    void __OpenMessageChannel();
    void __CloseMessageChannel();

    CDevicePort& m_port;
    uint32_t m_hostAddress;
    std::unique_ptr<CGevEventRemote> m_event;
    CGVCPEventPort* m_channel = nullptr;
};

}  // namespace Client
}  // namespace GenICam
