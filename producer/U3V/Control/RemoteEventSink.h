// What the event channel hands valid camera event packets to (the device's remote-device event).
#pragma once

#include <cstddef>
#include <cstdint>

namespace GenICam {
namespace Client {

class IRemoteEventSink {
public:
    virtual ~IRemoteEventSink() = default;
    // Called from the device's one event thread, one packet at a time, in arrival order.
    virtual void PushEvent(const uint8_t* data, size_t length) = 0;
};

}  // namespace Client
}  // namespace GenICam
