/*
 * Drives CDataStream against a fake producer and checks what that producer saw and what it still
 * holds. The fixture opens a device and takes its one stream; OpenAndStart then begins acquisition
 * with a callback, which runs on the stream's own thread, or without one, so that the test polls
 * with GetImage. Tests hand in frames through FillBuffer, and results come back in DELIVERY or in
 * the returned record. Order is checked on the call log, leftovers on the fake's announced,
 * queued, locked and event counts.
 */
#include "ObjectTreeFixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "TLClassMain/DataStream.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/ZvException.h"

namespace {

// Polls until the condition holds or ten seconds have passed. The condition is tested before the
// clock, so one that already holds returns at once, and the limit only turns a hang into a failed
// test.
template <typename TCondition>
bool WaitFor(TCondition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The calls of the start and stop roads, in the order the producer saw them, repeats folded.
std::string StreamSteps(const std::string& log) {
    // Only these names are kept, so other producer calls, such as port reads, do not disturb a
    // comparison. With repeats folded, ten DSAnnounceBuffer calls in a row show as one.
    static const std::vector<std::string> steps = {"GCRegisterEvent",   "DSAnnounceBuffer",  "DSFlushQueue",
                                                   "DSStartAcquisition", "DSStopAcquisition", "EventKill",
                                                   "GCUnregisterEvent", "DSRevokeBuffer",    "DSClose"};
    return KeepCalls(log, steps, true);
}

// What the callback and the test share across threads. Lock guards the three vectors; the counter
// and the switches are atomic, so that a test can steer or watch a callback that is still running.
// Fake must be set before the first frame.
struct DELIVERY {
    std::mutex Lock;
    std::vector<BUFFER_MODULE_INFO> Records;
    std::vector<std::string> Images;
    std::vector<int64_t> QueuedDuringCall;
    std::atomic<int> Calls{0};
    std::atomic<int> ThrowKind{0};  // 0 none, 1 a standard exception, 2 something else
    std::atomic<bool> Hold{false};  // the callback returns only once this is false
    CFakeProducer* Fake = nullptr;
};

class CRecordingCallback : public INewBufferCallback {
public:
    explicit CRecordingCallback(DELIVERY& delivery) : m_Delivery(delivery) {}
    // A clone refers to the same DELIVERY, so records land there whichever copy the stream calls;
    // the DELIVERY must outlive them all.
    IEventCallback* Clone() const override { return new CRecordingCallback(m_Delivery); }
    void OnNewBuffer(const BUFFER_MODULE_INFO* info) override {
        {
            // The image is copied while the buffer is lent, as its memory may be filled again
            // after the callback returns. The block ends before the hold loop, so a held callback
            // does not keep the lock.
            std::lock_guard<std::mutex> lock(m_Delivery.Lock);
            m_Delivery.Records.push_back(*info);
            m_Delivery.Images.emplace_back(static_cast<const char*>(info->Base), info->SizeFilled);
            m_Delivery.QueuedDuringCall.push_back(m_Delivery.Fake->StreamState("queued"));
        }
        // Counted after the record is stored, so a test that sees the new count finds the record
        // there, and before the hold, so that a test can tell that a held callback has begun.
        ++m_Delivery.Calls;
        while (m_Delivery.Hold) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_Delivery.ThrowKind == 1) {
            throw std::runtime_error("callback failed");
        }
        if (m_Delivery.ThrowKind == 2) {
            throw 42;
        }
    }

private:
    DELIVERY& m_Delivery;
};

TLClass::CBufferInitInfo Payload(int64_t size) {
    TLClass::CBufferInitInfo info;
    info.SetPayloadSize(size);
    return info;
}

}  // namespace

// One row of the buffer arithmetic: payload, the producer's two answers and the expected count and
// size. A negative answer stands for one the producer did not give; 0 is an answer given.
struct BUFFER_COUNT_CASE {
    size_t Payload;
    int64_t AnnounceMin;
    int64_t Alignment;
    size_t Count;
    size_t Size;
};

class BufferCountTest : public ::testing::TestWithParam<BUFFER_COUNT_CASE> {};

