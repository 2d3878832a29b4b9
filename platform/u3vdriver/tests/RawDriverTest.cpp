// The simulated camera through the raw driver I/O controls: the control protocol, the
// stream as the host lays it out, events and re-enumeration after an upgrade restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "RawRequests.h"
#include "os/Win32.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"
#include "u3vdriver/U3VDriver.h"

namespace {

using namespace RawRequests;

// Fixture that gives each test a fresh simulated camera, a driver handle on it and one event. Bulk
// passes a single transfer to RawRequests, Transact builds a command and acknowledge exchange from
// it, and Read and Write turn register accesses into such exchanges. Because the waits of all of
// these share m_event, only one transfer may be outstanding on it; a test that overlaps two needs
// another event. Tests set up faults through m_camera directly and look at the outcome through the
// handle.
class RawDriver : public ::testing::Test {
protected:
    // The driver is loaded before the camera is added, and the camera exists before Open, which
    // asks it for its path. The 64 × 64 sensor gives the 4096-byte payload that the stream tests'
    // layouts are worked out for.
    void SetUp() override {
        ZvU3VDriver::LoadDriver();
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "RAW0001";
        identity.SensorWidth = 64;
        identity.SensorHeight = 64;
        m_camera = ZvSim::U3VAddCamera(identity);
        Open();
        // Auto-reset and initially unsignalled: each wait consumes the signal, so the next
        // transfer cannot be taken for finished because of the one before.
        m_event = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        ZvOS::CloseHandle(m_handle);
        ZvOS::CloseHandle(m_event);
        ZvSim::U3VRemoveCamera(m_camera);
    }
    // Overwrites m_handle without closing it, so a test that reopens after a restart closes the
    // old handle first.
    void Open() {
        m_handle = ZvOS::CreateFileA(m_camera->DevicePath().c_str(), ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE, 3,
                                     nullptr, ZvOS::OPEN_EXISTING, ZvOS::FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_handle);
    }

    // The size of `data` on entry is the length of the request, so a read needs a buffer sized
    // beforehand; on return it has shrunk to the bytes transferred.
    DWORD Bulk(uint8_t endpoint, BYTES& data, uint32_t timeout = 1000) {
        return RawRequests::Bulk(m_handle, m_event, endpoint, data, timeout);
    }

    // Sends the command and returns the final acknowledge, counting PENDING_ACKs.
    BYTES Transact(const BYTES& command, int* pending = nullptr) {
        // Bulk resizes the vector it is given, so the caller's command is sent from a copy.
        BYTES out = command;
        EXPECT_EQ(0u, Bulk(ZvSim::EP_CONTROL_OUT, out));
        while (true) {
            // A new full-size buffer each round, as the previous read shrank its own to the length
            // of the pending acknowledge.
            BYTES ack(1024);
            EXPECT_EQ(0u, Bulk(ZvSim::EP_CONTROL_IN, ack));
            // The size is tested first so that Get stays inside the buffer. Anything but a
            // PENDING_ACK (0x0805) ends the loop, a short or empty reply included, so a failed
            // read does not spin here.
            if (ack.size() < 12 || Get(ack, 6, 2) != 0x0805) return ack;
            if (pending) ++*pending;
        }
    }

    // Returns the status field at offset 4 instead of checking it, so that a test can expect a
    // refusal as well as 0. The value goes out as `width` little-endian bytes.
    uint16_t Write(uint64_t address, uint64_t value, int width) {
        BYTES data(width);
        Put(data, 0, value, width);
        return static_cast<uint16_t>(Get(Transact(Command(0x0802, address, data, 0, 1)), 4, 2));
    }

