// Acquisition end to end through the .cti over one simulated camera: start refusals, exact
// counts, delivery order, injected transfer faults, resynchronisation and both stop modes; slow
// and triggered cameras, racing callers and a driver that keeps its requests.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "Buffer/tests/RecordAgreement.h"
#include "StreamFixture.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"

namespace {

// The stream's disable and enable are both writes to this register, so the resynchronisation test
// makes it refuse writes.
constexpr uint64_t kStreamControl = ZvSim::U3VReg::SIRM + 4;
// Addresses in the stream's own registers. The tests read them beside the matching DSGetInfo
// figures, so that the two views of one state cannot drift apart unnoticed.
constexpr uint64_t kRegIsGrabbing = 0x0200;
constexpr uint64_t kRegDelivered = 0x0210;
constexpr uint64_t kRegIncomplete = 0x0220;

// One start that has to fail: how many buffers of which size are announced beforehand, the flags
// and count passed to the start, and the error it must return.
struct START_REFUSAL {
    const char* name;
    size_t buffers;
    size_t bufferSize;
    ACQ_START_FLAGS flags;
    uint64_t count;
    GC_ERROR expected;
};

}  // namespace

// Each case breaks one condition and keeps the others, so the error can only come from that
// condition. With two buffers of full size, default flags and an endless count, for example, the
// number of buffers alone is left to cause GC_ERR_INVALID_BUFFER.
TEST_F(StreamTest, StartRefusalsLeaveTheStreamIdle) {
    const START_REFUSAL cases[] = {
        {"two buffers", 2, kPayload, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE, GC_ERR_INVALID_BUFFER},
        {"count 0", 3, kPayload, ACQ_START_FLAGS_DEFAULT, 0, GC_ERR_INVALID_PARAMETER},
        {"start flag 1", 3, kPayload, 1, GENTL_INFINITE, GC_ERR_NOT_IMPLEMENTED},
        {"buffer one byte short", 3, kPayload - 1, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE, GC_ERR_BUFFER_TOO_SMALL},
    };
    for (const START_REFUSAL& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // The previous case's buffers have to go first, or the counts and sizes would mix: the
        // second case would run with five buffers instead of three. That the revoke succeeds also
        // shows that the refused start kept no hold on them.
        for (BUFFER_HANDLE buffer : m_buffers) ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), 0);
        m_buffers.clear();
        Announce(refusal.buffers, refusal.bufferSize);
        EXPECT_EQ(api.DSStartAcquisition(m_ds, refusal.flags, refusal.count), refusal.expected);
        // The reply is a one-byte Boolean, so only the low byte of the 64-bit reading is compared.
        // The register below is compared by its low 32 bits.
        EXPECT_EQ(StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF, 0u);
        EXPECT_EQ(StreamRegister64(kRegIsGrabbing) & 0xFFFFFFFF, 0u);
    }
    // Stopping an idle stream is refused, even with the kill flag. A start that had failed halfway
    // and left the stream running would let this stop succeed.
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_RESOURCE_IN_USE);
}

// A refused call must leave the running acquisition as it was. Both refusals are therefore
// followed by a look at the grabbing state, and at last by a regular stop that still has something
// to stop.
TEST_F(StreamTest, SecondStartIsRefusedAndBadStopFlagKeepsAcquiring) {
    Announce(3);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    EXPECT_EQ(Start(), GC_ERR_RESOURCE_IN_USE);
    // The value 2 is neither of the two stop modes. It has to be refused before any part of the
    // stop begins, since the stream must still report that it is grabbing.
    EXPECT_EQ(api.DSStopAcquisition(m_ds, 2), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF, 1u);
    EXPECT_EQ(StreamRegister64(kRegIsGrabbing) & 0xFFFFFFFF, 1u);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamRegister64(kRegIsGrabbing) & 0xFFFFFFFF, 0u);
}