TEST_P(BufferCountTest, CountAndSizeFollowPayloadMinimumAndAlignment) {
    const BUFFER_COUNT_CASE& row = GetParam();
    DATASTREAM_MODULE_INFO info;
    info.BufAnnounceMinValid = row.AnnounceMin >= 0;
    info.BufAnnounceMin = row.AnnounceMin >= 0 ? static_cast<size_t>(row.AnnounceMin) : 0;
    info.BufAlignmentValid = row.Alignment >= 0;
    info.BufAlignment = row.Alignment >= 0 ? static_cast<size_t>(row.Alignment) : 0;
    EXPECT_EQ(row.Count, CDataStream::GetBufferNumber(row.Payload, info));
    EXPECT_EQ(row.Size, CDataStream::GetBufferSize(row.Payload, info));
}

// The counts fit 8 MiB divided by the payload, held between 10 and 450: 8388608 / 100000 gives 83,
// 10000 would give 838 and is cut to 450, 838861 gives 9 and is raised to 10. A larger minimum
// from the producer raises the result, past 450 too, as with 500. Sizes round up to the alignment:
// 1000001 needs 245 blocks of 4096.
INSTANTIATE_TEST_SUITE_P(
    Table, BufferCountTest,
    ::testing::Values(BUFFER_COUNT_CASE{1000000, -1, -1, 10, 1000000}, BUFFER_COUNT_CASE{100000, -1, -1, 83, 100000},
                      BUFFER_COUNT_CASE{10000, -1, -1, 450, 10000}, BUFFER_COUNT_CASE{9000000, -1, -1, 10, 9000000},
                      BUFFER_COUNT_CASE{838861, -1, -1, 10, 838861}, BUFFER_COUNT_CASE{1000000, 16, -1, 16, 1000000},
                      BUFFER_COUNT_CASE{10000, 500, -1, 500, 10000}, BUFFER_COUNT_CASE{100000, 5, 0, 83, 100000},
                      BUFFER_COUNT_CASE{1000001, -1, 4096, 10, 245 * 4096},
                      BUFFER_COUNT_CASE{8192, -1, 4096, 450, 8192}));

TEST(BufferCountErrorTest, ZeroPayloadIsRefused) {
    try {
        CDataStream::GetBufferNumber(0, DATASTREAM_MODULE_INFO());
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("Current PayloadSize is 0", error.GetDescription());
    }
}

class DataStreamTest : public CObjectTreeTest {
protected:
    void SetUp() override {
        m_Item = OneInterface("U3V", "camA");
        ASSERT_TRUE(m_Item);
        m_Device = Device(m_Item, "camA");
        m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
        ASSERT_EQ(1u, m_Device->GetDataStreams().size());
        m_Stream = std::dynamic_pointer_cast<CDataStream>(m_Device->GetDataStreams().front());
        ASSERT_TRUE(m_Stream);
        m_Delivery.Fake = &m_Fake;
    }
    void TearDown() override {
        // m_Device is null when SetUp stopped early. Closing it stops a stream still acquiring, so
        // the delivery thread has ended before m_Delivery is destroyed. A test may have closed the
        // device already, so a second close has to be allowed.
        if (m_Device) {
            m_Device->DoCloseDevice();
        }
        CObjectTreeTest::TearDown();
    }

    void OpenAndStart(int64_t payload, bool withCallback) {
        m_Stream->DoOpenDataStream();
        if (withCallback) {
            m_Stream->RegisterNewBufferCallback(CRecordingCallback(m_Delivery));
        }
        m_Stream->DoStartDataStreamAcqusition(Payload(payload));
    }

    int64_t Queued() { return m_Fake.StreamState("queued"); }
    bool AllQueued() { return Queued() == static_cast<int64_t>(m_Stream->GetBufferCount()); }

    std::shared_ptr<IInterface> m_Item;
    std::shared_ptr<IDevice> m_Device;
    std::shared_ptr<CDataStream> m_Stream;
    DELIVERY m_Delivery;
};

