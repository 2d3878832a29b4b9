// The streaming endpoint's sender: each frame of the camera model goes out as a leader,
// the payload cut as the host laid it out in the SIRM, and a trailer. Two frame buffers
// alternate, so the next frame is made while the host still reads the last one.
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
    void __Send(const std::shared_ptr<FRAME>& frame, uint64_t size, const FRAME_INFO& info);
    std::shared_ptr<FRAME> __Record(const uint8_t* bytes, uint32_t size);

    CSimCamera& m_camera;
    CU3VRegisterMap& m_registers;
    CU3VEndpointQueue& m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_enabled = false;
    bool m_stop = false;
    std::atomic<uint32_t> m_dropLeaders{0};
    std::thread m_thread;
};

}  // namespace ZvSim
