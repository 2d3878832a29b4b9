// The receive loop while packets keep coming: it lets them gather between reads, yet a finished
// block is delivered and a hole is asked for while the camera goes on sending, not only once the
// stream falls silent. Between blocks it waits for the next packet alone; a block that then
// begins still gets its resends and its time-out, and a stop still ends the wait. What a start
// opens a stop closes again.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "GvspCamera.h"

using namespace GvspTest;
using namespace ZvGvFilter;

namespace {

// The camera sends the packet again and again, every 100 us, for as long as the guard lives
// (at most ten seconds).
class CSteadyFlow {
public:
    CSteadyFlow(CCamera& camera, const IMAGE_BLOCK& block, uint32_t packetId)
        : m_thread([this, &camera, block, packetId] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
              while (m_running && std::chrono::steady_clock::now() < until) {
                  camera.Packet(block, packetId);
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          }) {}
    ~CSteadyFlow() {
        m_running = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

size_t OpenDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    size_t count = 0;
    while (directory && readdir(directory)) ++count;
    if (directory) closedir(directory);
    return count;
}

class ReceiveLoop : public ::testing::Test {
protected:
    ReceiveLoop() : m_camera(CameraAddress(20)), m_buffer(1000), m_host(m_camera.Address(), 1) {
        m_camera.SendTo(m_host.Port());
        m_block.BlockId = 7;
        m_block.MakeData();
        m_host.Announce(m_buffer);
        m_host.Start();
        m_host.Attach(m_buffer);
    }

    IMAGE_BLOCK Numbered(uint16_t blockId) const {
        IMAGE_BLOCK block = m_block;
        block.BlockId = blockId;
        block.MakeData();
        return block;
    }

    // After a stop: the channel started again, the buffer attached, and the camera's next block sent.
    void StartAndSend(uint16_t blockId) {
        m_host.Start();
        m_host.Attach(m_buffer);
        m_camera.Block(Numbered(blockId));
    }

    CCamera m_camera;
    GUARDED_BUFFER m_buffer;  // outlives the channel, which may still hold it
    CHostChannel m_host;
    IMAGE_BLOCK m_block;
};

TEST_F(ReceiveLoop, FinishedBlockIsDeliveredWhileTheNextKeepsComing) {
    m_camera.Block(m_block);
    const IMAGE_BLOCK next = Numbered(8);
    m_camera.Leader(next);
    CSteadyFlow flow(m_camera, next, 1);
    ASSERT_TRUE(m_host.Wait(m_buffer, 5000));
    EXPECT_EQ(0u, m_host.Record(m_buffer).Status);
    EXPECT_EQ(7, m_host.Record(m_buffer).BlockId);
}

TEST_F(ReceiveLoop, HoleIsAskedForWhilePacketsKeepComing) {
    m_camera.Block(m_block, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10});
    CSteadyFlow flow(m_camera, m_block, 3);  // duplicates: the block stays open and packets flow
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera.NextResend(resend));
    EXPECT_EQ(7, resend.BlockId);
    EXPECT_EQ(5u, resend.First);
}

TEST_F(ReceiveLoop, BlockAfterAnIdleSpellIsAskedForAndTimesOut) {
    GUARDED_BUFFER second(1000);
    m_host.Announce(second);
    m_camera.Block(m_block);
    ASSERT_TRUE(m_host.Wait(m_buffer, 5000));
    m_host.Attach(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no block open: the thread waits for a packet
    const IMAGE_BLOCK next = Numbered(8);
    m_camera.Block(next, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10});  // packet 5 and the trailer lost, never resent
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera.NextResend(resend));
    EXPECT_EQ(8, resend.BlockId);
    EXPECT_EQ(5u, resend.First);
    ASSERT_TRUE(m_host.Wait(second, 5000));
    EXPECT_EQ(BUFFER_PACKETS_MISSING, m_host.Record(second).Status);
    EXPECT_EQ(8, m_host.Record(second).BlockId);
}

// With no block open the wait has no tick: only the stop's own signal ends it, and the channel
// streams again after a start.
TEST_F(ReceiveLoop, StopEndsAWaitWithNoBlockOpen) {
    m_camera.Block(m_block);
    ASSERT_TRUE(m_host.Wait(m_buffer, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto stopped = std::async(std::launch::async, [this] { m_host.Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(5)));
    StartAndSend(8);
    ASSERT_TRUE(m_host.Wait(m_buffer, 5000));
    EXPECT_EQ(0u, m_host.Record(m_buffer).Status);
    EXPECT_EQ(8, m_host.Record(m_buffer).BlockId);
}

// Each start opens what its receive reads and waits on (a packet ring and its trailer signal, where
// the process may): a stop that left any of it open would use up the process's descriptors over a
// long session of starts and stops, and a start that kept the last one's would wait on what that
// stop closed.
TEST_F(ReceiveLoop, StartsAndStopsLeaveNoDescriptorOpen) {
    m_camera.Block(m_block);
    ASSERT_TRUE(m_host.Wait(m_buffer, 5000));
    const size_t before = OpenDescriptors();
    for (uint16_t blockId = 8; blockId < 18; ++blockId) {
        m_host.Stop();
        StartAndSend(blockId);
        ASSERT_TRUE(m_host.Wait(m_buffer, 5000)) << "block " << blockId;
        EXPECT_EQ(blockId, m_host.Record(m_buffer).BlockId);
    }
    EXPECT_EQ(before, OpenDescriptors());
}

}  // namespace