TEST_F(DataStreamTest, StartAndStopRunTheirStepsInOrder) {
    m_Stream->DoOpenDataStream();
    EXPECT_TRUE(m_Stream->IsOpen());
    ASSERT_NE(nullptr, m_Stream->GetModuleNodeMap());
    EXPECT_EQ(m_Device, m_Stream->GetParentDevice());
    m_Fake.CallLog();

    m_Stream->DoStartDataStreamAcqusition(Payload(1000000));
    EXPECT_EQ("GCRegisterEvent,DSAnnounceBuffer,DSFlushQueue,DSStartAcquisition", StreamSteps(m_Fake.CallLog()));
    EXPECT_TRUE(m_Stream->IsAcquiring());
    EXPECT_EQ(10, m_Fake.StreamState("announced"));
    EXPECT_EQ(10, Queued());
    EXPECT_EQ(1, m_Fake.StreamState("locked"));
    EXPECT_EQ(1u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
    EXPECT_EQ(0u, m_Stream->GetNewBufferThreadId());

    // A second start on a running stream makes none of these calls; the second stop below is held
    // to the same.
    m_Stream->DoStartDataStreamAcqusition(Payload(1000000));
    EXPECT_EQ("", StreamSteps(m_Fake.CallLog()));

    m_Stream->DoStopDataStreamAcquisition();
    EXPECT_EQ("EventKill,GCUnregisterEvent,DSStopAcquisition,DSFlushQueue,DSRevokeBuffer",
              StreamSteps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Stream->IsAcquiring());
    EXPECT_EQ(0, m_Fake.StreamState("announced"));
    EXPECT_EQ(0, m_Fake.StreamState("locked"));
    EXPECT_EQ(0u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
    // Stop withdraws the buffers from the producer, but the stream keeps them for the next start;
    // closing drops them, hence the 0 further down.
    EXPECT_EQ(10u, m_Stream->GetBufferCount());

    m_Stream->DoStopDataStreamAcquisition();
    EXPECT_EQ("", StreamSteps(m_Fake.CallLog()));
    m_Stream->DoCloseDataStream();
    EXPECT_EQ("DSClose", StreamSteps(m_Fake.CallLog()));
    EXPECT_EQ(0u, m_Stream->GetBufferCount());
    EXPECT_EQ(nullptr, m_Stream->GetModuleNodeMap());
}

// The expected text must stand at position 0 of the log. The first EventKill pair belongs to the
// camera-event watcher, the second to the stream's new-buffer event; folding joins only
// neighbouring repeats, so both pairs show. The comma after DSClose requires further steps, those
// of the remaining watchers.
TEST_F(DataStreamTest, CloseWhileAcquiringStopsFirst) {
    OpenAndStart(1000000, true);
    EXPECT_NE(0u, m_Stream->GetNewBufferThreadId());
    m_Fake.CallLog();
    m_Device->DoCloseDevice();
    // The camera-event watcher stops first, so that no queued event is delivered while the device
    // closes; then the streams, then the device's other watchers.
    EXPECT_EQ(0u, StreamSteps(m_Fake.CallLog())
                      .find("EventKill,GCUnregisterEvent,EventKill,GCUnregisterEvent,DSStopAcquisition,DSFlushQueue,"
                            "DSRevokeBuffer,DSClose,"));
    EXPECT_FALSE(m_Stream->IsOpen());
    EXPECT_EQ(0u, m_Stream->GetNewBufferThreadId());
}

TEST_F(DataStreamTest, ClosedStreamRefusesStartAndFlush) {
    try {
        m_Stream->DoStartDataStreamAcqusition(Payload(1000));
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("Can not start stream acquisition before open it", error.GetDescription());
    }
    try {
        m_Stream->DoFlushAllToInput();
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("The data stream is closed", error.GetDescription());
    }
}

TEST_F(DataStreamTest, OpenNeedsTheCamerasNodeMapAndConstructionADevice) {
    // Closing the device takes away the camera's node map, and the stream must notice before it
    // asks the producer to open anything, hence the call count of 0. The expected text has two
    // blanks in a row and must match as it stands.
    m_Device->DoCloseDevice();
    try {
        m_Stream->DoOpenDataStream();
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("The node map of remote device  is invalid", error.GetDescription());
    }
    EXPECT_EQ(0u, m_Fake.CallCount("DevOpenDataStream"));
    EXPECT_THROW(CDataStream(m_Fake.Lib.get(), nullptr, nullptr, "Stream0"), CInvalidParameterError);
}

TEST_F(DataStreamTest, StopWaitsForTheRunningCallback) {
    OpenAndStart(16, true);
    // Hold is set before the frame arrives, so the callback is sure to be inside its loop when the
    // stop begins.
    m_Delivery.Hold = true;
    const std::string image(16, 'x');
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == 1; }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        m_Stream->DoStopDataStreamAcquisition();
        stopped = true;
    });
    // Gives a stop that does not wait the time to return; one that waits is still busy after 50
    // ms, and a slow machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);
    // The hold must end before join, or stopper and test would wait for each other. EXPECT rather
    // than ASSERT above makes sure that this point is reached, since destroying a joinable thread
    // ends the process.
    m_Delivery.Hold = false;
    stopper.join();
    EXPECT_EQ(0u, m_Stream->GetNewBufferThreadId());
    EXPECT_EQ(0u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
    EXPECT_EQ(0, m_Fake.StreamState("announced"));
    EXPECT_EQ(1, m_Delivery.Calls);
}

