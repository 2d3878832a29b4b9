// One opened handle of the filter driver: its stream channels and announced buffers.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "StreamChannel.h"
#include "os/Win32.h"

namespace ZvGvFilter {

// Ties each handle of a channel or buffer to the object behind it, in two tables that share one
// lock.
class CFilterDevice : public ZvOS::IDevice {
public:
    ~CFilterDevice() override;
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   OVERLAPPED* overlapped) override;
    void CancelAll() override;

private:
    using CHANNEL = std::shared_ptr<CStreamChannel>;
    // Holding the channel by shared pointer keeps it alive as long as the entry exists, even once
    // it has left m_channels. The buffer has its own heap block, so its address survives the entry
    // being moved: the channel takes it by reference in AttachIfFree and clears its Overlapped
    // later, in Deliver.
    struct BUFFER_ENTRY {
        CHANNEL Channel;
        std::unique_ptr<DRIVER_BUFFER> Buffer;
    };

    BOOL __OpenChannel(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL __CloseChannel(uint64_t handle);
    BOOL __Announce(uint64_t channel, void* out, DWORD outSize, DWORD* returned);
    BOOL __Revoke(uint64_t handle);
    BOOL __Attach(uint64_t handle, void* memory, DWORD size, OVERLAPPED* overlapped);
    BOOL __SetParam(const void* in, DWORD inSize);
    BOOL __BufferInfo(uint64_t handle, void* out, DWORD outSize, DWORD* returned);
    BOOL __Statistics(uint64_t channel, void* out, DWORD outSize, DWORD* returned);
    // Returns a shared pointer by value, so the channel stays alive for the caller after m_lock is
    // released.
    CHANNEL __Channel(uint64_t handle);

    std::mutex m_lock;  // the two tables; taken before a channel's own lock
    uint64_t m_nextHandle = 1;
    std::map<uint64_t, CHANNEL> m_channels;
    std::map<uint64_t, BUFFER_ENTRY> m_buffers;
};

}  // namespace ZvGvFilter
