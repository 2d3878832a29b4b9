// The event channel on a simulated camera: queued transfers, event enable, packet checks,
// recovery after bad transfers, start and stop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <stdexcept>

#include "EventPacket.h"
#include "LoggedCamera.h"
#include "Module/CommonBase.h"
#include "RemoteEventSink.h"
#include "RequestID.h"
#include "U3VCtrlPort.h"
#include "U3VEventPort.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

using namespace GenICam;
using ZvTest::CLoggedCamera;
using ZvTest::Eventually;

namespace {

constexpr uint64_t EIRM = ZvSim::U3VReg::EIRM;
// Writing 1 here makes the simulated camera send a test event.
constexpr uint64_t EI_TEST_EVENT = EIRM + 0x08;

// The device port as far as the event channel needs it: register access through the control port.
class CControlPortAdapter : public Client::IPort {
public:
    explicit CControlPortAdapter(std::shared_ptr<U3V::CU3VCtrlPort> port) : m_port(std::move(port)) {}
    void ReadData(uint64_t address, void* buffer, size_t* size) override { m_port->ReadData(address, buffer, size); }
    void WriteData(uint64_t address, const void* buffer, size_t* size) override {
        // Counted before the write is passed on, so enables that the camera refuses are counted
        // too.
        if (address == EIRM) ++m_enableWrites;
        m_port->WriteData(address, buffer, size);
    }
    // The calls from here on throw, so a new dependency of the event channel shows up as a failure
    // instead of passing unnoticed.
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) override { Unused(); }
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) override { Unused(); }
    void GetURL(char*, size_t*) override { Unused(); }
    void GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*) override { Unused(); }
    void GetNumPortURLs(uint32_t*) override { Unused(); }
    void GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) override { Unused(); }
    uint32_t EnableWrites() const { return m_enableWrites.load(); }

private:
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the event channel"); }
    std::shared_ptr<U3V::CU3VCtrlPort> m_port;
    // Atomic because the port's thread writes the enable during recovery while the test thread
    // polls the count.
    std::atomic<uint32_t> m_enableWrites{0};
};

// Keeps the delivered packets for the tests. The port's thread pushes while the test thread reads,
// so one lock covers both the packets and the throw flag.
class CRecordingSink : public Client::IRemoteEventSink {
public:
    void PushEvent(const uint8_t* data, size_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_throwNext) {
            // Cleared before throwing, so one push fails without recording its packet and the next
            // one works again.
            m_throwNext = false;
            throw std::runtime_error("sink failure");
        }
        m_packets.emplace_back(data, data + length);
    }
    void ThrowOnNextPush() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_throwNext = true;
    }
    // Returns a copy, since a reference could be read while another push moves the vector's
    // storage.
    std::vector<std::vector<uint8_t>> Packets() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_packets;
    }
    size_t Count() const { return Packets().size(); }

private:
    mutable std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_packets;
    bool m_throwNext = false;
};

class EventPort : public ::testing::Test {
protected:
    // The fixture's own register accesses and those of the event channel go through one control
    // port, so one counter numbers them all.
    EventPort() {
        m_ctrl = std::make_shared<U3V::CU3VCtrlPort>(m_device.control, m_device.ackIn, m_device.commandOut, 100, 1024,
                                                     1024, std::make_shared<U3V::CRequestID>());
        m_devicePort = std::make_shared<CControlPortAdapter>(m_ctrl);
    }
    std::unique_ptr<Client::CU3VEventPort> MakeEventPort(uint32_t length = 1024) {
        return std::make_unique<Client::CU3VEventPort>(m_sink, m_devicePort, m_device.control, m_device.eventIn,
                                                       length, EIRM);
    }
    void FireTestEvent() {
        const uint8_t one[4] = {1, 0, 0, 0};
        uint64_t size = sizeof(one);
        m_ctrl->WriteData(EI_TEST_EVENT, one, &size);
    }
    uint32_t ReadEventControl() {
        uint32_t value = 0;
        uint64_t size = sizeof(value);
        m_ctrl->ReadData(EIRM, &value, &size);
        return value;
    }
    // One event reaches the sink after whatever went before.
    void ExpectEventDelivered() {
        // Taken before the event is fired; an event that arrived at once would otherwise be part
        // of the starting count and the wait would fail.
        const size_t before = m_sink->Count();
        FireTestEvent();
        // A failed ASSERT_TRUE leaves only this helper, not the calling test, but it keeps
        // packets.back() below from running on an empty list.
        ASSERT_TRUE(Eventually([&] { return m_sink->Count() > before; }));
        const auto packets = m_sink->Packets();
        EXPECT_TRUE(Client::IsValidEventPacket(packets.back().data(), packets.back().size()));
    }