TEST_F(DataStreamTest, FailedOpenClosesTheProducerStream) {
    // The URL count is the first thing CXMLLoader asks of a port, so the failure hits when the
    // producer's stream is already open and its description is being loaded; the handle must not
    // stay open.
    m_Fake.SetResult("GCGetNumPortURLs", GC_ERR_ERROR, "no description");
    m_Fake.CallLog();
    EXPECT_THROW(m_Stream->DoOpenDataStream(), CZvException);
    EXPECT_EQ("DSClose", StreamSteps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Stream->IsOpen());
    m_Fake.ClearResult("GCGetNumPortURLs");
    m_Stream->DoOpenDataStream();
    EXPECT_TRUE(m_Stream->IsOpen());
}

// One step made to fail. Skip is the number of calls let through first, and Steps the expected
// log, which includes the failing call itself.
struct START_FAILURE {
    const char* Name;
    const char* Function;
    uint32_t Skip;
    const char* Steps;
};

class StreamStartFailureTest : public DataStreamTest, public ::testing::WithParamInterface<START_FAILURE> {};

// Whatever step fails, nothing stays behind: no thread, no event, no buffer at the producer, unlocked.
TEST_P(StreamStartFailureTest, EveryDoneStepIsUndone) {
    const START_FAILURE& row = GetParam();
    m_Stream->DoOpenDataStream();
    m_Stream->RegisterNewBufferCallback(CRecordingCallback(m_Delivery));
    m_Fake.SetResultAfter(row.Function, row.Skip, GC_ERR_ERROR, "scripted failure");
    m_Fake.CallLog();
    EXPECT_THROW(m_Stream->DoStartDataStreamAcqusition(Payload(1000000)), CZvException);
    EXPECT_EQ(row.Steps, StreamSteps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Stream->IsAcquiring());
    EXPECT_TRUE(m_Stream->IsOpen());
    EXPECT_EQ(0u, m_Stream->GetNewBufferThreadId());
    EXPECT_EQ(0u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
    EXPECT_EQ(0, m_Fake.StreamState("announced"));
    EXPECT_EQ(0, Queued());
    EXPECT_EQ(0, m_Fake.StreamState("locked"));

    m_Fake.ClearResult(row.Function);
    m_Stream->DoStartDataStreamAcqusition(Payload(1000000));
    EXPECT_TRUE(m_Stream->IsAcquiring());
    EXPECT_EQ(10, m_Fake.StreamState("announced"));
}

// Undoing covers only what was done. With Skip 3 the fourth announce fails, so the three earlier
// buffers are revoked, but nothing was queued and no flush is needed. A failing DSStartAcquisition
// leaves queued buffers, so a flush precedes the revoke, and DSStopAcquisition is absent because
// nothing started.
INSTANTIATE_TEST_SUITE_P(
    Steps, StreamStartFailureTest,
    ::testing::Values(
        START_FAILURE{"Lock", "GCWritePort", 0, ""},
        START_FAILURE{"Register", "GCRegisterEvent", 0, "GCRegisterEvent"},
        START_FAILURE{"Announce", "DSAnnounceBuffer", 3, "GCRegisterEvent,DSAnnounceBuffer,DSRevokeBuffer,EventKill,GCUnregisterEvent"},
        START_FAILURE{"Flush", "DSFlushQueue", 0,
                      "GCRegisterEvent,DSAnnounceBuffer,DSFlushQueue,DSRevokeBuffer,EventKill,GCUnregisterEvent"},
        START_FAILURE{"Start", "DSStartAcquisition", 0,
                      "GCRegisterEvent,DSAnnounceBuffer,DSFlushQueue,DSStartAcquisition,DSFlushQueue,DSRevokeBuffer,"
                      "EventKill,GCUnregisterEvent"}),
    [](const ::testing::TestParamInfo<START_FAILURE>& info) { return std::string(info.param.Name); });

TEST_F(DataStreamTest, ZeroPayloadUnlocksAgain) {
    m_Stream->DoOpenDataStream();
    try {
        m_Stream->DoStartDataStreamAcqusition(Payload(0));
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("Current PayloadSize is 0", error.GetDescription());
    }
    EXPECT_FALSE(m_Stream->IsAcquiring());
    EXPECT_EQ(0, m_Fake.StreamState("locked"));
    EXPECT_EQ(0u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
}

TEST_F(DataStreamTest, RestartFollowsTheNewPayload) {
    m_Fake.SetStreamInfo(STREAM_INFO_BUF_ALIGNMENT, 4096);
    // 100000 rounds up to 25 blocks of 4096, which is 102400 bytes, but the count comes from the
    // payload as given: 8388608 / 100000 is 83, while 102400 would give 81.
    OpenAndStart(100000, false);
    EXPECT_EQ(83, m_Fake.StreamState("announced"));
    const void* first = m_Stream->GetBuffer(0).GetMemory();
    m_Stream->DoStopDataStreamAcquisition();

    // Rounded to the same size: the memory stays.
    m_Stream->DoStartDataStreamAcqusition(Payload(99000));
    EXPECT_EQ(first, m_Stream->GetBuffer(0).GetMemory());
    EXPECT_EQ(size_t(25 * 4096), m_Stream->GetBuffer(0).GetSize());
    m_Stream->DoStopDataStreamAcquisition();

    m_Stream->DoStartDataStreamAcqusition(Payload(2000000));
    EXPECT_EQ(10, m_Fake.StreamState("announced"));
    ASSERT_EQ(10u, m_Stream->GetBufferCount());
    for (size_t i = 0; i < m_Stream->GetBufferCount(); ++i) {
        EXPECT_EQ(size_t(489 * 4096), m_Stream->GetBuffer(i).GetSize());
    }
    m_Stream->DoStopDataStreamAcquisition();

    m_Stream->DoStartDataStreamAcqusition(Payload(4096));
    EXPECT_EQ(450, m_Fake.StreamState("announced"));
    EXPECT_EQ(450, Queued());
}

TEST_F(DataStreamTest, CallbackBorrowsEachFilledBufferAndQueuesItAgain) {
    OpenAndStart(64, true);
    for (int frame = 0; frame < 3; ++frame) {
        const std::string image(64, static_cast<char>('a' + frame));
        ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
        // Waiting for the requeue as well as the call keeps one buffer out at a time, so frame i
        // uses buffer i and the count seen during the call is exactly one short.
        ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == frame + 1 && AllQueued(); }));
    }
    std::lock_guard<std::mutex> lock(m_Delivery.Lock);
    for (size_t i = 0; i < 3; ++i) {
        const BUFFER_MODULE_INFO& record = m_Delivery.Records[i];
        EXPECT_EQ(std::string(64, static_cast<char>('a' + i)), m_Delivery.Images[i]);
        EXPECT_EQ(i + 1, record.FrameID);
        EXPECT_EQ(64u, record.ImageSize);
        EXPECT_EQ(&m_Stream->GetBuffer(i), record.UserPointer);
        EXPECT_EQ(m_Stream->GetBuffer(i).GetMemory(), record.Base);
        // Lent, not queued, while the callback runs.
        EXPECT_EQ(static_cast<int64_t>(m_Stream->GetBufferCount()) - 1, m_Delivery.QueuedDuringCall[i]);
    }
}