// Eight buffers are queued for five frames, so three stay free. When no sixth buffer arrives, the
// count has ended the delivery and not a shortage of buffers.
TEST_F(StreamTest, ExactCountArrivesInOrderAndTheStreamStaysGrabbing) {
    Announce(8);
    QueueAll();
    ASSERT_EQ(Start(5), GC_ERR_SUCCESS);
    StartCamera();
    uint32_t previous = 0;
    uint64_t previousBlock = 0;
    for (int i = 0; i < 5; ++i) {
        BUFFER_HANDLE buffer = Next();
        ASSERT_NE(buffer, nullptr) << i;
        // Buffers come back in the order they were queued, so the frame at index i sits in the
        // buffer announced at index i.
        EXPECT_EQ(buffer, m_buffers[i]);
        EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_INCOMPLETE));
        EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_QUEUED));
        EXPECT_TRUE(Bool(buffer, BUFFER_INFO_NEW_DATA));
        EXPECT_EQ(BufferValue(buffer, BUFFER_INFO_WIDTH), kWidth);
        EXPECT_EQ(BufferValue(buffer, BUFFER_INFO_HEIGHT), kHeight);
        EXPECT_EQ(BufferValue(buffer, BUFFER_INFO_DATA_SIZE), kPayload);
        const uint64_t block = BufferValue(buffer, BUFFER_INFO_FRAMEID);
        // The first frame only supplies the starting values. Neither the frame counter nor the
        // block ID is assumed to begin at a fixed number; just the step of one between neighbours
        // is checked.
        if (i > 0) {
            EXPECT_EQ(FrameCounter(buffer), previous + 1);
            EXPECT_EQ(block, previousBlock + 1);
        }
        previous = FrameCounter(buffer);
        previousBlock = block;
    }
    EXPECT_EQ(Next(300), nullptr);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_DELIVERED), 5u);
    EXPECT_EQ(StreamRegister64(kRegDelivered), 5u);
    // An acquisition start does not clear this counter, unlike the delivered one. It equals 5 here
    // because no earlier acquisition on this stream has counted a frame.
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_STARTED), 5u);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_UNDERRUN), 0u);
    // Reaching the count does not end the acquisition: the stream reports grabbing until it is
    // stopped, and the stop below succeeds instead of being refused as it is on an idle stream.
    EXPECT_EQ(StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF, 1u);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // The argument is the number of buffers the test has taken and not queued again, here all
    // five.
    ExpectAccountedFor(5);
}