    CLoggedCamera m_device{"EVNT0001"};
    std::shared_ptr<U3V::CU3VCtrlPort> m_ctrl;
    std::shared_ptr<CControlPortAdapter> m_devicePort;
    std::shared_ptr<CRecordingSink> m_sink = std::make_shared<CRecordingSink>();
};

TEST_F(EventPort, QueuesSixTransfersEnablesEventsAndDeliversInOrder) {
    auto port = MakeEventPort();
    port->Start();
    EXPECT_TRUE(port->IsStarted());
    // Six transfers are queued by the start. The 8 expected below is these six plus one for each
    // of the two delivered events.
    EXPECT_EQ(6u, m_device.eventIn->Submissions());
    EXPECT_EQ(1u, ReadEventControl());
    FireTestEvent();
    FireTestEvent();
    ASSERT_TRUE(Eventually([&] { return m_sink->Count() == 2; }));
    const auto packets = m_sink->Packets();
    EXPECT_EQ(U3V::U3VE_PREFIX, U3V::LoadU32(packets[0].data()));
    // Offset 10 holds the request id, so ids that differ by one show that the two events arrived
    // in the order they were sent.
    EXPECT_EQ(U3V::LoadU16(packets[0].data() + 10) + 1, U3V::LoadU16(packets[1].data() + 10));
    // Each delivered transfer is queued again at once.
    EXPECT_TRUE(Eventually([&] { return m_device.eventIn->Submissions() == 8; }));
    port->Stop();
    EXPECT_FALSE(port->IsStarted());
    const auto calls = m_device.log.Calls();
    ASSERT_GE(calls.size(), 2u);
    // The halt must come before the reset; the other order would leave the event endpoint halted
    // after the stop.
    EXPECT_EQ("halt 0x82", calls[calls.size() - 2]);
    EXPECT_EQ("reset 0x82", calls.back());
}

struct BAD_TRANSFER {
    const char* Name;
    std::function<void(CLoggedCamera&, CRecordingSink&)> Arrange;
    // False when the transfer fails on its own, without an event to complete it.
    bool FireBadEvent;
};

void PrintTo(const BAD_TRANSFER& c, std::ostream* out) { *out << c.Name; }

class EventRecovery : public EventPort, public ::testing::WithParamInterface<BAD_TRANSFER> {};

