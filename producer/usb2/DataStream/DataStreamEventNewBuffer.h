// The EVENT_NEW_BUFFER event of one USB2 data stream. It keeps no queue of its own: the stream's
// output queue is the event queue, and every operation but enabling forwards to the stream.
#pragma once

#include <atomic>

#include "Event/EventObj.h"

namespace GenICam {
namespace Client {

class CDataStream;

class CDataStreamEventNewBuffer : public CEventObj {
public:
    explicit CDataStreamEventNewBuffer(CDataStream* stream) : m_stream(stream) {}
    ~CDataStreamEventNewBuffer() override;

    void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) override;
    void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pOutBuffer, size_t* piOutSize) override;
    void Flush() override;
    void Kill() override;

    // One compare-and-swap: of two registrations at once, one wins.
    virtual void EnableEvent();
    // Ends a wait in GetData first; nothing when not registered.
    virtual void DisableEvent();

protected:
    // A close ends the stream's wait whether the event is registered or not.
    void _DoEndWaits() override;

private:
    void __CheckEnabled() const;

    CDataStream* const m_stream;
    std::atomic<bool> m_enabled{false};
};

}  // namespace Client
}  // namespace GenICam
