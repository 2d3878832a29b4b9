// Shared by the benchmarks that set a consumer against the producer's own delivery loop on one
// simulated 2048x2048 Mono8 camera in the same process.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "ReceivingPriority.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "sim/U3VSim.h"

namespace ZvBench {

using Clock = std::chrono::steady_clock;
// Per side and round, and the warm-up before each; shorter under --brief.
inline double MeasureSeconds() { return Plan(2.0, 0.3); }
inline double WarmUpSeconds() { return Plan(0.5, 0.2); }
// Alternating runs, each side first in every other round, so that a busy machine weighs on both
// sides alike; medians are reported.
inline int Rounds() { return Plan(7, 2); }
constexpr size_t kWidth = 2048;
constexpr size_t kHeight = 2048;
constexpr size_t kBuffers = 10;  // what the client library picks for 4 MiB frames

// Exits with a message on failure: a benchmark has nothing to fall back on.
void Check(GC_ERROR code, const char* what);
void SetUpEnvironment();
double Median(std::vector<double> values);
// Serial number made unique per process, so that parallel runs do not see each other's camera.
ZvSim::CAMERA_IDENTITY CameraIdentity(const std::string& serialPrefix);
void PrintSetup(int rounds = Rounds());

// One round: the producer loop and the other side, the other side first in odd rounds.
// Returns false when the producer run does.
template <class Producer, class Other>
bool RunRound(int round, Producer producer, Other other) {
    const bool otherFirst = round % 2 == 1;
    if (otherFirst) {
        other();
    }
    if (!producer()) {
        return false;
    }
    if (!otherFirst) {
        other();
    }
    return true;
}

// The producer alone: the smallest consumer loop, with the same buffer count as the library, and
// receiving at the library's priority. Stops and closes everything it opened when destroyed.
class CProducerLoop {
public:
    explicit CProducerLoop(const char* ctiPath = ZV_CTI_PATH);
    ~CProducerLoop();
    CProducerLoop(const CProducerLoop&) = delete;
    CProducerLoop& operator=(const CProducerLoop&) = delete;

    // Opens the first device in Mono8, with frames on software triggers where asked, and starts
    // it. Returns what opening the data stream gave; anything else that fails exits.
    GC_ERROR Open(bool triggered = false);
    // One software trigger; from any thread.
    void Trigger();

    // Waits for frames through the warm-up and the measuring window, calling begin() once as the
    // window starts and frame(buffer) for each frame before it is queued again. A template, so the
    // per-frame work stays inline. Returns the length of the window in seconds.
    template <class Begin, class Frame>
    double Run(Begin begin, Frame frame) {
        const CReceivingPriority priority;
        const auto start = Clock::now();
        Clock::time_point measureStart;
        bool measuring = false;
        for (;;) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            if (!measuring && elapsed >= WarmUpSeconds()) {
                measureStart = Clock::now();
                measuring = true;
                begin();
            }
            if (elapsed >= WarmUpSeconds() + MeasureSeconds()) {
                break;
            }
            const BUFFER_HANDLE buffer = WaitForBuffer();
            frame(buffer);
            Check(m_Lib.DSQueueBuffer(m_Stream, buffer), "DSQueueBuffer");
        }
        return std::chrono::duration<double>(Clock::now() - measureStart).count();
    }

    const CGenTLLib& Lib() const { return m_Lib; }
    DS_HANDLE Stream() const { return m_Stream; }

private:
    BUFFER_HANDLE WaitForBuffer();
    void WritePort(uint32_t offset, uint32_t value);

    CGenTLLib m_Lib;
    TL_HANDLE m_TL = nullptr;
    IF_HANDLE m_Interface = nullptr;
    DEV_HANDLE m_Device = nullptr;
    PORT_HANDLE m_Port = nullptr;
    DS_HANDLE m_Stream = nullptr;
    EVENT_HANDLE m_Event = nullptr;
    std::vector<std::unique_ptr<uint8_t[]>> m_Memory;
};

}  // namespace ZvBench