TEST_P(EventRecovery, DropsTheTransferResetsTheChannelAndGoesOn) {
    auto port = MakeEventPort();
    GetParam().Arrange(m_device, *m_sink);
    port->Start();
    ASSERT_TRUE(port->IsStarted());
    if (GetParam().FireBadEvent) FireTestEvent();
    // Recovery resets the event pipe and switches events on again, though they are still on.
    ASSERT_TRUE(Eventually([&] { return m_devicePort->EnableWrites() == 2; }));
    // One bad transfer costs one reset. It is already logged here, because recovery resets the
    // pipe before it writes the second enable.
    EXPECT_EQ(1u, m_device.log.Count("reset 0x82"));
    EXPECT_EQ(0u, m_sink->Count());
    ExpectEventDelivered();
    port->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, EventRecovery,
    ::testing::Values(
        BAD_TRANSFER{"control prefix",
                     [](CLoggedCamera& d, CRecordingSink&) {
                         // Byte 3 is the top byte of the prefix, so the packet now looks like one
                         // of the control channel.
                         d.eventIn->QueueCompletionTamper([](uint8_t* p, uint32_t*) { p[3] = 'C'; });
                     },
                     true},
        BAD_TRANSFER{"one byte short",
                     [](CLoggedCamera& d, CRecordingSink&) {
                         // The header still states the full length, so the number of bytes
                         // received no longer agrees with it.
                         d.eventIn->QueueCompletionTamper([](uint8_t*, uint32_t* n) { *n -= 1; });
                     },
                     true},
        BAD_TRANSFER{"other command",
                     [](CLoggedCamera& d, CRecordingSink&) {
                         d.eventIn->QueueCompletionTamper([](uint8_t* p, uint32_t*) { U3V::StoreLE(p + 6, 0x0C01, 2); });
                     },
                     true},
        BAD_TRANSFER{"failed transfer",
                     [](CLoggedCamera& d, CRecordingSink&) {
                         d.camera->FailTransfer(ZvSim::EP_EVENT_IN, 0, ZvSim::TRANSFER_FAULT::IoError);
                     },
                     false},
        BAD_TRANSFER{"sink throws a foreign error", [](CLoggedCamera&, CRecordingSink& s) { s.ThrowOnNextPush(); },
                     true}),
    [](const ::testing::TestParamInfo<BAD_TRANSFER>& info) {
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(EventPort, HaltedEventEndpointStatusResetsThePipeAndTheEnableIsRetried) {
    auto port = MakeEventPort();
    // Only the write is refused, so ReadEventControl still works and shows 0. The refusal does not
    // make Start fail.
    m_device.camera->FailAccess(EIRM, 0xA005, 1, ZvSim::FAULT_ACCESS::Write);
    port->Start();
    EXPECT_TRUE(port->IsStarted());
    EXPECT_EQ(1u, m_device.log.Count("reset 0x82"));
    EXPECT_EQ(0u, ReadEventControl());
    // A later recovery retries the refused enable once a second until it is taken.
    m_device.camera->FailAccess(EIRM, 0xA005, 1, ZvSim::FAULT_ACCESS::Write);
    // The refused enable of Start was write one. Recovery from this bad packet makes write two,
    // refused by the fault set above, and the retry makes write three. Of the three resets, two
    // belong to the refusals and one to the bad packet.
    m_device.eventIn->QueueCompletionTamper([](uint8_t* p, uint32_t*) { p[0] = 0; });
    FireTestEvent();
    ASSERT_TRUE(Eventually([&] { return m_devicePort->EnableWrites() == 3; }));
    EXPECT_EQ(1u, ReadEventControl());
    EXPECT_EQ(3u, m_device.log.Count("reset 0x82"));
    ExpectEventDelivered();
}

TEST_F(EventPort, StartTwiceRunsOneThread) {
    auto port = MakeEventPort();
    port->Start();
    port->Start();
    // A second start that ran again would show 12 transfers and two enable writes.
    EXPECT_EQ(6u, m_device.eventIn->Submissions());
    EXPECT_EQ(1u, m_devicePort->EnableWrites());
    ExpectEventDelivered();
    EXPECT_EQ(1u, m_sink->Count());
}

TEST_F(EventPort, FailedFirstSubmissionLeavesThePortNotStarted) {
    auto port = MakeEventPort();
    // Only one submission is refused, so the later Start can succeed. The failure shows in
    // IsStarted, not as an exception, and the camera's events are not switched on.
    m_device.eventIn->RefuseSubmissions(1);
    port->Start();
    EXPECT_FALSE(port->IsStarted());
    EXPECT_EQ(0u, m_devicePort->EnableWrites());
    // Stop on a port that failed to start must leave it able to start again.
    port->Stop();
    port->Start();
    EXPECT_TRUE(port->IsStarted());
    ExpectEventDelivered();
}

TEST_F(EventPort, StopEndsAWaitingThreadAndRepeatsHarmlessly) {
    auto port = MakeEventPort();
    // Stopping a port that has not run yet must not prevent the start that follows.
    port->Stop();
    port->Start();
    port->Stop();
    port->Stop();
    EXPECT_FALSE(port->IsStarted());
    // Events stay on in the camera; a new start runs again.
    EXPECT_EQ(1u, ReadEventControl());
    port->Start();
    ExpectEventDelivered();
    // Destroys the port while it is running; the event endpoint must not stay halted afterwards.
    port.reset();
    EXPECT_TRUE(Eventually([&] { return !m_device.camera->IsHalted(ZvSim::EP_EVENT_IN); }));
}

TEST_F(EventPort, CreationChecksItsArgumentsAndBoundsTheTransferLength) {
    EXPECT_TL_ERROR(MakeEventPort(0), GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TL_ERROR(Client::CU3VEventPort(m_sink, nullptr, m_device.control, m_device.eventIn, 1024, EIRM),
                    GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    auto port = MakeEventPort(0xFFFFFFFF);
    port->Start();
    // A 12-byte header and the largest 16-bit length give 65547, so a longer transfer could not
    // hold a longer valid packet.
    EXPECT_EQ(12u + 0xFFFF, m_device.eventIn->LastRequestedLength());
}

// ---- the packet test ----

struct PACKET_CASE {
    const char* Name;
    // Edits a valid packet of 24 bytes: a 12-byte header and 12 data bytes.
    std::function<void(std::vector<uint8_t>&)> Change;
    bool Valid;
};

void PrintTo(const PACKET_CASE& c, std::ostream* out) { *out << c.Name; }

// Stores the prefix at 0, the command at 6 and the length at 8, in little-endian order. The flags
// at 4, the request id at 10 and the data stay 0.
std::vector<uint8_t> EventPacket(uint16_t scdLength) {
    std::vector<uint8_t> packet(12 + scdLength, 0);
    U3V::StoreLE(packet.data(), U3V::U3VE_PREFIX, 4);
    U3V::StoreLE(packet.data() + 6, U3V::EVENT_CMD, 2);
    U3V::StoreLE(packet.data() + 8, scdLength, 2);
    return packet;
}

class EventPacketCheck : public ::testing::TestWithParam<PACKET_CASE> {};

TEST_P(EventPacketCheck, AcceptsOnlyWholeEventPackets) {
    std::vector<uint8_t> packet = EventPacket(12);
    GetParam().Change(packet);
    // Exactly as many bytes as the length says, so that any read beyond them is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[packet.size()]);
    // A vector can have spare capacity behind its end, for example after pop_back, where a read
    // too far could go unnoticed.
    std::memcpy(exact.get(), packet.data(), packet.size());
    EXPECT_EQ(GetParam().Valid, Client::IsValidEventPacket(exact.get(), packet.size()));
}

// The size must equal 12 plus the stated length. With 12 stated, 24 bytes pass while 23 and 25
// fail. With 0 stated, 12 bytes pass, and 11 bytes cannot hold a header.
INSTANTIATE_TEST_SUITE_P(
    Packets, EventPacketCheck,
    ::testing::Values(PACKET_CASE{"valid", [](std::vector<uint8_t>&) {}, true},
                      PACKET_CASE{"header only", [](std::vector<uint8_t>& p) { p = EventPacket(0); }, true},
                      PACKET_CASE{"flags and request id ignored",
                                  [](std::vector<uint8_t>& p) { U3V::StoreLE(p.data() + 4, 0xFFFF, 2); }, true},
                      PACKET_CASE{"control prefix", [](std::vector<uint8_t>& p) { p[3] = 'C'; }, false},
                      PACKET_CASE{"other command", [](std::vector<uint8_t>& p) { p[6] = 1; }, false},
                      PACKET_CASE{"one byte short", [](std::vector<uint8_t>& p) { p.pop_back(); }, false},
                      PACKET_CASE{"one byte long", [](std::vector<uint8_t>& p) { p.push_back(0); }, false},
                      PACKET_CASE{"shorter than a header", [](std::vector<uint8_t>& p) { p.resize(11); }, false}),
    [](const ::testing::TestParamInfo<PACKET_CASE>& info) {
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// The length 24 would suit a valid packet, so the refusal has to come from the null pointer.
TEST(EventPacketCheckNull, NullIsNoPacket) { EXPECT_FALSE(Client::IsValidEventPacket(nullptr, 24)); }

}  // namespace
