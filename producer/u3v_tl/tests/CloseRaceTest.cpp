// Closes racing a consumer's calls, through the .cti over a simulated camera: a thread waits in
// EventGetData and requeues buffers while another closes the stream, the device, the interface,
// the system or the library. The close ends the waits and waits for the calls, and the old handles
// are refused afterwards; the sanitizer runs show that no call touches a destroyed object.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "CameraFixture.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"

namespace {

constexpr uint64_t kNoLimit = GENTL_INFINITE;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 16;
constexpr size_t kBuffers = 4;

enum class CLOSER { STREAM, DEVICE, INTERFACE, SYSTEM, LIBRARY };

const char* Name(CLOSER closer) {
    switch (closer) {
        case CLOSER::STREAM: return "DSClose";
        case CLOSER::DEVICE: return "DevClose";
        case CLOSER::INTERFACE: return "IFClose";
        case CLOSER::SYSTEM: return "TLClose";
        case CLOSER::LIBRARY: return "GCCloseLib";
    }
    return "?";
}

// Names the test cases after the close.
void PrintTo(CLOSER closer, std::ostream* out) { *out << Name(closer); }

// What a call racing a close may answer: done, its wait ended, or the handle already gone.
bool IsRaceOutcome(GC_ERROR result) {
    return result == GC_ERR_SUCCESS || result == GC_ERR_ABORT || result == GC_ERR_TIMEOUT ||
           result == GC_ERR_INVALID_HANDLE || result == GC_ERR_NOT_INITIALIZED;
}

bool IsGone(GC_ERROR result) { return result == GC_ERR_INVALID_HANDLE || result == GC_ERR_NOT_INITIALIZED; }

// A thread that runs one job per round, so that the rounds do not start thousands of threads:
// each new thread's first call sets up its last-error record in the loaded producer, and gcc 12's
// ThreadSanitizer runtime now and then mismaps such a thread-local setup and aborts the process.
class CWorker {
public:
    CWorker() : m_thread([this] { __Run(); }) {}
    ~CWorker() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Start(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_job = std::move(job);
            m_done = false;
        }
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_done; });
    }

private:
    void __Run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [this] { return m_stop || m_job; });
                if (!m_job) return;
                job = std::move(m_job);
                m_job = nullptr;
            }
            job();
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_done = true;
            }
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_done = true;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

class CloseRaceTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        AddCameras(1);
        ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
        ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, kWidth), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, kHeight), GC_ERR_SUCCESS);
    }

    GC_ERROR WriteCamera(uint32_t featureOffset, uint32_t value) {
        size_t size = sizeof(value);
        return api.GCWritePort(m_port, ZvSim::CSimCamera::FEATURE_BASE + featureOffset, &value, &size);
    }

    void ReopenDevice() {
        ASSERT_EQ(Open(DeviceIDs().at(0), &m_dev), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
    }

    void ReopenAll() {
        m_tl = m_if = m_dev = m_port = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    }

    // Opens the stream with its buffers and event; when acquiring, the camera streams into them.
    void OpenStream(bool acquire) {
        ASSERT_EQ(api.DevOpenDataStream(m_dev, "DataStream0", &m_ds), GC_ERR_SUCCESS);
        ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &m_event), GC_ERR_SUCCESS);
        for (size_t i = 0; i < kBuffers; ++i) {
            BUFFER_HANDLE buffer = nullptr;
            ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, size_t{kWidth} * kHeight, nullptr, &buffer), GC_ERR_SUCCESS);
            m_buffers.push_back(buffer);
        }
        if (!acquire) return;
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_START, 1), GC_ERR_SUCCESS);
    }

    GC_ERROR Close(CLOSER closer) {
        switch (closer) {
            case CLOSER::STREAM: return api.DSClose(m_ds);
            case CLOSER::DEVICE: return api.DevClose(m_dev);
            case CLOSER::INTERFACE: return api.IFClose(m_if);
            case CLOSER::SYSTEM: return api.TLClose(m_tl);
            case CLOSER::LIBRARY: return api.GCCloseLib();
        }
        return GC_ERR_ERROR;
    }

    // A consumer's loop: wait for a filled buffer, give it back, until the handles are gone.
    // Counts the frames it got; returns false on an answer that no race explains.
    bool Consume(EVENT_HANDLE event, DS_HANDLE stream, uint64_t timeoutMs, std::atomic<uint32_t>& frames) {
        while (true) {
            void* data[2] = {};
            size_t size = sizeof(data);
            const GC_ERROR got = api.EventGetData(event, data, &size, timeoutMs);
            if (!IsRaceOutcome(got)) return false;
            if (IsGone(got)) return true;
            if (got != GC_ERR_SUCCESS) continue;
            ++frames;
            const GC_ERROR queued = api.DSQueueBuffer(stream, data[0]);
            // The other thread that requeues may have queued this buffer already.
            if (queued != GC_ERR_SUCCESS && queued != GC_ERR_RESOURCE_IN_USE && !IsGone(queued)) return false;
        }
    }

    DS_HANDLE m_ds = nullptr;
    EVENT_HANDLE m_event = nullptr;
    std::vector<BUFFER_HANDLE> m_buffers;
    // The consumer's thread and a second one, kept for all rounds.
    CWorker m_consumer;
    CWorker m_helper;
};

