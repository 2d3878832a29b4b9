// The control port on a simulated camera: pieces, statuses, retries, request ids and resynchronisation.
#include <gtest/gtest.h>

#include <cstring>

#include "LoggedCamera.h"
#include "ReadMemAck.h"
#include "RequestID.h"
#include "Resynchronization.h"
#include "U3VCtrlPort.h"
#include "U3VCtrlPortSetup.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

using namespace GenICam;
using ZvTest::CLoggedCamera;
using ZvTest::ControlResyncs;

namespace {

// Acknowledges are awaited 2 s: long enough that an answering camera is never taken for a silent
// one on a busy machine; a silent camera is made by injected time-outs, not by waiting.
constexpr uint32_t BASE_TIMEOUT_MS = 1000;
// The 8-byte register that holds the address of the SBRM, so a good read yields
// ZvSim::U3VReg::SBRM.
constexpr uint64_t SBRM_REGISTER = ZvSim::U3VReg::ABRM_SBRM_ADDRESS;
constexpr uint32_t REPORTED_RESPONSE_MS = ZvSim::U3V_BOOTSTRAP{}.MaxDeviceResponseTimeMs;

// Each test gets its own simulated camera and a request id counter that starts at 0. Ports built
// by MakePort share both, so recorded commands and ids run on across ports.
class ControlPort : public ::testing::Test {
protected:
    std::shared_ptr<U3V::CU3VCtrlPort> MakePort(uint32_t maxCommand, uint32_t maxAck) {
        return std::make_shared<U3V::CU3VCtrlPort>(m_device.control, m_device.ackIn, m_device.commandOut,
                                                   BASE_TIMEOUT_MS, maxCommand, maxAck, m_requestId);
    }
    // Lists the ids in sending order. A repeated id shows the same command sent again, a new id
    // shows a fresh transaction.
    std::vector<uint16_t> SentIds() const {
        std::vector<uint16_t> ids;
        for (const auto& command : m_device.commandOut->Sent()) ids.push_back(command.RequestId);
        return ids;
    }
    std::vector<uint32_t> SentPieces() const {
        std::vector<uint32_t> pieces;
        for (const auto& command : m_device.commandOut->Sent()) pieces.push_back(command.PayloadSize);
        return pieces;
    }

    CLoggedCamera m_device{"CTRL0001"};
    std::shared_ptr<U3V::CRequestID> m_requestId = std::make_shared<U3V::CRequestID>();
};

// ---- behaviours of the camera, against code, sends, request ids and resynchronisations ----

using ARRANGE = std::function<void(CLoggedCamera&)>;

// One way the camera can behave and what a single 8-byte read must then show: Code 0 means
// success, Ids holds the id of each command sent, and Resyncs counts control resynchronisations.
struct BEHAVIOUR {
    const char* Name;
    ARRANGE Arrange;
    int32_t Code;
    std::vector<uint16_t> Ids;
    size_t Resyncs;
};

void FailStatus(CLoggedCamera& device, uint16_t status, uint32_t count) {
    device.camera->FailAccess(SBRM_REGISTER, status, count);
}

// Alters only the first answer, so a repeated command meets an unaltered one. The tamper function
// is captured by value because the returned lambda runs after this function has ended.
ARRANGE TamperFirstAck(std::function<void(uint8_t*, uint32_t*)> tamper) {
    return [tamper](CLoggedCamera& device) {
        device.ackIn->QueueReceive(ZvTest::TamperDeviceAnswer(*device.ackIn, tamper));
    };
}

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const BEHAVIOUR& behaviour, std::ostream* out) { *out << behaviour.Name; }

class ControlPortBehaviour : public ControlPort, public ::testing::WithParamInterface<BEHAVIOUR> {};

