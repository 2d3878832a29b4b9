// A data stream of an open device, as the device and its callers hold it: open and close, the
// capture callback, polling, and acquisition start and stop into the stream's own buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TLClassEvent/EventCallback.h"
#include "TLClassInfo/InformationRecords.h"
#include "TLClassMain/BufferInitInfo.h"
#include "TLClassMain/GcObject.h"

class IDevice;

class IDataStream : public CGcObject {
public:
    using CGcObject::CGcObject;
    virtual void DoOpenDataStream() = 0;
    virtual void DoCloseDataStream() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsAcquiring() const = 0;
    // A clone is kept; waits for a running callback to return. Served from the next start on.
    virtual void RegisterNewBufferCallback(const INewBufferCallback& callback) = 0;
    virtual void UnregisterNewBufferCallback() = 0;
    virtual bool IsNewBufferCallbackRegistered() const = 0;
    // Also ends the GetImage waits in progress: the frames they wait for are dropped.
    virtual void DoFlushAllToInput() = 0;
    // Polling while no callback is registered: waits up to timeoutMs for one frame. A non-null
    // destination holds capacity bytes (0: the payload size given at the start); the filled image
    // bytes, never more than the payload size, are copied into it. A buffer without an image, and
    // a frame larger than a known capacity, are refused and the destination is left alone.
    virtual BUFFER_MODULE_INFO GetImage(uint32_t timeoutMs, void* destination, size_t capacity = 0) = 0;
    // Ends every GetImage wait in progress with GC_ERR_ABORT, for a flush or a close.
    virtual void AbortImageWaits() = 0;
    virtual void DoStartDataStreamAcqusition(const TLClass::IBufferInitInfo& initInfo) = 0;
    virtual void DoStopDataStreamAcquisition() = 0;
    virtual std::shared_ptr<IDevice> GetParentDevice() const = 0;
    // 0 when none runs; stop and close must not be called from that thread.
    virtual uint32_t GetNewBufferThreadId() const = 0;
    virtual std::string GetStreamID() const = 0;
    void DoStopAcquisition() { DoStopDataStreamAcquisition(); }
};