TEST_F(StreamTest, NewBufferEventSendsTheRecordAlongOnlyWhenAsked) {
    Announce(8);
    QueueAll();
    ASSERT_EQ(Start(2), GC_ERR_SUCCESS);
    StartCamera();
    // The shared check gets both ways of reading a buffer as callables: the event, with a wait of
    // two seconds, and DSGetBufferInfo, whose remaining arguments pass through the parameter pack
    // unchanged.
    const auto taken = ZvTest::ExpectRecordSentAlongOnlyWhenAsked(
        [&](void* data, size_t* size) { return api.EventGetData(m_event, data, size, 2000); },
        [&](BUFFER_HANDLE buffer, auto... query) { return api.DSGetBufferInfo(m_ds, buffer, query...); });
    // The start asked for two frames, so the check must have taken exactly the first two queued
    // buffers, in that order.
    EXPECT_EQ(taken, std::vector<BUFFER_HANDLE>(m_buffers.begin(), m_buffers.begin() + 2));
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A start needs buffers announced, not queued. The camera is already sending while the input pool
// is empty, and the stream has to wait without failing or delivering anything.
TEST_F(StreamTest, StartWithNothingQueuedWaitsForTheFirstQueue) {
    Announce(3);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_EQ(Next(200), nullptr);
    // The second buffer is queued, not the first, so the handle delivered next proves that the
    // stream filled what was queued and did not just begin at the front of its list.
    ASSERT_EQ(api.DSQueueBuffer(m_ds, m_buffers[1]), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(), m_buffers[1]);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// One transfer to fail and the number of incomplete buffers it must cause. Each frame takes three
// transfers, so transfer 4 is 4 / 3 = 1 with remainder 1: the payload of the second frame.
struct TRANSFER_FAULT_CASE {
    const char* name;
    uint32_t transfer;  // counted from the start: leader 0, payload 1, trailer 2, next leader 3 ...
    ZvSim::TRANSFER_FAULT fault;
    uint64_t incomplete;  // a buffer whose leader never came is filled again, not delivered
};

class StreamFaultTest : public StreamTest, public ::testing::WithParamInterface<TRANSFER_FAULT_CASE> {};

TEST_P(StreamFaultTest, AFailedTransferCostsAtMostItsFrameAndStreamingGoesOn) {
    Announce(4);
    QueueAll();
    // The fault is set before the start because its transfer number counts from there. Set later,
    // it could hit another part of a frame.
    m_cameras[0]->FailTransfer(ZvSim::EP_STREAM_IN, GetParam().transfer, GetParam().fault);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    FRAME_TALLY tally;
    // Six complete frames end the loop. The limit of twelve leaves room for incomplete ones and
    // makes a stream that delivers nothing else fail instead of running on. Each buffer is queued
    // again at once, so four are enough.
    for (int i = 0; i < 12 && tally.complete < 6; ++i) {
        BUFFER_HANDLE buffer = Next();
        ASSERT_NE(buffer, nullptr) << i;
        Tally(buffer, tally);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(tally.incomplete, GetParam().incomplete);
    EXPECT_EQ(tally.complete, 6u);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ExpectFramesAccountedFor(tally);
    // The frame whose transfer failed is missing from the block IDs, delivered incomplete or lost.
    EXPECT_GE(StreamInfo64(STREAM_INFO_NUM_UNDERRUN) + tally.incomplete, 1u);
    ExpectAccountedFor(0);
}

// Every case hits the second frame, transfers 3 to 5. The first frame has then set the block ID
// from which a gap counts, so a lost leader shows up as one lost frame. For leader_io_error no
// buffer is incomplete, and the underrun figure alone has to supply the 1 demanded above.
INSTANTIATE_TEST_SUITE_P(
    Faults, StreamFaultTest,
    ::testing::Values(TRANSFER_FAULT_CASE{"payload_io_error", 4, ZvSim::TRANSFER_FAULT::IoError, 1},
                      TRANSFER_FAULT_CASE{"trailer_io_error", 5, ZvSim::TRANSFER_FAULT::IoError, 1},
                      TRANSFER_FAULT_CASE{"leader_io_error", 3, ZvSim::TRANSFER_FAULT::IoError, 0},
                      TRANSFER_FAULT_CASE{"payload_timeout", 4, ZvSim::TRANSFER_FAULT::Timeout, 1},
                      TRANSFER_FAULT_CASE{"leader_timeout", 3, ZvSim::TRANSFER_FAULT::Timeout, 0}),
    [](const ::testing::TestParamInfo<TRANSFER_FAULT_CASE>& info) { return std::string(info.param.name); });

// A start that fails at the camera must return the camera's own status code, not a general GenTL
// error, and must undo itself far enough for the same start to be tried again.
TEST_F(StreamTest, HaltedEndpointAtStartFailsTheStartWithTheCameraStatus) {
    Announce(3);
    QueueAll();
    // A raw control request without a data stage, sent straight to the simulated camera, so the
    // producer knows nothing of the halt before its start runs into it.
    const uint8_t haltStreamEndpoint[8] = {0x02, 0x03, 0, 0, ZvSim::EP_STREAM_IN, 0, 0, 0};
    uint32_t transferred = 0;
    ASSERT_EQ(m_cameras[0]->ControlTransfer(haltStreamEndpoint, nullptr, 0, &transferred), ZvSim::USB_OK);
    EXPECT_EQ(Start(), ZvSim::U3V_STATUS_STREAM_ENDPOINT_HALTED);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF, 0u);
    // All three buffers must still be queued after the failed start; the next one relies on them,
    // since nothing queues them again.
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_QUEUED), 3u);
    // The test does nothing to the endpoint between the two starts, so recovering from the halt is
    // the producer's own work.
    EXPECT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_NE(Next(), nullptr);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(StreamTest, ResynchronisationRepeatsTheEnableWhileTheEndpointIsHalted) {
    Announce(4);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    FRAME_TALLY tally;
    // One good frame before the fault sets the block ID from which lost frames count. Its buffer
    // is never queued again, so three buffers carry the rest, and it is the first of the seven
    // complete frames.
    BUFFER_HANDLE first = Next();
    ASSERT_NE(first, nullptr);
    Tally(first, tally);
    // The resynchronisation's stream disable and its first enable.
    m_cameras[0]->FailAccess(kStreamControl, ZvSim::U3V_STATUS_STREAM_ENDPOINT_HALTED, 2,
                             ZvSim::FAULT_ACCESS::Write);
    // The transfer fault comes after the register faults. In the other order the resynchronisation
    // it sets off could write to the register before the refusals were in place, and the repeated
    // enable would go untested.
    m_cameras[0]->FailTransfer(ZvSim::EP_STREAM_IN, 0, ZvSim::TRANSFER_FAULT::IoError);
    for (int i = 0; i < 12 && tally.complete < 7; ++i) {
        // The longer wait covers the time in which the enable is refused and tried again.
        BUFFER_HANDLE buffer = Next(4000);
        ASSERT_NE(buffer, nullptr) << i;
        Tally(buffer, tally);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(tally.complete, 7u);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // The frames the camera made while the enable was refused count as lost, and only they.
    ExpectFramesAccountedFor(tally);
}

class StreamStopTest : public StreamTest, public ::testing::WithParamInterface<ACQ_STOP_FLAGS> {};

// Runs once for each stop mode, since both must leave the buffers in the same state. One buffer is
// taken and kept during the stop, to tell the client's buffers from the stream's.
TEST_P(StreamStopTest, StopReturnsInFlightBuffersToTheInputPoolStillQueued) {
    Announce(6);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    BUFFER_HANDLE held = Next();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, GetParam()), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF, 0u);
    ExpectAccountedFor(1);
    // Whatever a buffer was doing when the stop came, it must now read as queued and no longer as
    // being filled. The held one is left out because taking it from the event ended its queued
    // state.
    for (BUFFER_HANDLE buffer : m_buffers) {
        if (buffer == held) continue;
        EXPECT_TRUE(Bool(buffer, BUFFER_INFO_IS_QUEUED));
        EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_ACQUIRING));
    }
    // The stream starts again with the same buffers, the camera's acquisition stopped first.
    ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_STOP, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DSQueueBuffer(m_ds, held), GC_ERR_SUCCESS);
    // Moves buffers that were filled but never fetched back to the input pool too. Otherwise the
    // wait after the second start could be satisfied by a frame of the first run.
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_NE(Next(), nullptr);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, GetParam()), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamStopTest, ::testing::Values(ACQ_STOP_FLAGS_DEFAULT, ACQ_STOP_FLAGS_KILL));