// Every level of close ends two waits in progress on the stream's event or on the camera's event,
// also after an unregistration that ended only one of them, and leaves their handles refused.
TEST_F(CloseRaceTest, EveryCloseEndsTheWaitsBelowIt) {
    const struct {
        CLOSER closer;
        bool remoteEvent;
        bool unregisterFirst;
    } cases[] = {
        {CLOSER::STREAM, false, false},    {CLOSER::DEVICE, false, false}, {CLOSER::INTERFACE, false, false},
        {CLOSER::SYSTEM, false, false},    {CLOSER::LIBRARY, false, false}, {CLOSER::DEVICE, true, false},
        {CLOSER::INTERFACE, true, false},  {CLOSER::SYSTEM, true, false},  {CLOSER::LIBRARY, true, false},
        {CLOSER::STREAM, false, true},     {CLOSER::DEVICE, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.closer)) + (c.remoteEvent ? ", camera event" : ", new-buffer event") +
                     (c.unregisterFirst ? ", unregistered" : ""));
        ASSERT_NO_FATAL_FAILURE(OpenStream(false));
        EVENT_HANDLE event = m_event;
        if (c.remoteEvent) { ASSERT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS); }
        std::atomic<int> started{0};
        std::vector<GC_ERROR> results(2, GC_ERR_SUCCESS);
        std::vector<std::thread> waiters;
        for (GC_ERROR& result : results)
            waiters.emplace_back([&, event] {
                ++started;
                uint8_t data[1024];
                size_t size = sizeof(data);
                result = api.EventGetData(event, data, &size, kNoLimit);
            });
        while (started < 2) std::this_thread::yield();
        if (c.unregisterFirst) {
            EXPECT_EQ(api.GCUnregisterEvent(c.remoteEvent ? m_dev : m_ds,
                                            c.remoteEvent ? EVENT_REMOTE_DEVICE : EVENT_NEW_BUFFER),
                      GC_ERR_SUCCESS);
        }
        EXPECT_EQ(Close(c.closer), GC_ERR_SUCCESS);
        for (auto& waiter : waiters) waiter.join();
        for (GC_ERROR result : results) EXPECT_TRUE(result == GC_ERR_ABORT || IsGone(result)) << result;
        uint8_t data[1024];
        size_t size = sizeof(data);
        EXPECT_TRUE(IsGone(api.EventGetData(event, data, &size, 0)));
        EXPECT_TRUE(IsGone(api.DSGetBufferID(m_ds, 0, &m_buffers[0])));
        api.GCCloseLib();
        m_buffers.clear();
        ASSERT_NO_FATAL_FAILURE(ReopenAll());
    }
}

// A consumer streams from a running camera while the stream or its device is closed at some point
// of its loop: mid-wait, mid-requeue, or between; a second thread requeues a buffer meanwhile.
// Each close succeeds, and so does the next open.
class CloseRoundsTest : public CloseRaceTest, public ::testing::WithParamInterface<CLOSER> {};

TEST_P(CloseRoundsTest, RaceAStreamingConsumer) {
    constexpr int kRounds = 1000;
    const CLOSER closer = GetParam();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool acquire = round % 2 == 0;
        ASSERT_NO_FATAL_FAILURE(OpenStream(acquire));
        std::atomic<uint32_t> frames{0};
        bool consistent = true;
        // Without a camera the consumer waits with a time-out, so it requeues and waits again and again.
        const uint64_t timeout = acquire ? kNoLimit : round % 3;
        m_consumer.Start([&, event = m_event, stream = m_ds] { consistent = Consume(event, stream, timeout, frames); });
        // In a part of the rounds the consumer has had frames before the close.
        const uint32_t wanted = acquire ? static_cast<uint32_t>(round % 3) : 0;
        while (frames < wanted) std::this_thread::yield();
        m_helper.Start([stream = m_ds, buffer = m_buffers.back()] {
            while (!IsGone(api.DSQueueBuffer(stream, buffer))) {
            }
        });
        EXPECT_EQ(Close(closer), GC_ERR_SUCCESS);
        m_consumer.Wait();
        m_helper.Wait();
        EXPECT_TRUE(consistent);
        m_buffers.clear();
        if (closer == CLOSER::DEVICE) { ASSERT_NO_FATAL_FAILURE(ReopenDevice()); }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseRoundsTest, ::testing::Values(CLOSER::STREAM, CLOSER::DEVICE),
                         [](const ::testing::TestParamInfo<CLOSER>& info) { return std::string(Name(info.param)); });

// Two threads close the stream and its device at once while a consumer waits: one close of the
// stream happens, the device close always succeeds, and neither waits for the other forever.
TEST_F(CloseRaceTest, StreamAndDeviceClosesRaceEachOther) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(OpenStream(round % 2 == 0));
        std::atomic<uint32_t> frames{0};
        bool consistent = true;
        m_consumer.Start(
            [&, event = m_event, stream = m_ds] { consistent = Consume(event, stream, kNoLimit, frames); });
        GC_ERROR streamClosed = GC_ERR_ERROR;
        m_helper.Start([&, stream = m_ds] { streamClosed = api.DSClose(stream); });
        EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
        m_helper.Wait();
        m_consumer.Wait();
        EXPECT_TRUE(streamClosed == GC_ERR_SUCCESS || streamClosed == GC_ERR_INVALID_HANDLE) << streamClosed;
        EXPECT_TRUE(consistent);
        m_buffers.clear();
        ASSERT_NO_FATAL_FAILURE(ReopenDevice());
        if (HasFailure()) return;
    }
}
