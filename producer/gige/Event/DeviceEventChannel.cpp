/*
 * Turns one remote-device event registration into a running listener and, with control of the
 * camera, a camera that sends to it. Register checks its arguments and the camera's
 * message-channel count, then enables the event, starts the channel and writes the host's address
 * and port through the device port. Unregister disables the event and stops the channel before it
 * touches the camera again. Failures travel as exceptions.
 */
#include "DeviceEventChannel.h"

#include <arpa/inet.h>

#include "DevicePort.h"
#include "Errors/TLException.h"
#include "Event/GevEventRemote.h"
#include "GVCPEventPort.h"
#include "InstanceFactory.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t { REG_MESSAGE_CHANNELS = 0x0900, REG_MCP = 0x0B00, REG_MCDA = 0x0B10 };

}  // namespace

CDeviceEventChannel::CDeviceEventChannel(CDevicePort& port, uint32_t hostAddress, uint32_t deviceAddress)
    : m_port(port), m_hostAddress(hostAddress), m_event(new CGevEventRemote()) {
    // The channel receives a bare pointer while m_event keeps ownership, so the event must exist
    // first and outlive the channel.
    m_channel = CInstanceFactory::CreateEventPort(hostAddress, deviceAddress, m_event.get());
}

CDeviceEventChannel::~CDeviceEventChannel() {
    CInstanceFactory::DestroyEventPort(m_channel);
    m_event->DisableEvent();
}

uint32_t CDeviceEventChannel::__ReadMessageChannels() {
    uint32_t value = 0;
    size_t size = sizeof(value);
    m_port.ReadData(REG_MESSAGE_CHANNELS, &value, &size);
    return ntohl(value);
}

void CDeviceEventChannel::__WriteWord(uint64_t address, uint32_t value) {
    // Registers are big-endian on the wire: port 50000 (0xC350) goes out as the bytes 00 00 C3 50.
    const uint32_t bigEndian = htonl(value);
    size_t size = sizeof(bigEndian);
    m_port.WriteData(address, &bigEndian, &size);
}

void CDeviceEventChannel::__OpenMessageChannel() {
    // The port refuses writes on a read-only open, so returning here lets such a registration
    // succeed with listening alone.
    if (!m_port.HasWriteAccess()) return;
    uint16_t hostPort = 0;
    m_channel->GetHostPort(&hostPort);
    // The destination address goes first because a nonzero port in MCP opens the channel; closing
    // runs in the reverse order.
    __WriteWord(REG_MCDA, m_hostAddress);
    __WriteWord(REG_MCP, hostPort);
}

void CDeviceEventChannel::__CloseMessageChannel() {
    if (!m_port.HasWriteAccess()) return;
    __WriteWord(REG_MCP, 0);
    __WriteWord(REG_MCDA, 0);
}

void CDeviceEventChannel::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    if (phEvent == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "phEvent is Invalid Parameter.");
    if (iEventID != EVENT_REMOTE_DEVICE)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
    if (__ReadMessageChannels() == 0)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The device don't support remote event !");
    m_event->EnableEvent();
    try {
        m_channel->Start();
        __OpenMessageChannel();
    } catch (const CTLException&) {
        // Undoes both local steps, so a failed registration leaves no enabled event or started
        // channel, and *phEvent stays untouched.
        m_event->DisableEvent();
        m_channel->Stop();
        throw;
    } catch (...) {
        m_event->DisableEvent();
        m_channel->Stop();
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect error.");
    }
    *phEvent = m_event->ToHandle();
}

void CDeviceEventChannel::Unregister(EVENT_TYPE iEventID) {
    if (iEventID != EVENT_REMOTE_DEVICE)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
    m_event->DisableEvent();
    m_channel->Stop();
    if (__ReadMessageChannels() == 0)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The Devcie don't Support RemoteEvent !");
    __CloseMessageChannel();
}

}  // namespace Client
}  // namespace GenICam
