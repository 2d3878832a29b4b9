// What the event channel hands the device's events to (the remote-device event of the device).
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class IEventDataSink {
public:
    virtual ~IEventDataSink() = default;
    // The largest record that will be pushed.
    virtual void SetMaxDataSize(uint32_t size) = 0;
    // Called from the event port's listening thread, one record at a time, in arrival order.
    virtual void PushEventData(const uint8_t* data, uint32_t length) = 0;
};

}  // namespace Client
}  // namespace GenICam
