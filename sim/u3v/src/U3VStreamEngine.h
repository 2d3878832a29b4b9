// The streaming endpoint's sender: each frame of the camera model goes out as a leader,
// the payload cut as the host laid it out in the SIRM, and a trailer. When the host's
// requests for a frame lie end to end in its memory, the camera writes the frame straight
// into them; otherwise the frame passes through a buffer of the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "U3VEndpointQueue.h"
#include "U3VRegisterMap.h"

namespace ZvSim {

class CU3VStreamEngine {
public:
    CU3VStreamEngine(CSimCamera& camera, CU3VRegisterMap& registers, CU3VEndpointQueue& stream);
    ~CU3VStreamEngine();

    void Enable(bool enable);
    void DropLeaders(uint32_t count) { m_dropLeaders = count; }

private:
    using FRAME = std::vector<uint8_t>;
    void __Run();
    // One frame written into the host's reserved requests; false when there was none.
    bool __SendDirect(const std::vector<uint32_t>& transfers, bool withLeader, std::unique_lock<std::mutex>& guard);
    void __SendStaged(const std::vector<uint32_t>& transfers, std::unique_lock<std::mutex>& guard);
    // False while queued data still refers to the device's buffer; else it is made to fit the payload.
    bool __FitStaging();
    void __PushTrailer(const FRAME_INFO& info, uint64_t sent, uint64_t size);
    bool __TakeLeader();

    CSimCamera& m_camera;
    CU3VRegisterMap& m_registers;
    CU3VEndpointQueue& m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_enabled = false;
    bool m_stop = false;
    std::shared_ptr<FRAME> m_staging;  // set once; the queue holds copies while its bytes are queued
    std::vector<uint32_t> m_transfers;  // the current frame's, used by the sending thread only
    std::atomic<uint32_t> m_dropLeaders{0};
    std::thread m_thread;
};

}  // namespace ZvSim