    // The data follows the 12-byte acknowledge header. A width of up to 8 fits the result.
    uint64_t Read(uint64_t address, int width) {
        const BYTES ack = Transact(Command(0x0800, address, {}, static_cast<uint16_t>(width), 1));
        EXPECT_EQ(0u, Get(ack, 4, 2));
        return Get(ack, 12, width);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    HANDLE m_handle = nullptr;
    HANDLE m_event = nullptr;
};

// Each of the two transactions is answered with one pending acknowledge before the real one, which
// makes the count of 2 at the end; Transact has to skip them and still return the right answer.
TEST_F(RawDriver, ReadAndWriteMemWithPendingAcknowledges) {
    m_camera->SetAlwaysPending(true);
    int pending = 0;
    // Eight bytes with "Left" in front, so zeros terminate the name the camera reports.
    BYTES name(8, 0);
    std::memcpy(name.data(), "Left", 4);
    const BYTES writeAck = Transact(Command(0x0802, ZvSim::U3VReg::ABRM_USER_DEFINED_NAME, name, 0, 0x1234), &pending);
    EXPECT_EQ(0x0803u, Get(writeAck, 6, 2));
    // The acknowledge carries the request id of its command at offset 10, and for a write the
    // number of bytes written at offset 14.
    EXPECT_EQ(0x1234u, Get(writeAck, 10, 2));
    EXPECT_EQ(8u, Get(writeAck, 14, 2));
    EXPECT_EQ("Left", m_camera->Camera().UserDefinedName());
    const BYTES readAck = Transact(Command(0x0800, ZvSim::U3VReg::ABRM_USER_DEFINED_NAME, {}, 4, 0x1235), &pending);
    // Compares up to the end of the acknowledge, so bytes beyond the four asked for would fail
    // too.
    EXPECT_EQ(BYTES({'L', 'e', 'f', 't'}), BYTES(readAck.begin() + 12, readAck.end()));
    EXPECT_EQ(2, pending);
}

TEST_F(RawDriver, StatusesForUnknownAddressesInjectedFaultsAndOversizedReads) {
    EXPECT_EQ(0x8003u, Get(Transact(Command(0x0800, 0x7FFF0000, {}, 4, 1)), 4, 2));
    // The injected status hits one access only: the same register reads normally right afterwards.
    m_camera->FailAccess(ZvSim::U3VReg::ABRM_SBRM_ADDRESS, 0xC010);
    EXPECT_EQ(0xC010u, Get(Transact(Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 1)), 4, 2));
    EXPECT_EQ(ZvSim::U3VReg::SBRM, Read(ZvSim::U3VReg::ABRM_SBRM_ADDRESS, 8));
    // 1013 bytes of data and the 12-byte header make 1025, one more than a 1024-byte acknowledge
    // holds. The address is 0, so it is the length that is refused.
    EXPECT_EQ(0x8002u, Get(Transact(Command(0x0800, 0, {}, 1013, 1)), 4, 2));
}

TEST_F(RawDriver, AcknowledgeFilterSendsWhatTheTestAsks) {
    // A stale copy (request id one less) goes out ahead of each real acknowledge.
    m_camera->SetAcknowledgeFilter([](const BYTES& ack) {
        BYTES stale = ack;
        // Request id 5 becomes 4 in the copy; everything else stays equal to the real acknowledge.
        Put(stale, 10, Get(ack, 10, 2) - 1, 2);
        return std::vector<BYTES>{stale, ack};
    });
    // Sent with Bulk rather than Transact, which does not compare request ids and would return the
    // stale acknowledge as the final one.
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 5);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_CONTROL_OUT, command));
    BYTES first(1024), second(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_CONTROL_IN, first));
    ASSERT_EQ(0u, Bulk(ZvSim::EP_CONTROL_IN, second));
    EXPECT_EQ(4u, Get(first, 10, 2));
    EXPECT_EQ(5u, Get(second, 10, 2));
    m_camera->SetAcknowledgeFilter(nullptr);
    // An injected packet reaches the event endpoint byte for byte, malformed as it is, and without
    // events having been enabled.
    m_camera->InjectEventPacket({'U', '3', 'V', 'C'});
    BYTES event(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_EVENT_IN, event));
    EXPECT_EQ(BYTES({'U', '3', 'V', 'C'}), event);
}

TEST_F(RawDriver, HostileBootstrapValuesAreServedAsSet) {
    ZvSim::U3V_BOOTSTRAP bootstrap = m_camera->Bootstrap();
    bootstrap.MaxAcknowledgeTransferLength = 16;
    bootstrap.NumStreamChannels = 0xFFFFFFFF;
    m_camera->SetBootstrap(bootstrap);
    // A 4-byte read still works under the limit of 16: 12 bytes of header and 4 of data fill it
    // exactly.
    EXPECT_EQ(16u, Read(ZvSim::U3VReg::SBRM + 0x18, 4));
    EXPECT_EQ(0xFFFFFFFFu, Read(ZvSim::U3VReg::SBRM + 0x1C, 4));
    // Eight bytes of data would need an acknowledge of 20 bytes, over the 16 set above, so the
    // camera refuses the read.
    EXPECT_EQ(0x8002u, Get(Transact(Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 1)), 4, 2));
}

