// The EVENT_NEW_BUFFER event of one GigE data stream. It keeps no queue of its own: the stream's
// output queue is the event queue.
#pragma once

#include <atomic>
#include <mutex>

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

    virtual void EnableEvent();
    virtual void DisableEvent();

protected:
    void _DoEndWaits() override;

private:
    void __CheckEnabled() const;

    CDataStream* const m_stream;
    std::atomic<bool> m_enabled{false};
    std::mutex m_lock;
};

}  // namespace Client
}  // namespace GenICam
