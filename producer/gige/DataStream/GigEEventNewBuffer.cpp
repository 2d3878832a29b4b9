#include "DataStream/GigEEventNewBuffer.h"

namespace GenICam {
namespace Client {

// The event tells the whole event data's size, ignores an unregister of an unregistered event, and
// takes event data that is missing as a bad handle.
NEW_BUFFER_EVENT_RULES NewBufferEventRules() {
    return {CDataStreamEventNewBuffer::EVENT_DATA_SIZE, false, GC_ERR_INVALID_HANDLE};
}

}  // namespace Client
}  // namespace GenICam