// Adds the stream set-up to the fixture: a test calls Layout to say how the payload is cut into
// transfers, queues requests if it wants them waiting, then calls Start.
class RawStream : public RawDriver {
protected:
    // The payload room is transferSize × count + final1 + final2. For the 4096-byte frame, 1024 ×
    // 3 + 1024 + 0 and 1024 × 4 both fit exactly, while 1024 × 2 is too small. Leader and trailer
    // are each allowed 1024 bytes, the size of the buffers the tests read them into.
    void Layout(uint32_t transferSize, uint32_t count, uint32_t final1, uint32_t final2) {
        const uint64_t sirm = ZvSim::U3VReg::SIRM;
        ASSERT_EQ(0, Write(sirm + 0x18, 1024, 4));
        ASSERT_EQ(0, Write(sirm + 0x2C, 1024, 4));
        ASSERT_EQ(0, Write(sirm + 0x1C, transferSize, 4));
        ASSERT_EQ(0, Write(sirm + 0x20, count, 4));
        ASSERT_EQ(0, Write(sirm + 0x24, final1, 4));
        ASSERT_EQ(0, Write(sirm + 0x28, final2, 4));
    }
    // The stream is enabled before acquisition starts, so the first frame already finds it on.
    void Start() {
        ASSERT_EQ(0, Write(ZvSim::U3VReg::SIRM + 0x04, 1, 4));
        ASSERT_EQ(0, Write(m_camera->Camera().FeatureBase() + ZvSim::Reg::ACQUISITION_START, 1, 4));
    }
};

TEST_F(RawStream, FrameArrivesAsLeaderLaidOutPayloadAndTrailer) {
    const uint64_t payload = Read(ZvSim::U3VReg::SIRM + 0x08, 8);
    ASSERT_EQ(64u * 64u, payload);
    Layout(1024, 3, 1024, 0);
    Start();
    BYTES leader(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, leader));
    EXPECT_EQ(52u, leader.size());
    // Little-endian, these are the bytes "U3VL"; the trailer's magic below reads "U3VT".
    EXPECT_EQ(0x4C563355u, Get(leader, 0, 4));
    EXPECT_EQ(64u, Get(leader, 32, 4));
    // Three transfers of the equal size and then the first final one, 1024 bytes each. The second
    // final transfer has size 0 and does not appear on the wire.
    for (int i = 0; i < 4; ++i) {
        BYTES data(1024);
        ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, data));
        EXPECT_EQ(1024u, data.size());
    }
    BYTES trailer(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, trailer));
    EXPECT_EQ(0x54563355u, Get(trailer, 0, 4));
    // Leader and trailer carry the same block id at offset 8, which ties them to one frame.
    EXPECT_EQ(Get(leader, 8, 8), Get(trailer, 8, 8));
    EXPECT_EQ(0u, Get(trailer, 16, 2));
    EXPECT_EQ(payload, Get(trailer, 20, 8));
}

TEST_F(RawStream, RequestsLyingEndToEndReceiveTheFrameInPlace) {
    Layout(1024, 4, 0, 0);
    // The payload is filled with 0xEE so that the count at the end can tell whether the camera
    // wrote into it.
    BYTES leader(1024), trailer(1024), payload(4096, 0xEE);
    OVERLAPPED overlapped[6] = {};
    // Headers, overlapped records and targets all live until the last wait, since the driver holds
    // the requests while they are pending.
    std::vector<BYTES> headers(6, BYTES(69, 0));
    // In the order the camera sends: leader, four adjacent payload pieces, trailer. The driver
    // fills requests in the order they were queued, so the payload ends up contiguous without a
    // copy.
    uint8_t* targets[6] = {leader.data(), payload.data(), payload.data() + 1024, payload.data() + 2048,
                           payload.data() + 3072, trailer.data()};
    for (int i = 0; i < 6; ++i) {
        headers[i][12] = ZvSim::EP_STREAM_IN;
        overlapped[i].hEvent = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
        // Nothing has been sent yet, so each request has to stay pending instead of completing at
        // once.
        ASSERT_FALSE(ZvOS::DeviceIoControl(m_handle, IOCTL_BULK_TRANSFER, headers[i].data(), 69, targets[i], 1024,
                                           nullptr, &overlapped[i]));
    }
    Start();
    DWORD counts[6] = {};
    for (int i = 0; i < 6; ++i) {
        ZvOS::WaitForSingleObject(overlapped[i].hEvent, ZvOS::INFINITE);
        EXPECT_TRUE(ZvOS::GetOverlappedResult(m_handle, &overlapped[i], &counts[i], FALSE)) << i;
        ZvOS::CloseHandle(overlapped[i].hEvent);
    }
    EXPECT_EQ(52u, counts[0]);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(1024u, counts[i]);
    EXPECT_EQ(32u, counts[5]);
    EXPECT_EQ(0x4C563355u, Get(leader, 0, 4));
    EXPECT_EQ(0x54563355u, Get(trailer, 0, 4));
    EXPECT_EQ(Get(leader, 8, 8), Get(trailer, 8, 8));
    EXPECT_EQ(4096u, Get(trailer, 20, 8));
    EXPECT_NE(std::count(payload.begin(), payload.end(), 0xEE), 4096);
}