// Closing needs no stop beforehand. The stream holds both memory announced by the test and a
// buffer the producer allocated itself, so the close has to deal with both kinds while frames are
// arriving.
TEST_F(StreamTest, CloseWhileAcquiringStopsAndFreesEverything) {
    Announce(3);
    BUFFER_HANDLE allocated = nullptr;
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, kPayload, nullptr, &allocated), GC_ERR_SUCCESS);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_NE(Next(), nullptr);
    EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    m_ds = nullptr;
    EXPECT_EQ(api.DSGetInfo(m_event, STREAM_INFO_ID, nullptr, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    // The stream's ID can be opened again.
    DS_HANDLE again = nullptr;
    ASSERT_EQ(api.DevOpenDataStream(m_dev, "DataStream0", &again), GC_ERR_SUCCESS);
    DEV_HANDLE parent = nullptr;
    EXPECT_EQ(api.DSGetParentDev(again, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, m_dev);
    // The fixture's handle was cleared after the close; it now refers to the reopened stream.
    m_ds = again;
}

namespace {

// Runs the call on two threads released at the same moment; the results in ascending order.
std::array<GC_ERROR, 2> RaceTwice(const std::function<GC_ERROR()>& call) {
    std::promise<void> release;
    // Both threads wait for the same event, which a plain future does not allow, so the future is
    // shared.
    std::shared_future<void> go = release.get_future().share();
    auto racer = [&] {
        go.wait();
        return call();
    };
    // The async policy is needed for a race at all. A deferred call would run inside get(), one
    // after the other on this thread.
    std::future<GC_ERROR> first = std::async(std::launch::async, racer);
    std::future<GC_ERROR> second = std::async(std::launch::async, racer);
    release.set_value();
    std::array<GC_ERROR, 2> results = {first.get(), second.get()};
    // Which thread wins is left to chance. GenTL error codes are negative and success is 0, so
    // after sorting the refusal always comes first and one expected pair fits both outcomes.
    std::sort(results.begin(), results.end());
    return results;
}

}  // namespace

class StreamPacingTest : public StreamTest {
protected:
    // Stops and takes what is still waiting in the output queue into the tally.
    void StopAndDrain(FRAME_TALLY& tally) {
        // The stop comes first so that no further frame can arrive during the draining. The zero
        // wait then ends the loop as soon as the queue is empty, and the tally can be compared
        // with the stream's counters.
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        while (BUFFER_HANDLE waiting = Next(0)) Tally(waiting, tally);
    }
    bool IsGrabbing() { return (StreamInfo64(STREAM_INFO_IS_GRABBING) & 0xFF) != 0; }
};

// A camera rate and the number of frames to take at it, which together decide how long the case
// runs.
struct PACE {
    const char* name;
    double framesPerSecond;
    int frames;
};

class StreamRateTest : public StreamPacingTest, public ::testing::WithParamInterface<PACE> {};

// Requests queued ahead of their frame, for the next buffers as well, once expired after half a
// second and passed for a lost leader. Just under five frames a second, each leader tends to end
// together with the stream's periodic look for a lost leader.
TEST_P(StreamRateTest, ASlowCameraGivesOnlyCompleteFrames) {
    Announce(4);
    QueueAll();
    ASSERT_EQ(WriteCameraRate(GetParam().framesPerSecond), GC_ERR_SUCCESS);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    FRAME_TALLY tally;
    for (int i = 0; i < GetParam().frames; ++i) {
        BUFFER_HANDLE buffer = Next(3000);
        ASSERT_NE(buffer, nullptr) << i;
        Tally(buffer, tally);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    }
    StopAndDrain(tally);
    // Both figures are needed. A frame cut short shows as incomplete, but one whose leader was
    // passed over reaches no buffer and shows only as an underrun.
    EXPECT_EQ(tally.incomplete, 0u);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_UNDERRUN), 0u);
    ExpectFramesAccountedFor(tally);
}