struct RECORD_CASE {
    const char* Name;
    int32_t Mode;          // the fake's vendor record
    uint32_t FirstQueries;  // DSGetBufferInfo calls for the first frame
    uint32_t LaterQueries;  // ... and for each later one
};

class BufferRecordTest : public DataStreamTest, public ::testing::WithParamInterface<RECORD_CASE> {};

// No query where the producer sends the record along with the event, one per frame where it
// offers its record; else one per field, and the record is not asked for again on that stream.
// Every way the frame is described alike.
TEST_P(BufferRecordTest, FramesAreDescribedAlikeInOneQueryOrOnePerField) {
    const RECORD_CASE& row = GetParam();
    m_Fake.SetBufferRecord(row.Mode);
    OpenAndStart(64, true);
    const std::string image(64, 'r');
    for (int frame = 0; frame < 2; ++frame) {
        // Taken before the frame goes in, since the delivery thread may query at once; the wait
        // for AllQueued below makes sure its queries are over before the difference is taken.
        const uint32_t before = m_Fake.CallCount("DSGetBufferInfo");
        ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), frame == 1 ? uint32_t{FAKE_FILL_INCOMPLETE} : 0u));
        ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == frame + 1 && AllQueued(); }));
        EXPECT_EQ(frame == 0 ? row.FirstQueries : row.LaterQueries, m_Fake.CallCount("DSGetBufferInfo") - before);
    }
    std::lock_guard<std::mutex> lock(m_Delivery.Lock);
    for (size_t i = 0; i < 2; ++i) {
        const BUFFER_MODULE_INFO& record = m_Delivery.Records[i];
        EXPECT_TRUE(record.FrameIDValid && record.SizeFilledValid && record.WidthValid && record.BaseValid &&
                    record.UserPointerValid && record.BufferSizeValid && record.IsIncompleteValid);
        EXPECT_FALSE(record.XOffsetValid || record.TimeStampValid || record.PixelFormatValid);
        EXPECT_EQ(i + 1, record.FrameID);
        EXPECT_EQ(64u, record.SizeFilled);
        EXPECT_EQ(32u, record.Width);
        EXPECT_EQ(i == 1, record.IsIncomplete);
        EXPECT_EQ(m_Stream->GetBuffer(i).GetMemory(), record.Base);
        EXPECT_EQ(&m_Stream->GetBuffer(i), record.UserPointer);
        EXPECT_EQ(std::string(64, 'r'), m_Delivery.Images[i]);
    }
}