TEST_F(RawStream, AbortEndsRequestsTheCameraIsWaitingToFill) {
    Layout(1024, 4, 0, 0);
    ASSERT_EQ(0, Write(ZvSim::U3VReg::SIRM + 0x04, 1, 4));  // stream on, but no acquisition
    BYTES memory(5 * 1024);
    OVERLAPPED overlapped[5] = {};
    std::vector<BYTES> headers(5, BYTES(69, 0));
    for (int i = 0; i < 5; ++i) {
        headers[i][12] = ZvSim::EP_STREAM_IN;
        overlapped[i].hEvent = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
        ZvOS::DeviceIoControl(m_handle, IOCTL_BULK_TRANSFER, headers[i].data(), 69, memory.data() + 1024 * i, 1024,
                              nullptr, &overlapped[i]);
    }
    // Gives the requests time to settle in the waiting state that the abort is meant to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint8_t endpoint = ZvSim::EP_STREAM_IN;
    DWORD returned = 0;
    ASSERT_TRUE(ZvOS::DeviceIoControl(m_handle, 0x220018, &endpoint, 1, nullptr, 0, &returned, nullptr));
    for (int i = 0; i < 5; ++i) {
        // A bounded wait, so a request the abort missed fails the test instead of hanging it.
        EXPECT_EQ(ZvOS::WAIT_OBJECT_0, ZvOS::WaitForSingleObject(overlapped[i].hEvent, 1000)) << i;
        DWORD count = 0;
        EXPECT_FALSE(ZvOS::GetOverlappedResult(m_handle, &overlapped[i], &count, FALSE));
        EXPECT_EQ(ZvOS::ERROR_OPERATION_ABORTED, ZvOS::GetLastError());
        ZvOS::CloseHandle(overlapped[i].hEvent);
    }
}

TEST_F(RawStream, LayoutTooSmallForThePayloadEndsWithOverrunStatus) {
    // Room for 2 × 1024 = 2048 bytes of a 4096-byte payload. The trailer reports the overrun and
    // counts only the 2048 bytes that were sent.
    Layout(1024, 2, 0, 0);
    m_camera->DropLeaders(1);
    Start();
    BYTES first(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, first));
    EXPECT_EQ(1024u, first.size());  // the dropped leader's frame starts with payload
    BYTES rest(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, rest));
    BYTES trailer(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_STREAM_IN, trailer));
    EXPECT_EQ(0x54563355u, Get(trailer, 0, 4));
    EXPECT_EQ(ZvSim::U3V_STATUS_DATA_OVERRUN, Get(trailer, 16, 2));
    EXPECT_EQ(2048u, Get(trailer, 20, 8));
}