// At 4.999 frames a second the period is about 200.04 ms, 0.04 ms longer than at 5.0. Over 25
// frames this shifts the leaders by about 1 ms, so they creep past a fixed moment instead of
// jumping over it.
INSTANTIATE_TEST_SUITE_P(Rates, StreamRateTest,
                         ::testing::Values(PACE{"one_per_second", 1.0, 3}, PACE{"five_per_second", 5.0, 12},
                                           PACE{"just_under_five_per_second", 4.999, 25}),
                         [](const ::testing::TestParamInfo<PACE>& info) { return std::string(info.param.name); });

TEST_F(StreamPacingTest, ASoftwareTriggerAfterThreeSecondsGivesItsFrameAndNothingBefore) {
    Announce(3);
    QueueAll();
    ASSERT_EQ(WriteCamera(ZvSim::Reg::TRIGGER_MODE, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(ZvSim::Reg::TRIGGER_SOURCE, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_EQ(Next(3000), nullptr) << "a buffer while the camera waited for its trigger";
    FRAME_TALLY tally;
    // The second trigger shows that the stream is still in step after the long wait and the first
    // frame. Each trigger is sent only once the frame before it has been taken and its buffer
    // queued again.
    for (int trigger = 0; trigger < 2; ++trigger) {
        ASSERT_EQ(WriteCamera(ZvSim::Reg::TRIGGER_SOFTWARE, 1), GC_ERR_SUCCESS);
        BUFFER_HANDLE buffer = Next();
        ASSERT_NE(buffer, nullptr) << trigger;
        Tally(buffer, tally);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    }
    StopAndDrain(tally);
    EXPECT_EQ(tally.complete, 2u);
    EXPECT_EQ(tally.incomplete, 0u);
    // A request that expired during the idle seconds and was counted as a frame would raise this
    // above the two triggers.
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_STARTED), 2u);
    ExpectFramesAccountedFor(tally);
}

// Two simultaneous starts, then two simultaneous stops: one call of each pair must win and the
// other be refused. Twenty rounds give the threads a chance to meet at different points. The
// camera sends nothing meanwhile, so no buffer may leave the stream.
TEST_F(StreamPacingTest, ConcurrentStartsAndStopsHaveOneWinnerEach) {
    Announce(4);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QueueAll();
        const std::array<GC_ERROR, 2> expected = {GC_ERR_RESOURCE_IN_USE, GC_ERR_SUCCESS};
        EXPECT_EQ(RaceTwice([&] { return Start(); }), expected);
        EXPECT_TRUE(IsGrabbing());
        EXPECT_EQ(StreamRegister64(kRegIsGrabbing) & 0xFFFFFFFF, 1u);
        EXPECT_EQ(RaceTwice([&] { return api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT); }), expected);
        EXPECT_FALSE(IsGrabbing());
        EXPECT_EQ(StreamRegister64(kRegIsGrabbing) & 0xFFFFFFFF, 0u);
        ExpectAccountedFor(0);
    }
    // A real acquisition at the end shows that the races left the stream able to deliver, not
    // merely reporting the right state.
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_NE(Next(), nullptr);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(StreamPacingTest, AStopWhoseRequestsTheDriverKeepsFailsAndCanBeRepeated) {
    Announce(3);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    // Held only after the start, when the requests are already with the driver, so the stop cannot
    // get them back.
    m_cameras[0]->HoldStreamRequests(true);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_ERROR);
    // The buffers the driver may still write into stay with the stream.
    EXPECT_TRUE(IsGrabbing());
    // As long as the stop has not finished, the stream counts as running: a new start is refused,
    // and so is revoking a buffer, because its memory could be released while a request still
    // points to it.
    EXPECT_EQ(Start(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, m_buffers[0], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    m_cameras[0]->HoldStreamRequests(false);
    // The repeated stop has to finish what the first could not, including clearing the acquiring
    // mark on each buffer, after which a normal start works again.
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_FALSE(IsGrabbing());
    ExpectAccountedFor(0);
    for (BUFFER_HANDLE buffer : m_buffers) EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_ACQUIRING));
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    EXPECT_NE(Next(), nullptr);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(StreamPacingTest, ClosingAStreamWhoseRequestsTheDriverKeepsKeepsTheirMemory) {
    BUFFER_HANDLE allocated = nullptr;
    // The producer allocates these buffers, so releasing their memory is its own task and the test
    // has no part in keeping it alive.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, kPayload, nullptr, &allocated), 0);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    m_cameras[0]->HoldStreamRequests(true);
    // Unlike the stop, the close reports success although the requests are still held. The handle
    // is gone afterwards, so the client could not repeat the call.
    EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    m_ds = nullptr;
    // The requests complete only now, into memory that is still there.
    m_cameras[0]->HoldStreamRequests(false);
    // The abort ends the held requests when the stream is already closed. Had the close released
    // the buffers, they could complete into freed memory.
    ASSERT_EQ(m_cameras[0]->AbortPipe(ZvSim::EP_STREAM_IN), ZvSim::USB_OK);
}