// Without a usable record the first frame costs 18 queries, one attempt at the record and 17
// fields; later frames skip the attempt. An answer in another producer's form counts as no record.
INSTANTIATE_TEST_SUITE_P(Producers, BufferRecordTest,
                         ::testing::Values(RECORD_CASE{"RecordWithTheEvent", 3, 0, 0}, RECORD_CASE{"Record", 1, 1, 1},
                                           RECORD_CASE{"NoRecord", 0, 18, 17},
                                           RECORD_CASE{"AnotherProducersAnswer", 2, 18, 17}),
                         [](const ::testing::TestParamInfo<RECORD_CASE>& info) { return std::string(info.param.Name); });

TEST_F(DataStreamTest, ThrowingCallbacksDoNotEndDelivery) {
    OpenAndStart(16, true);
    const std::string image(16, 'x');
    m_Delivery.ThrowKind = 1;
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == 1; }));
    m_Delivery.ThrowKind = 2;
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == 2; }));
    m_Delivery.ThrowKind = 0;
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    // The third frame arrives only if the delivery thread outlived the throws, and AllQueued shows
    // that the buffers lent to the failing callbacks came back.
    EXPECT_TRUE(WaitFor([&] { return m_Delivery.Calls == 3 && AllQueued(); }));
}

TEST_F(DataStreamTest, BufferWithoutUserPointerGoesBackToThePool) {
    OpenAndStart(16, true);
    const std::string image(16, 'x');
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), FAKE_FILL_NULL_USER));
    EXPECT_TRUE(WaitFor([&] { return AllQueued(); }));
    EXPECT_EQ(0, m_Delivery.Calls);
    m_Stream->DoStopDataStreamAcquisition();
    // Without a callback the next start leaves delivery to GetImage, so the same kind of buffer is
    // met on the polling road, where it ends in an exception and not in silence.
    m_Stream->UnregisterNewBufferCallback();

    m_Stream->DoStartDataStreamAcqusition(Payload(16));
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), FAKE_FILL_NULL_USER));
    char destination[16] = {};
    try {
        m_Stream->GetImage(1000, destination);
        FAIL();
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("pUserPointer should not be NULL", error.GetDescription());
    }
    EXPECT_TRUE(AllQueued());
}