TEST_F(RawStream, HaltedStreamEndpointRefusesTheStreamEnable) {
    // A standard USB SET_FEATURE request for ENDPOINT_HALT, with the stream endpoint as its index
    // and no data stage.
    const uint8_t halt[8] = {0x02, 0x03, 0, 0, ZvSim::EP_STREAM_IN, 0, 0, 0};
    uint32_t transferred = 0;
    ASSERT_EQ(0u, m_camera->ControlTransfer(halt, nullptr, 0, &transferred));
    EXPECT_EQ(ZvSim::U3V_STATUS_STREAM_ENDPOINT_HALTED, Write(ZvSim::U3VReg::SIRM + 0x04, 1, 4));
    uint8_t endpoint = ZvSim::EP_STREAM_IN;
    DWORD returned = 0;
    // Resetting the pipe clears the halt, after which the very write that was refused succeeds.
    ASSERT_TRUE(ZvOS::DeviceIoControl(m_handle, IOCTL_RESET_PIPE, &endpoint, 1, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(0, Write(ZvSim::U3VReg::SIRM + 0x04, 1, 4));
}

TEST_F(RawDriver, EventTestPacketArrivesOnceEventsAreEnabled) {
    ASSERT_EQ(0, Write(ZvSim::U3VReg::EIRM, 1, 4));
    // Asks for the test event; events were switched on by the write before it.
    ASSERT_EQ(0, Write(ZvSim::U3VReg::EIRM + 0x08, 1, 4));
    BYTES packet(1024);
    ASSERT_EQ(0u, Bulk(ZvSim::EP_EVENT_IN, packet));
    // A 12-byte header and the 12 bytes that its length field at offset 8 announces.
    ASSERT_EQ(24u, packet.size());
    EXPECT_EQ(0x45563355u, Get(packet, 0, 4));
    EXPECT_EQ(0x0C00u, Get(packet, 6, 2));
    EXPECT_EQ(12u, Get(packet, 8, 2));
    EXPECT_EQ(0x4FFFu, Get(packet, 14, 2));
}

TEST_F(RawDriver, UpgradeRestartReenumeratesUnderTheSamePath) {
    m_camera->SetRestartDelay(50);
    ASSERT_EQ(0, Write(ZvSim::U3VReg::UPGRADE_MODE, 0, 4));
    // Waits for the camera to leave and only then for its return, up to 500 ms each; otherwise the
    // second loop could end on a camera that has not left yet.
    for (int i = 0; i < 100 && m_camera->IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 100 && !m_camera->IsConnected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(m_camera->IsConnected());
    BYTES data(4);
    // The camera is back, but a handle from before the restart stays dead, so the host has to open
    // the same path again.
    EXPECT_EQ(ZvOS::ERROR_DEVICE_NOT_CONNECTED, Bulk(ZvSim::EP_CONTROL_OUT, data));
    ZvOS::CloseHandle(m_handle);
    Open();
    ASSERT_EQ(0, Write(ZvSim::U3VReg::UPGRADE_CONTROL, 1, 4));
    ASSERT_EQ(0, Write(0x2000000, 0xA5A55A5A, 4));
    // The 32-bit value 0xA5A55A5A lies in flash with its low byte first.
    EXPECT_EQ(BYTES({0x5A, 0x5A, 0xA5, 0xA5}), m_camera->Flash(0x2000000, 4));
}

// The camera leaves the bus as the host takes the acknowledge of the mode write: not before, so
// a host slow to read it still gets it, and not after, so a host holding it never finds the old
// application, however the camera's own threads are scheduled. The host's read either waits for
// the answer or comes long after it.
TEST_F(RawDriver, UpgradeRestartLeavesTheBusAsTheModeWriteAcknowledgeIsTaken) {
    struct ROW {
        const char* host;
        bool readWaitsForTheAnswer;
        int lateMs;
    };
    const ROW rows[] = {{"read waiting for the answer", true, 0}, {"read long after the answer", false, 300}};
    m_camera->SetRestartDelay(50);
    // A second event for the command, because the read may already be pending on m_event.
    HANDLE sent = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.host);
        // Needed for the second row, as the first one leaves the camera in the upgrade
        // application.
        ASSERT_EQ(0, Write(ZvSim::U3VReg::UPGRADE_MODE, 1, 4));  // back in the camera application
        ASSERT_EQ(1u, Read(ZvSim::U3VReg::UPGRADE_MODE, 4));
        const uint32_t generation = m_camera->Generation();
        BYTES ack(1024);
        OVERLAPPED read;
        if (row.readWaitsForTheAnswer) {
            ASSERT_EQ(0u, BeginBulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack, 1000, read));
        }
        BYTES command = Command(0x0802, ZvSim::U3VReg::UPGRADE_MODE, BYTES(4, 0), 0, 1);
        ASSERT_EQ(0u, RawRequests::Bulk(m_handle, sent, ZvSim::EP_CONTROL_OUT, command));
        if (!row.readWaitsForTheAnswer) {
            // 300 ms is far beyond the 50 ms restart delay, so a camera whose restart ran on time
            // alone would be gone by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(row.lateMs));
            EXPECT_TRUE(m_camera->IsConnected());  // waiting for its answer to be taken
            ASSERT_EQ(0u, BeginBulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack, 1000, read));
        }
        ASSERT_EQ(0u, EndBulk(m_handle, m_event, ack, read));
        // Gone the moment the host holds the answer.
        EXPECT_FALSE(m_camera->IsConnected());
        EXPECT_EQ(INVALID_HANDLE_VALUE, ZvOS::CreateFileA(m_camera->DevicePath().c_str(),
                                                          ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE, 3, nullptr,
                                                          ZvOS::OPEN_EXISTING, ZvOS::FILE_FLAG_OVERLAPPED, nullptr));
        ASSERT_EQ(16u, ack.size());
        EXPECT_EQ(0x0803u, Get(ack, 6, 2));
        EXPECT_EQ(0u, Get(ack, 4, 2));
        // and back after its restart, in the upgrade application
        for (int i = 0; i < 400 && !m_camera->IsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(m_camera->IsConnected());
        // A changed generation shows a real re-enumeration, not just a connection that came back.
        EXPECT_NE(generation, m_camera->Generation());
        ZvOS::CloseHandle(m_handle);
        Open();
        EXPECT_EQ(0u, Read(ZvSim::U3VReg::UPGRADE_MODE, 4));
    }
    ZvOS::CloseHandle(sent);
}

