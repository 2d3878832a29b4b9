// Start, stream and stop again and again under random transfer faults, halted-endpoint answers,
// held buffers, flushes and both stop modes: no buffer is ever lost or counted twice, and every
// frame of the camera is delivered or counted lost.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "StreamFixture.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"

TEST_F(StreamTest, SoakWithRandomFaultsAccountsForEveryBuffer) {
    constexpr size_t kBuffers = 6;
    Announce(kBuffers);
    // The fixed seed repeats the same sequence of draws on each run, though thread timing still
    // varies. Only the main thread draws, so the generator needs no lock.
    std::mt19937 random(20261217);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };

    // Another thread reads the stream's state all along.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            uint64_t value = 0;
            size_t size = sizeof(value);
            // The answers are ignored on purpose: these calls only compete with the streaming
            // thread for the stream's state.
            api.DSGetInfo(m_ds, STREAM_INFO_NUM_AWAIT_DELIVERY, nullptr, &value, &size);
            size = sizeof(value);
            api.EventGetInfo(m_event, EVENT_NUM_FIRED, nullptr, &value, &size);
            size = sizeof(value);
            api.GCReadPort(m_ds, 0x0210, &value, &size);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    for (int cycle = 0; cycle < 8; ++cycle) {
        SCOPED_TRACE(cycle);
        // Also takes back what the previous cycle still held or drained, so held can start empty.
        QueueAll();
        ASSERT_EQ(Start(), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_START, 1), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> held;
        // A new tally for each cycle, so the check at its end needs the stream's underrun and
        // incomplete counters to restart with each acquisition.
        FRAME_TALLY tally;
        for (int frame = 0; frame < 40; ++frame) {
            if (chance(10)) {
                const auto fault = chance(50) ? ZvSim::TRANSFER_FAULT::IoError : ZvSim::TRANSFER_FAULT::Timeout;
                m_cameras[0]->FailTransfer(ZvSim::EP_STREAM_IN, std::uniform_int_distribution<uint32_t>(0, 20)(random),
                                           fault);
            }
            if (chance(3))
                m_cameras[0]->FailAccess(ZvSim::U3VReg::SIRM + 4, ZvSim::U3V_STATUS_STREAM_ENDPOINT_HALTED, 1,
                                         ZvSim::FAULT_ACCESS::Write);
            BUFFER_HANDLE buffer = Next(3000);
            if (buffer == nullptr) {
                // Held buffers can starve the stream, so a missing frame is accepted only while
                // some are held. One is then given back before the next try.
                ASSERT_FALSE(held.empty()) << "no buffer came while none was held";
                ASSERT_EQ(api.DSQueueBuffer(m_ds, held.back()), GC_ERR_SUCCESS);
                held.pop_back();
                continue;
            }
            Tally(buffer, tally);
            held.push_back(buffer);
            // Everything not held is queued somewhere: input pool, in flight or output queue.
            size_t unqueued = 0;
            for (BUFFER_HANDLE announced : m_buffers) unqueued += Bool(announced, BUFFER_INFO_IS_QUEUED) ? 0 : 1;
            ASSERT_EQ(unqueued, held.size());
            // The limit is drawn anew on each pass: three held buffers always shrink to two, and
            // each further release happens with a chance of 70 percent. The oldest goes back
            // first.
            while (held.size() > (chance(30) ? 2u : 0u)) {
                ASSERT_EQ(api.DSQueueBuffer(m_ds, held.front()), GC_ERR_SUCCESS);
                held.erase(held.begin());
            }
            if (chance(5)) {
                // Queues the held buffers too.
                ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
                held.clear();
            }
        }
        ASSERT_EQ(api.DSStopAcquisition(m_ds, chance(50) ? ACQ_STOP_FLAGS_KILL : ACQ_STOP_FLAGS_DEFAULT),
                  GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_STOP, 1), GC_ERR_SUCCESS);
        m_cameras[0]->ClearFaults();
        // With the acquisition stopped no buffer is in flight, so the two queues and the held ones
        // must add up to all 6.
        ExpectAccountedFor(held.size());
        for (BUFFER_HANDLE buffer : m_buffers) EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_ACQUIRING));
        while (BUFFER_HANDLE waiting = Next(0)) Tally(waiting, tally);
        // Has to follow the drain, as buffers left in the output queue belong to this cycle's
        // frames too.
        ExpectFramesAccountedFor(tally);
    }
    // The reader must end before TearDown() closes the handles it uses.
    reading = false;
    reader.join();
}