// A free-running camera sends no faster than a SuperSpeed link carries its frames: a lower bound
// on the time they took, whatever the load.
TEST_F(StreamPacingTest, FramesComeNoFasterThanASuperSpeedLinkCarriesThem) {
    // One byte per pixel gives 2048 * 2048 = 4194304 bytes a frame, large enough for the time on
    // the link to dominate the measurement.
    constexpr uint32_t kSide = 2048;
    constexpr uint64_t kFramePayload = uint64_t{kSide} * kSide;
    ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, kSide), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, kSide), GC_ERR_SUCCESS);
    Announce(4, kFramePayload);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    FRAME_TALLY tally;
    // A fatal assertion returns from the lambda only, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto take = [&] {
        BUFFER_HANDLE buffer = Next(5000);
        ASSERT_NE(buffer, nullptr);
        Tally(buffer, tally);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    };
    ASSERT_NO_FATAL_FAILURE(take());
    // Timing begins once the first frame is in hand, which leaves the start of the camera out.
    // Thirty frames follow, and the bound asks for 29 link times.
    const auto first = std::chrono::steady_clock::now();
    constexpr int kFrames = 30;
    for (int i = 0; i < kFrames; ++i) ASSERT_NO_FATAL_FAILURE(take());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - first;
    // Each frame after the first has waited for the one before it to cross the link.
    EXPECT_GE(took.count(), (kFrames - 1) * ZvSim::U3VLinkSeconds(kFramePayload));
    StopAndDrain(tally);
    EXPECT_EQ(tally.incomplete, 0u);
}