// A buffer the producer reports nothing about (no filled size, no frame ID) holds no frame.
TEST_F(DataStreamTest, CallbackIsNotCalledForABufferWithoutFilledSizeOrFrameID) {
    OpenAndStart(16, true);
    const std::string image(16, 'x');
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), FAKE_FILL_UNREPORTED));
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    // The good frame marks the end of the wait: one call in all, with frame ID 2, means that the
    // first buffer used up ID 1 and was passed over.
    ASSERT_TRUE(WaitFor([&] { return m_Delivery.Calls == 1 && AllQueued(); }));
    std::lock_guard<std::mutex> lock(m_Delivery.Lock);
    EXPECT_EQ(2u, m_Delivery.Records.front().FrameID);
}

// A flush drops the frames a polling wait is for, so it ends that wait; a later wait is not
// ended by it.
TEST_F(DataStreamTest, FlushEndsAPollingWaitInProgressOnly) {
    OpenAndStart(16, false);
    std::atomic<bool> ended{false};
    int32_t code = 0;
    std::thread poller([&] {
        try {
            m_Stream->GetImage(60000, nullptr);
        } catch (const CUnexpectedError& error) {
            code = error.GetCode();
        }
        ended = true;
    });
    // A single flush could come before GetImage waits and would then end nothing, so flushes
    // repeat until the wait has ended.
    while (!ended) {
        m_Stream->DoFlushAllToInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poller.join();
    EXPECT_EQ(GC_ERR_ABORT, code);
    // This flush finds no wait in progress; were it remembered, the GetImage below would end at
    // once instead of returning the frame.
    m_Stream->DoFlushAllToInput();
    const std::string image(16, 'y');
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    EXPECT_EQ(16u, m_Stream->GetImage(1000, nullptr).SizeFilled);
}

TEST_F(DataStreamTest, CallbackClearedWhileRunningLeavesFramesUndelivered) {
    OpenAndStart(16, true);
    const std::string image(16, 'x');
    m_Stream->UnregisterNewBufferCallback();
    EXPECT_FALSE(m_Stream->IsNewBufferCallbackRegistered());
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    EXPECT_TRUE(WaitFor([&] { return AllQueued(); }));
    EXPECT_EQ(0, m_Delivery.Calls);
}

// One polled frame: Filled is the number of bytes handed in, Copied the number expected at the
// destination; Destination is false for a call that passes null and wants only the record.
struct POLL_CASE {
    const char* Name;
    size_t Filled;
    uint32_t Flags;
    bool Destination;
    const char* Error;  // null: no error
    size_t Copied;
};

class StreamPollingTest : public DataStreamTest, public ::testing::WithParamInterface<POLL_CASE> {};

// The destination gets the filled bytes and no more; the buffer goes back to the pool in every case.
TEST_P(StreamPollingTest, CopiesFilledBytesOnly) {
    const POLL_CASE& row = GetParam();
    const size_t payload = 64;
    OpenAndStart(payload, false);
    std::string image(row.Filled, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>('A' + i % 26);
    }
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), row.Flags));
    // Eight bytes longer than the payload and filled with '#', so a write past the copied part
    // shows: in the Partial row 20 bytes of image must be followed by 52 untouched marks.
    std::string destination(payload + 8, '#');
    BUFFER_MODULE_INFO record;
    try {
        record = m_Stream->GetImage(1000, row.Destination ? &destination[0] : nullptr);
        EXPECT_EQ(nullptr, row.Error);
        EXPECT_EQ(row.Filled, record.SizeFilled);
        EXPECT_EQ(payload, record.ImageSize);
        EXPECT_EQ((row.Flags & FAKE_FILL_INCOMPLETE) != 0, record.IsIncomplete);
        EXPECT_TRUE(record.IsIncompleteValid);
    } catch (const CUnexpectedError& error) {
        ASSERT_NE(nullptr, row.Error);
        EXPECT_EQ(row.Error, error.GetDescription());
    }
    EXPECT_EQ(image.substr(0, row.Copied), destination.substr(0, row.Copied));
    EXPECT_EQ(std::string(destination.size() - row.Copied, '#'), destination.substr(row.Copied));
    // No wait is needed: polling has no delivery thread, and GetImage gives the buffer back before
    // it returns or throws.
    EXPECT_TRUE(AllQueued());
}