TEST_P(ControlPortBehaviour, ReadsOrFailsAsTheRulesSay) {
    const BEHAVIOUR& behaviour = GetParam();
    auto port = MakePort(1024, 1024);
    if (behaviour.Arrange) behaviour.Arrange(m_device);
    uint64_t value = 0;
    uint64_t length = sizeof(value);
    int32_t code = 0;
    try {
        port->ReadData(SBRM_REGISTER, &value, &length);
    } catch (const Client::CTLException& error) {
        code = error.code();
    }
    EXPECT_EQ(behaviour.Code, code);
    if (code == 0) {
        EXPECT_EQ(ZvSim::U3VReg::SBRM, value);
    }
    EXPECT_EQ(behaviour.Ids, SentIds());
    // Comparing the whole log also catches halts or resets beyond those of the expected
    // resynchronisations.
    EXPECT_EQ(ControlResyncs(behaviour.Resyncs), m_device.log.Calls());
    // Every transaction, however it ended, moves the counter on once.
    EXPECT_EQ(behaviour.Ids.back() + 1, m_requestId->Get());
}

// A missing or malformed acknowledge causes a resynchronisation and the same command again under
// id 0. An id of 0xFFFF, the one before 0 in 16 bits, is dropped as stale without a resend, while
// id 1 counts as malformed. Status 0xC010 is retried under a new id, 0x8003 is not retried, and
// 0x9000 is repeated under the same id without resynchronisation. No case sends more than two
// commands. The 2400 ms delay outlasts the 2 s wait, so that read depends on pending acknowledges.
INSTANTIATE_TEST_SUITE_P(
    Camera, ControlPortBehaviour,
    ::testing::Values(
        BEHAVIOUR{"answers", nullptr, 0, {0}, 0},
        BEHAVIOUR{"no ack once",
                  [](CLoggedCamera& d) { d.camera->FailTransfer(ZvSim::EP_CONTROL_IN, 0, ZvSim::TRANSFER_FAULT::Timeout); },
                  0, {0, 0}, 1},
        BEHAVIOUR{"no ack twice",
                  [](CLoggedCamera& d) {
                      // Indexes 0 and 1 hit two successive transfers, so the repeated command
                      // times out as well. The port then gives up with GC_ERR_IO, and the
                      // resynchronisation after the last attempt makes the count 2.
                      d.camera->FailTransfer(ZvSim::EP_CONTROL_IN, 0, ZvSim::TRANSFER_FAULT::Timeout);
                      d.camera->FailTransfer(ZvSim::EP_CONTROL_IN, 1, ZvSim::TRANSFER_FAULT::Timeout);
                  },
                  GC_ERR_IO, {0, 0}, 2},
        BEHAVIOUR{"stale ack first",
                  [](CLoggedCamera& d) { d.ackIn->QueueReceive(ZvTest::Inject(ZvTest::MakeAck(0, 0x0801, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}))); },
                  0, {0}, 0},
        BEHAVIOUR{"stale write ack first",
                  [](CLoggedCamera& d) { d.ackIn->QueueReceive(ZvTest::Inject(ZvTest::MakeAck(0, 0x0803, 0xFFFF, {0, 0, 0, 8}))); },
                  0, {0}, 0},
        BEHAVIOUR{"stale pending ack first",
                  [](CLoggedCamera& d) { d.ackIn->QueueReceive(ZvTest::Inject(ZvTest::MakePendingAck(0xFFFF, 5000))); },
                  0, {0}, 0},
        BEHAVIOUR{"pending ack beyond the wait",
                  [](CLoggedCamera& d) { d.camera->DelayAccess(SBRM_REGISTER, 2400); }, 0, {0}, 0},
        BEHAVIOUR{"ack of a later request", TamperFirstAck([](uint8_t* b, uint32_t*) { U3V::StoreLE(b + 10, 1, 2); }),
                  0, {0, 0}, 1},
        BEHAVIOUR{"wrong prefix", TamperFirstAck([](uint8_t* b, uint32_t*) { b[3] = 'E'; }), 0, {0, 0}, 1},
        BEHAVIOUR{"write ack for a read", TamperFirstAck([](uint8_t* b, uint32_t*) { U3V::StoreLE(b + 6, 0x0803, 2); }),
                  0, {0, 0}, 1},
        BEHAVIOUR{"one byte short", TamperFirstAck([](uint8_t*, uint32_t* n) { *n -= 1; }), 0, {0, 0}, 1},
        BEHAVIOUR{"one byte long", TamperFirstAck([](uint8_t* b, uint32_t*) { U3V::StoreLE(b + 8, 7, 2); }), 0,
                  {0, 0}, 1},
        BEHAVIOUR{"0x8002 once", [](CLoggedCamera& d) { FailStatus(d, 0x8002, 1); }, 0, {0, 0}, 1},
        BEHAVIOUR{"0xA001 once", [](CLoggedCamera& d) { FailStatus(d, 0xA001, 1); }, 0, {0, 0}, 1},
        BEHAVIOUR{"0xC010 once", [](CLoggedCamera& d) { FailStatus(d, 0xC010, 1); }, 0, {0, 1}, 0},
        BEHAVIOUR{"0x8003", [](CLoggedCamera& d) { FailStatus(d, 0x8003, 1); }, 0x8003, {0}, 0},
        BEHAVIOUR{"0x8002 twice", [](CLoggedCamera& d) { FailStatus(d, 0x8002, 2); }, 0x8002, {0, 0}, 2},
        BEHAVIOUR{"0xC010 twice", [](CLoggedCamera& d) { FailStatus(d, 0xC010, 2); }, 0xC010, {0, 1}, 0},
        BEHAVIOUR{"non-device code", [](CLoggedCamera& d) { FailStatus(d, 0x9000, 1); }, 0, {0, 0}, 0},
        BEHAVIOUR{"0x8002 with refused halts",
                  [](CLoggedCamera& d) {
                      // Refused halt requests must not stop the retry: the resynchronisation is
                      // still logged once and the second command succeeds.
                      d.camera->StallHaltRequests(true);
                      FailStatus(d, 0x8002, 1);
                  },
                  0, {0, 0}, 1},
        // A camera gone from the bus gets no endpoint halt: there is nothing left to resynchronise.
        BEHAVIOUR{"unplugged", [](CLoggedCamera& d) { d.camera->Unplug(); }, GC_ERR_IO, {0, 0}, 0}),
    [](const ::testing::TestParamInfo<BEHAVIOUR>& info) {
        // GoogleTest accepts only letters, digits and underscores here, so "no ack once" becomes
        // "no_ack_once". Names must stay distinct after the replacement. The cast matters because
        // isalnum is undefined for negative char values.
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(ControlPort, StatusTextNamesTheDeviceStatus) {
    auto port = MakePort(1024, 1024);
    m_device.camera->FailAccess(SBRM_REGISTER, 0x8003, 1);
    uint64_t value = 0;
    uint64_t length = sizeof(value);
    EXPECT_TL_ERROR(port->ReadData(SBRM_REGISTER, &value, &length), 0x8003,
                    "Wrong status code of U3V acknowledgment packet from device: 0x8003");
    EXPECT_EQ(0u, length);  // nothing was read
    // The failed read set the length to 0, and a zero length would be refused before anything is
    // sent.
    length = sizeof(value);
    // Two answers are spoiled because a single bad one would be cured by the retry. Byte 3 is the
    // top byte of the little-endian prefix: 'C' (0x43) becomes 'E' (0x45), which gives the
    // 0x45563355 in the message.
    m_device.ackIn->QueueReceive(ZvTest::TamperDeviceAnswer(*m_device.ackIn, [](uint8_t* b, uint32_t*) { b[3] = 'E'; }));
    m_device.ackIn->QueueReceive(ZvTest::TamperDeviceAnswer(*m_device.ackIn, [](uint8_t* b, uint32_t*) { b[3] = 'E'; }));
    EXPECT_TL_ERROR(port->ReadData(SBRM_REGISTER, &value, &length), GC_ERR_IO,
                    "Bad format of U3V acknowledgment packet from device: invalid prefix 0x45563355 (0x43563355 expected)");
}

TEST_F(ControlPort, ShortAnswerFailsWithoutRetry) {
    auto port = MakePort(1024, 1024);
    // The answer is well formed and carries the awaited id 0, but holds 4 bytes where 8 were asked
    // for. It counts as a wrong result, not a damaged transfer, so the command is not repeated.
    m_device.ackIn->QueueReceive(ZvTest::Inject(ZvTest::MakeAck(0, 0x0801, 0, {1, 2, 3, 4})));
    uint64_t value = 0;
    uint64_t length = sizeof(value);
    EXPECT_TL_ERROR(port->ReadData(SBRM_REGISTER, &value, &length), GC_ERR_ERROR,
                    "The memory size(8) requested to read is not equal to the actual size(4) read from the remote device");
    EXPECT_EQ(1u, m_device.commandOut->Sent().size());
}

// ---- pieces by the transfer lengths ----

struct PIECES {
    // The acknowledge header takes 12 bytes of this length, so a piece carries at most MaxAck - 12
    // bytes.
    uint32_t MaxAck;
    uint64_t Size;
    std::vector<uint32_t> Pieces;
};

class ReadPieces : public ControlPort, public ::testing::WithParamInterface<PIECES> {};

TEST_P(ReadPieces, SplitByTheAcknowledgeLength) {
    auto port = MakePort(1024, GetParam().MaxAck);
    const std::string& xml = m_device.camera->Camera().DescriptionXml();
    // Guards the comparison below, which would otherwise read past the end of the XML text.
    ASSERT_GE(xml.size(), GetParam().Size);
    std::vector<uint8_t> data(GetParam().Size, 0);
    uint64_t length = data.size();
    port->ReadData(ZvSim::U3VReg::DESCRIPTION_FILE, data.data(), &length);
    // The length goes in as the bytes wanted and comes back as the total over all pieces, not the
    // size of the last one.
    EXPECT_EQ(data.size(), length);
    EXPECT_EQ(GetParam().Pieces, SentPieces());
    EXPECT_EQ(0, std::memcmp(xml.data(), data.data(), data.size()));
}

// With 1024 a piece holds 1012 bytes: 1012 just fits, 1013 spills one byte, and 4096 is 4 x 1012 +
// 48. With 16 a piece holds 4 bytes, so 10 splits into 4 + 4 + 2.
INSTANTIATE_TEST_SUITE_P(Lengths, ReadPieces,
                         ::testing::Values(PIECES{1024, 1012, {1012}}, PIECES{1024, 1013, {1012, 1}},
                                           PIECES{1024, 4096, {1012, 1012, 1012, 1012, 48}},
                                           PIECES{16, 10, {4, 4, 2}}));

TEST_F(ControlPort, WritesInPiecesOfTheCommandLength) {
    // A 100-byte command leaves 80 bytes for data after the 20 bytes of header and address.
    auto port = MakePort(100, 1024);
    for (uint64_t size : {80u, 81u}) {
        // Drops the commands of the previous pass, including its read-back, so that only this
        // write's pieces are compared.
        m_device.commandOut->ClearSent();
        std::vector<uint8_t> data(size);
        // Adding the size gives the two passes different patterns, so bytes left by the first
        // cannot satisfy the second.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + size);
        uint64_t length = size;
        port->WriteData(ZvSim::U3VReg::VENDOR_BLOCK, data.data(), &length);
        EXPECT_EQ(size, length);
        const std::vector<uint32_t> pieces = size == 80 ? std::vector<uint32_t>{80} : std::vector<uint32_t>{80, 1};
        EXPECT_EQ(pieces, SentPieces());
        std::vector<uint8_t> back(size, 0);
        port->ReadData(ZvSim::U3VReg::VENDOR_BLOCK, back.data(), &length);
        EXPECT_EQ(data, back);
    }
}

TEST_F(ControlPort, WriteRetriesADeviceSpecificStatusWithANewRequestId) {
    auto port = MakePort(1024, 1024);
    // Limited to writes, so the fault cannot hit the read-back below.
    m_device.camera->FailAccess(ZvSim::U3VReg::VENDOR_BLOCK, 0xC010, 1, ZvSim::FAULT_ACCESS::Write);
    const uint32_t value = 0x12345678;
    uint64_t length = sizeof(value);
    port->WriteData(ZvSim::U3VReg::VENDOR_BLOCK, &value, &length);
    EXPECT_EQ((std::vector<uint16_t>{0, 1}), SentIds());
    EXPECT_TRUE(m_device.log.Calls().empty());
    uint32_t back = 0;
    port->ReadData(ZvSim::U3VReg::VENDOR_BLOCK, &back, &length);
    EXPECT_EQ(value, back);
}

// A slow camera answers a command after its first wait ran out, and answers the same command
// again when it is sent a second time: the second answer is stale when the next command, a write,
// waits. The write is sent once and the camera runs it once.
TEST_F(ControlPort, ALateAnswerLeavesAStaleAcknowledgeThatTheNextWriteDrops) {
    auto port = MakePort(1024, 1024);
    std::vector<uint8_t> late;
    // The first acknowledge is held back, which forces a resend. After that the filter delivers
    // the held one and the new one together. Both carry id 0, so the read takes the first and the
    // second stays queued for the write to meet.
    m_device.camera->SetAcknowledgeFilter([&late](const std::vector<uint8_t>& ack) {
        if (late.empty()) {
            late = ack;
            return std::vector<std::vector<uint8_t>>{};
        }
        return std::vector<std::vector<uint8_t>>{late, ack};
    });
    uint64_t sbrm = 0;
    uint64_t length = sizeof(sbrm);
    port->ReadData(SBRM_REGISTER, &sbrm, &length);
    EXPECT_EQ(ZvSim::U3VReg::SBRM, sbrm);
    EXPECT_EQ(ControlResyncs(1), m_device.log.Calls());
    // The filter refers to the local variable late, so it must not outlive the test body. Left in
    // place, it would also put the old acknowledge in front of the write's own.
    m_device.camera->SetAcknowledgeFilter(nullptr);
    const uint32_t commandsBefore = m_device.camera->CommandCount();
    const uint32_t value = 0x12345678;
    length = sizeof(value);
    port->WriteData(ZvSim::U3VReg::VENDOR_BLOCK, &value, &length);
    EXPECT_EQ((std::vector<uint16_t>{0, 0, 1}), SentIds());
    EXPECT_EQ(commandsBefore + 1, m_device.camera->CommandCount()) << "the camera ran the write once";
    EXPECT_EQ(ControlResyncs(1), m_device.log.Calls()) << "no resynchronisation for the stale answer";
}

TEST_F(ControlPort, FailedPieceReportsTheBytesDone) {
    auto port = MakePort(1024, 16);
    // An acknowledge length of 16 gives 4-byte pieces at offsets 0, 4 and 8. The fault hits the
    // third, so the 8 bytes of the first two are reported as done.
    m_device.camera->FailAccess(ZvSim::U3VReg::DESCRIPTION_FILE + 8, 0x8003, 1);
    std::vector<uint8_t> data(12, 0);
    uint64_t length = data.size();
    EXPECT_TL_ERROR(port->ReadData(ZvSim::U3VReg::DESCRIPTION_FILE, data.data(), &length), 0x8003, "0x8003");
    EXPECT_EQ(8u, length);
}

TEST_F(ControlPort, RefusesWhatItCannotSend) {
    uint8_t byte = 0;
    uint64_t length = 0;
    auto port = MakePort(1024, 1024);
    EXPECT_TL_ERROR(port->ReadData(0, &byte, &length), GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TL_ERROR(port->WriteData(0, nullptr, &length), GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TL_ERROR(port->ReadData(0, &byte, nullptr), GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TRUE(m_device.commandOut->Sent().empty());
    // 20 bytes hold only the header and address. An acknowledge length of 15 would leave 3 bytes
    // after its header, one fewer than the accepted minimum of 16 gives.
    EXPECT_TL_ERROR(MakePort(20, 1024), GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
    EXPECT_TL_ERROR(MakePort(1024, 15), GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TL_ERROR(U3V::CU3VCtrlPort(m_device.control, nullptr, m_device.commandOut, 300, 1024, 1024, m_requestId),
                    GC_ERR_INVALID_PARAMETER, "Invalid parameter");
}

TEST_F(ControlPort, DeviceSizesAndTimesAreBounded) {
    auto huge = MakePort(0xFFFFFFFF, 0xFFFFFFFF);
    // The 16-bit length field counts the 8 address bytes of a write as well, so a write carries 8
    // bytes fewer than a read.
    EXPECT_EQ(0xFFFFu - 8, huge->GetMaxWritePayload());
    EXPECT_EQ(0xFFFFu, huge->GetMaxReadPayload());
    // A base time of 0 falls back to 300 ms, and the wait is twice the base.
    EXPECT_EQ(600u, U3V::CU3VCtrlPort(m_device.control, m_device.ackIn, m_device.commandOut, 0, 1024, 1024, m_requestId)
                        .GetAckTimeout());
    // Doubling 0x80000000 in 32 bits would wrap to 0. The expected 60000 is twice the 30000 ms
    // bound that the bootstrap cases show.
    EXPECT_EQ(60000u, U3V::CU3VCtrlPort(m_device.control, m_device.ackIn, m_device.commandOut, 0x80000000u, 1024, 1024,
                                        m_requestId)
                          .GetCommandTimeout());
}

TEST_F(ControlPort, PortsOnOneCounterContinueItsNumbering) {
    auto first = MakePort(1024, 1024);
    auto second = MakePort(1024, 1024);
    uint32_t value = 0;
    uint64_t length = sizeof(value);
    first->ReadData(ZvSim::U3VReg::ABRM_MAX_RESPONSE_TIME, &value, &length);
    second->ReadData(ZvSim::U3VReg::ABRM_MAX_RESPONSE_TIME, &value, &length);
    EXPECT_EQ((std::vector<uint16_t>{0, 1}), SentIds());
}

// ---- the acknowledge's waits are bounded overall ----

class AcknowledgeWait : public ControlPort {
protected:
    // Drives the acknowledge without a port, so no retry hides the outcome of a single wait. The
    // 700 ms limit keeps the endless pending case short.
    U3V::CReadMemAck MakeAck() {
        auto resync = std::make_shared<U3V::CResynchronization>(m_device.control, m_device.ackIn, m_device.commandOut);
        U3V::CReadMemAck ack(m_device.ackIn, resync, 1024);
        ack.SetOverallLimit(700);
        return ack;
    }
};

TEST_F(AcknowledgeWait, EndlessPendingAcksEndAtTheOverallLimitInATimeOut) {
    U3V::CReadMemAck ack = MakeAck();
    // The pending acknowledges carry the awaited id 5, so they are honoured and not dropped. Only
    // the overall limit can end the wait, and it reports GC_ERR_TIMEOUT, not GC_ERR_IO.
    m_device.ackIn->ReceiveAlways(ZvTest::Inject(ZvTest::MakePendingAck(5, 0)));
    EXPECT_TL_ERROR(ack.ReceiveAck(200, 5), GC_ERR_TIMEOUT, "The device answered pending for");
    EXPECT_EQ(ControlResyncs(1), m_device.log.Calls());
}

TEST_F(AcknowledgeWait, EndlessStaleAcksDoNotExtendTheWait) {
    U3V::CReadMemAck ack = MakeAck();
    // Raised far above the 200 ms wait, so that the wait itself has to end the call.
    ack.SetOverallLimit(60000);
    // Id 4 is the one before the awaited 5, so each of these is dropped as stale. If a drop
    // restarted the 200 ms, the call would run on towards the overall limit.
    m_device.ackIn->ReceiveAlways(ZvTest::Inject(ZvTest::MakeAck(0, 0x0801, 4, {1, 2, 3, 4})));
    EXPECT_TL_ERROR(ack.ReceiveAck(200, 5), GC_ERR_IO, "No U3V acknowledgment from device within");
    EXPECT_EQ(ControlResyncs(1), m_device.log.Calls());
}

TEST_F(AcknowledgeWait, PendingAckSetsTheNextWait) {
    U3V::CReadMemAck ack = MakeAck();
    // After a pending ack of 100 ms the answer may come up to 350 ms later.
    m_device.ackIn->QueueReceive(ZvTest::Inject(ZvTest::MakePendingAck(5, 100)));
    uint32_t granted = 0;
    m_device.ackIn->QueueReceive([&granted](uint8_t* buffer, uint32_t* length, uint32_t timeout) {
        granted = timeout;
        ZvTest::Inject(ZvTest::MakeAck(0, 0x0801, 5, {9, 9, 9, 9}))(buffer, length, timeout);
    });
    ack.ReceiveAck(200, 5);
    // Time spent between the two receives may be taken off, so a range is checked, not one value.
    // Its lower end lies above the 200 ms given to ReceiveAck, which shows that the pending
    // acknowledge set the wait.
    EXPECT_GT(granted, 300u);
    EXPECT_LE(granted, 350u);
    EXPECT_EQ(4u, ack.GetScdLength());
}

// ---- the device port's set-up on reported, hostile and missing bootstrap values ----

struct BOOTSTRAP_CASE {
    const char* Name;
    // Change edits the values the camera reports, while Fault makes its registers fail; either may
    // be null.
    std::function<void(ZvSim::U3V_BOOTSTRAP&)> Change;
    std::function<void(ZvSim::CU3VSimDevice&)> Fault;
    U3V::U3V_CTRL_LIMITS Limits;
};

void PrintTo(const BOOTSTRAP_CASE& c, std::ostream* out) { *out << c.Name; }

class BootstrapSetup : public ControlPort, public ::testing::WithParamInterface<BOOTSTRAP_CASE> {};

TEST_P(BootstrapSetup, BuildsAWorkingChannelOnBoundedValues) {
    ZvSim::U3V_BOOTSTRAP bootstrap = m_device.camera->Bootstrap();
    if (GetParam().Change) GetParam().Change(bootstrap);
    m_device.camera->SetBootstrap(bootstrap);
    if (GetParam().Fault) GetParam().Fault(*m_device.camera);
    U3V::U3V_CTRL_LIMITS limits{};
    auto port = U3V::CreateU3VCtrlPort(m_device.control, m_device.ackIn, m_device.commandOut, true, true, m_requestId,
                                       limits);
    EXPECT_EQ(GetParam().Limits.MaxCommandTransferLength, limits.MaxCommandTransferLength);
    EXPECT_EQ(GetParam().Limits.MaxAckTransferLength, limits.MaxAckTransferLength);
    EXPECT_EQ(GetParam().Limits.MaxResponseTimeMs, limits.MaxResponseTimeMs);
    // The headers take 12 and 20 bytes, so the "smallest usable" case leaves 4 bytes to read and 1
    // to write.
    EXPECT_EQ(limits.MaxAckTransferLength - 12u, port->GetMaxReadPayload());
    EXPECT_EQ(limits.MaxCommandTransferLength - 20u, port->GetMaxWritePayload());
    EXPECT_EQ(2 * limits.MaxResponseTimeMs, port->GetAckTimeout());
    uint32_t value = 0;
    uint64_t length = sizeof(value);
    // A fault that the set-up did not use up would otherwise fail the read that proves the channel
    // works.
    m_device.camera->ClearFaults();
    port->ReadData(ZvSim::U3VReg::VENDOR_BLOCK, &value, &length);
    EXPECT_EQ(sizeof(value), length);
}

// A command length too small to use is replaced by 1024, not raised to the minimum: 20 becomes
// 1024 while 21 is kept. Times are bounded: 0 gives 300 and the largest value gives 30000. An
// unreadable response time also gives 300. An unreadable SBRM address must still yield the
// reported 512.
INSTANTIATE_TEST_SUITE_P(
    Values, BootstrapSetup,
    ::testing::Values(
        BOOTSTRAP_CASE{"reported", [](ZvSim::U3V_BOOTSTRAP& b) { b.MaxCommandTransferLength = 512; }, nullptr,
                       {512, 1024, REPORTED_RESPONSE_MS}},
        BOOTSTRAP_CASE{"zero and giant",
                       [](ZvSim::U3V_BOOTSTRAP& b) {
                           b.MaxCommandTransferLength = 0;
                           // The expected 65547 is 12 + 65535, the longest acknowledge a 16-bit
                           // length field can describe.
                           b.MaxAcknowledgeTransferLength = 0xFFFFFFFF;
                           b.MaxDeviceResponseTimeMs = 0;
                       },
                       nullptr, {1024, 65547, 300}},
        BOOTSTRAP_CASE{"command length too small and endless time",
                       [](ZvSim::U3V_BOOTSTRAP& b) {
                           b.MaxCommandTransferLength = 20;
                           b.MaxDeviceResponseTimeMs = 0xFFFFFFFF;
                       },
                       nullptr, {1024, 1024, 30000}},
        BOOTSTRAP_CASE{"smallest usable",
                       [](ZvSim::U3V_BOOTSTRAP& b) {
                           b.MaxCommandTransferLength = 21;
                           b.MaxAcknowledgeTransferLength = 16;
                       },
                       nullptr, {21, 16, REPORTED_RESPONSE_MS}},
        BOOTSTRAP_CASE{"SBRM at the top of the address space",
                       [](ZvSim::U3V_BOOTSTRAP& b) { b.SbrmAddress = 0xFFFFFFFFFFFFFFF0ull; }, nullptr,
                       {1024, 1024, REPORTED_RESPONSE_MS}},
        BOOTSTRAP_CASE{"unreadable response time", nullptr,
                       [](ZvSim::CU3VSimDevice& c) { c.FailAccess(ZvSim::U3VReg::ABRM_MAX_RESPONSE_TIME, 0x8003, 1); },
                       {1024, 1024, 300}},
        BOOTSTRAP_CASE{"unreadable SBRM address", [](ZvSim::U3V_BOOTSTRAP& b) { b.MaxCommandTransferLength = 512; },
                       [](ZvSim::CU3VSimDevice& c) { c.FailAccess(SBRM_REGISTER, 0x8003, 1); }, {512, 1024, REPORTED_RESPONSE_MS}}),
    [](const ::testing::TestParamInfo<BOOTSTRAP_CASE>& info) {
        std::string name = info.param.Name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_F(ControlPort, WithoutBootstrapTheDefaultsStayAndNothingIsRead) {
    U3V::U3V_CTRL_LIMITS limits{};
    auto port = U3V::CreateU3VCtrlPort(m_device.control, m_device.ackIn, m_device.commandOut, false, false, m_requestId,
                                       limits);
    // With both flags false the lengths are 512, not the 1024 that replaces an unusable reported
    // command length.
    EXPECT_EQ(512u, limits.MaxCommandTransferLength);
    EXPECT_EQ(512u, limits.MaxAckTransferLength);
    EXPECT_EQ(300u, limits.MaxResponseTimeMs);
    EXPECT_TRUE(m_device.commandOut->Sent().empty());
}

}  // namespace