// The frame size changes between acquisitions, as a customer's program changes it: the camera is
// stopped, the stream stopped, the size set and buffers of the new size announced. The first frame
// of the larger size is as complete as every other one. A camera that sent a frame of the old
// layout into the new requests did so at about one growth in eight: forty growths catch it.
TEST_F(StreamPacingTest, TheFirstFrameAfterTheFrameSizeGrewIsComplete) {
    struct SIZE {
        uint32_t width;
        uint32_t height;
    };
    // 16384 bytes against 1048576, a factor of 64. Even rounds use the small size and odd rounds
    // the large one, so the 80 rounds contain 40 growths.
    const SIZE sizes[] = {{256, 64}, {1024, 1024}};
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        const SIZE size = sizes[round % 2];
        ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, size.width), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, size.height), GC_ERR_SUCCESS);
        // The buffers are sized for the frame just written to the camera, one byte per pixel. The
        // start would refuse any that are too small.
        Announce(4, size_t{size.width} * size.height);
        QueueAll();
        ASSERT_EQ(Start(), GC_ERR_SUCCESS);
        StartCamera();
        for (int frame = 0; frame < 3; ++frame) {
            BUFFER_HANDLE buffer = Next(5000);
            ASSERT_NE(buffer, nullptr) << frame;
            EXPECT_FALSE(Bool(buffer, BUFFER_INFO_IS_INCOMPLETE))
                << "frame " << frame << " of " << size.width << "x" << size.height;
            ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_STOP, 1), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Takes the buffers out of both queues, which is needed before they can be revoked. The
        // stop alone leaves them queued.
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        for (BUFFER_HANDLE buffer : m_buffers) ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), 0);
        m_buffers.clear();
        // The memory goes last, when no announced buffer refers to it any more.
        m_memory.clear();
    }
}