// An empty frame is an error only if bytes were wanted and the producer did not call it
// incomplete; a buffer with nothing reported is an error even for the record alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamPollingTest,
    ::testing::Values(POLL_CASE{"Full", 64, 0, true, nullptr, 64}, POLL_CASE{"Partial", 20, 0, true, nullptr, 20},
                      POLL_CASE{"Incomplete", 20, FAKE_FILL_INCOMPLETE, true, nullptr, 20},
                      POLL_CASE{"NoImage", 0, 0, true, "No image in the buffer", 0},
                      POLL_CASE{"IncompleteWithoutBytes", 0, FAKE_FILL_INCOMPLETE, true, nullptr, 0},
                      POLL_CASE{"RecordOnly", 64, 0, false, nullptr, 0},
                      POLL_CASE{"RecordOnlyWithoutImage", 0, 0, false, nullptr, 0},
                      POLL_CASE{"NothingReported", 64, FAKE_FILL_UNREPORTED, true, "No image in the buffer", 0},
                      POLL_CASE{"NothingReportedRecordOnly", 64, FAKE_FILL_UNREPORTED, false, "No image in the buffer",
                                0}),
    [](const ::testing::TestParamInfo<POLL_CASE>& info) { return std::string(info.param.Name); });

TEST_F(DataStreamTest, PollingWithoutFrameTimesOut) {
    OpenAndStart(64, false);
    EXPECT_THROW(m_Stream->GetImage(50, nullptr), CTimeoutError);
}

TEST_F(DataStreamTest, RecordTakesProducerAnswersAndChunkModeValues) {
    m_Stream->DoOpenDataStream();
    TLClass::CBufferInitInfo info = Payload(32);
    // With chunk mode set, the caller's geometry goes into the record: the fake answers a width of
    // 32, as the plain run below shows, and the 8 given here must win.
    info.SetChunkInfoValid(true);
    info.SetWidth(8);
    info.SetHeight(4);
    info.SetOffsetX(2);
    info.SetOffsetY(1);
    info.SetPixelFormat(0x01080001);
    m_Stream->DoStartDataStreamAcqusition(info);
    const std::string image(32, 'z');
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    const BUFFER_MODULE_INFO record = m_Stream->GetImage(1000, nullptr);
    EXPECT_EQ(8u, record.Width);
    EXPECT_EQ(4u, record.Height);
    EXPECT_EQ(2u, record.XOffset);
    EXPECT_EQ(1u, record.YOffset);
    EXPECT_EQ(0x01080001u, record.PixelFormat);
    EXPECT_TRUE(record.WidthValid && record.HeightValid && record.XOffsetValid && record.YOffsetValid &&
                record.PixelFormatValid);
    EXPECT_EQ(32u, record.BufferSize);
    EXPECT_TRUE(record.BufferSizeValid && record.BaseValid && record.UserPointerValid && record.FrameIDValid);
    EXPECT_FALSE(record.TimeStampValid || record.PayloadTypeValid || record.XPaddingValid);
    m_Stream->DoStopDataStreamAcquisition();

    // Without chunk mode the producer's width stands, and a failed command leaves only its flag clear.
    m_Stream->DoStartDataStreamAcqusition(Payload(32));
    // The same stream has started again with a fresh CBufferInitInfo, so the geometry of the first
    // run must not carry over.
    ASSERT_TRUE(m_Fake.FillBuffer(image.data(), image.size(), 0));
    const BUFFER_MODULE_INFO plain = m_Stream->GetImage(1000, nullptr);
    EXPECT_EQ(32u, plain.Width);
    EXPECT_TRUE(plain.WidthValid);
    EXPECT_FALSE(plain.HeightValid);
    EXPECT_EQ(0u, plain.Height);
}