// A camera destroyed while its control thread still handles a mode write: it answers the write
// in hand, and the restart that write starts does not outlive the camera.
TEST(RawDriverTeardown, ACameraDestroyedWhileHandlingTheModeWriteAnswersItFirst) {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "RAW0002";
    auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    camera->SetRestartDelay(10);
    // The 100 ms delay keeps the control thread busy with the write, which gives the test time to
    // destroy the camera in the middle of it.
    camera->DelayAccess(ZvSim::U3VReg::UPGRADE_MODE, 100);
    BYTES ack(1024);
    std::atomic<uint32_t> ackStatus{0xFFFFFFFF}, ackBytes{0};
    const auto answered = [&](uint32_t status, uint32_t bytes) {
        // The byte count is stored before the status, because the test polls the status to learn
        // that the completion has run.
        ackBytes = bytes;
        ackStatus = status;
    };
    camera->SubmitBulk(ZvSim::EP_CONTROL_IN, ack.data(), uint32_t(ack.size()), 0, nullptr, answered);
    BYTES command = Command(0x0802, ZvSim::U3VReg::UPGRADE_MODE, BYTES(4, 0), 0, 1);
    uint32_t sent = 0xFFFFFFFF;
    camera->SubmitBulk(ZvSim::EP_CONTROL_OUT, command.data(), uint32_t(command.size()), 1000, nullptr,
                       [&](uint32_t status, uint32_t) { sent = status; });
    ASSERT_EQ(ZvSim::USB_OK, sent);
    // The first acknowledge is the PENDING_ACK of the slow write; its answer is still to come.
    for (int i = 0; i < 400 && ackStatus == 0xFFFFFFFF; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ZvSim::USB_OK, ackStatus);
    ASSERT_EQ(0x0805u, Get(ack, 6, 2));
    // Clears the pending acknowledge and restores the sentinel status before the next read is
    // queued, so the checks at the end can only be met by the second answer.
    ack.assign(1024, 0);
    ackStatus = 0xFFFFFFFF;
    camera->SubmitBulk(ZvSim::EP_CONTROL_IN, ack.data(), uint32_t(ack.size()), 0, nullptr, answered);
    // Drops the test's reference. The checks follow without a wait, so the answer must have been
    // delivered by the time the destruction is over.
    camera.reset();
    EXPECT_EQ(ZvSim::USB_OK, ackStatus);
    EXPECT_EQ(16u, ackBytes);
    EXPECT_EQ(0x0803u, Get(ack, 6, 2));
}

// A producer that closes cancels its requests and may then be unloaded: a completion that the
// device's own thread is running at that moment has to have returned by then.
TEST_F(RawDriver, CancelReturnsOnlyOnceACompletionRunningElsewhereReturned) {
    std::atomic<bool> entered{false}, left{false};
    BYTES data(64);
    // Only the address matters: it marks the request as belonging to this owner, and CancelOwner
    // is given the same one.
    const int owner = 0;
    // Nothing arrives on the stream endpoint: the request times out on the device's timer thread.
    m_camera->SubmitBulk(ZvSim::EP_STREAM_IN, data.data(), uint32_t(data.size()), 20, &owner, [&](uint32_t, uint32_t) {
        entered = true;
        // Holds the completion for 200 ms so that CancelOwner is called while it is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = true;
    });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_camera->CancelOwner(&owner);
    // Checked with no wait in between: had CancelOwner returned early, `left` would still be
    // false, and the completion would go on using this test's local variables.
    EXPECT_TRUE(left);
    m_camera->AbortPipe(ZvSim::EP_STREAM_IN);
}

}  // namespace
