// A data stream of an open device, as the device and its callers hold it. The stream objects
// themselves (announcing buffers, acquisition) come with the acquisition layer.
#pragma once

#include <string>

#include "TLClassMain/GcObject.h"

class IDataStream : public CGcObject {
public:
    using CGcObject::CGcObject;
    virtual std::string GetStreamID() const = 0;
    virtual void DoStopAcquisition() = 0;
    virtual void DoCloseDataStream() = 0;
};
