// The common face of the producer's event objects. An EVENT_HANDLE is the CEventObj address of a
// live event object; objects register themselves while they exist, so that a closed or made-up
// handle is refused without being dereferenced, and so that closing their module can end their
// waits and wait for the calls in progress.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CEventObj {
public:
    CEventObj();
    virtual ~CEventObj();
    CEventObj(const CEventObj&) = delete;
    CEventObj& operator=(const CEventObj&) = delete;

    // Waits up to iTimeout ms (all ones: no limit) for the next event and copies its data.
    virtual void GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) = 0;
    virtual void GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    // Parses event data that an earlier GetData delivered.
    virtual void GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                             INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) = 0;
    virtual void Flush() = 0;
    // Ends one wait in GetData.
    virtual void Kill();

    EVENT_HANDLE ToHandle() { return static_cast<CEventObj*>(this); }
    // The live event object behind a handle, or null for anything else.
    static CEventObj* FromHandle(const void* handle);

protected:
    // Ends a wait in GetData because the owning module closes: Kill, whose refusals (an event not
    // registered) are ignored. A kind whose waits outlast its registration ends them here itself.
    virtual void _DoEndWaits();

private:
    static void __EndWaits(void* object);
};

namespace Helper {
bool IsValidEventHandle(const void* handle);
}  // namespace Helper

}  // namespace Client
}  // namespace GenICam
