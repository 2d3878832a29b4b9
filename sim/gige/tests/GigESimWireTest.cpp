// The simulated GigE camera on loopback, spoken to with plain sockets: register and memory
// answers, hostile datagrams, answer faults, control privilege and heartbeat expiry.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GvcpTestHost.h"
#include "sim/GigESim.h"
#include "sim/SimCameraRegisters.h"

using namespace ZvSim;
using namespace ZvGigETest;

namespace {

GIGE_CAMERA_CONFIG LoopbackCamera(const char* address = "127.0.0.2") {
    GIGE_CAMERA_CONFIG config;
    config.Interface = "lo";
    config.Address = Ip(address);
    config.SubnetMask = 0xFF000000;
    config.GvcpPort = 0;  // free port: test processes may run side by side
    config.Identity.SensorWidth = 64;
    config.Identity.SensorHeight = 64;
    config.Identity.SerialNumber = "GEV0042";
    return config;
}

// gtest builds a new fixture for each test, so control privilege, queued faults and register
// values never carry over from one test to the next. Within one test they do, which makes the
// order of requests matter.
class GigESimWire : public ::testing::Test {
protected:
    std::optional<DATAGRAM> Ask(const BYTES& command, int timeoutMs = 1000) {
        return host.Ask(command, camera.Address(), camera.GvcpPort(), timeoutMs);
    }
    // A good answer is 12 bytes: 8 of header and 4 of value. The expectations do not end the test;
    // a missing or wrongly sized answer yields 0xDEADBEEF, so a caller's own comparison fails as
    // well.
    uint32_t ReadReg(uint32_t address) {
        const auto ack = Ask(ReadRegCmd(++id, {address}));
        EXPECT_TRUE(ack && ack->Bytes.size() == 12 && ack->Status() == 0) << std::hex << address;
        return ack && ack->Bytes.size() == 12 ? Be32(ack->Bytes.data() + 8) : 0xDEADBEEF;
    }
    // The sender is a parameter because the camera ties write access to the host that holds
    // control. No expectation is made here: the caller judges the status, and 0xFFFF stands for no
    // answer at all.
    uint16_t WriteReg(const CHost& from, uint32_t address, uint32_t value) {
        const auto ack = from.Ask(WriteRegCmd(++id, {{address, value}}), camera.Address(), camera.GvcpPort());
        return ack ? ack->Status() : 0xFFFF;
    }

    CGigESimCamera camera{LoopbackCamera()};
    CHost host{Ip("127.0.0.1")};
    // Incremented before each use, so it holds the id of the latest request numbered this way.
    // Some tests send fixed ids instead and leave it untouched.
    uint16_t id = 100;
};

// One request and the answer it must get. Command is a function because the request id is known
// only when the row runs. Size counts the whole datagram with its 8 header bytes, and Check may be
// null when status, code and size say enough.
struct ANSWER_ROW {
    const char* Name;
    std::function<BYTES(uint16_t id)> Command;
    uint16_t Status;
    uint16_t Answer;
    size_t Size;
    std::function<void(const BYTES& ack, CGigESimCamera& camera)> Check;
};

// Reads up to the first zero byte, so the answer must hold one at or after the offset.
std::string Text(const BYTES& ack, size_t offset) {
    return std::string(reinterpret_cast<const char*>(ack.data() + offset));
}

}  // namespace

// All rows talk to the same camera in table order, and writes persist. The row that expects a
// heartbeat of 3000 must therefore stay ahead of the 67 writes that set it to 4000.
TEST_F(GigESimWire, AnswersCommandsAsTheTableSays) {
    // The largest accepted batches: 67 pairs of 8 bytes make a payload of 536, and 135 addresses
    // of 4 bytes make 540. The rows with one entry more expect 0x8002.
    std::vector<std::pair<uint32_t, uint32_t>> heartbeats(67, {GevReg::HEARTBEAT_TIMEOUT, 4000});
    std::vector<uint32_t> many(135, GevReg::VERSION);
    // A READREG answer is 8 bytes plus 4 for each value read before a failure. With four addresses
    // of which the third fails, two values come back: 8 + 2 * 4 = 16 bytes. WRITEREG answers stay
    // at 12 bytes whatever the outcome.
    const ANSWER_ROW rows[] = {
        {"version", [](uint16_t i) { return ReadRegCmd(i, {GevReg::VERSION}); }, 0, 0x81, 12,
         [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(Be32(a.data() + 8), 0x00010002u); }},
        {"device mode, bit of value 1 clear", [](uint16_t i) { return ReadRegCmd(i, {GevReg::DEVICE_MODE}); }, 0,
         0x81, 12, [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(Be32(a.data() + 8) & 1, 0u); }},
        {"bootstrap words", [](uint16_t i) {
             // Five values follow the header in the order asked, at offsets 8, 12, 16, 20 and 24.
             // A CCP of 0 shows that nobody holds control of a fresh camera.
             return ReadRegCmd(i, {GevReg::MESSAGE_CHANNELS, GevReg::STREAM_CHANNELS, GevReg::HEARTBEAT_TIMEOUT,
                                   GevReg::CCP, GevReg::CURRENT_IP});
         }, 0, 0x81, 28, [](const BYTES& a, CGigESimCamera&) {
             EXPECT_EQ(Be32(a.data() + 8), 1u);
             EXPECT_EQ(Be32(a.data() + 12), 1u);
             EXPECT_EQ(Be32(a.data() + 16), 3000u);
             EXPECT_EQ(Be32(a.data() + 20), 0u);
             EXPECT_EQ(Be32(a.data() + 24), Ip("127.0.0.2"));
         }},
        {"135 registers", [&](uint16_t i) { return ReadRegCmd(i, many); }, 0, 0x81, 548, nullptr},
        {"136 registers", [&](uint16_t i) {
             // Works on a copy, since the lambda captures the vector by reference and the list of
             // 135 must keep its length. The request is refused as a whole: 8 bytes, not a single
             // value.
             auto more = many;
             more.push_back(0);
             return ReadRegCmd(i, more);
         }, 0x8002, 0x81, 8, nullptr},
        {"misaligned register", [](uint16_t i) { return ReadRegCmd(i, {0x0A02}); }, 0x8005, 0x81, 8, nullptr},
        {"values before a failure come back", [](uint16_t i) { return ReadRegCmd(i, {0, 4, 0x00300000, 8}); },
         0x8003, 0x81, 16, nullptr},
        {"feature register as it lies", [](uint16_t i) {
             return ReadRegCmd(i, {uint32_t(CSimCamera::FEATURE_BASE + Reg::WIDTH)});
         }, 0, 0x81, 12, [](const BYTES& a, CGigESimCamera& c) {
             // Put together lowest byte first, unlike the bootstrap registers, which Be32 reads
             // highest byte first. Feature registers cross the wire in the byte order they have in
             // the camera's memory.
             EXPECT_EQ(uint32_t(a[8] | a[9] << 8 | a[10] << 16 | a[11] << 24), c.Camera().Width());
         }},
        {"read-only bootstrap", [](uint16_t i) { return WriteRegCmd(i, {{GevReg::VERSION, 1}}); }, 0x8004, 0x83, 12,
         [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(Be16(a.data() + 10), 0u); }},
        {"67 writes", [&](uint16_t i) { return WriteRegCmd(i, heartbeats); }, 0, 0x83, 12,
         [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(Be16(a.data() + 10), 67u); }},
        {"68 writes", [&](uint16_t i) {
             auto more = heartbeats;
             more.push_back(more.back());
             return WriteRegCmd(i, more);
         }, 0x8002, 0x83, 12, nullptr},
        {"heartbeat 0 refused, index at the failure", [](uint16_t i) {
             // The first pair is accepted and the second refused, so the index at offset 10 is 1.
             // The same field reads 67 when all 67 writes succeed and 0 when the very first one
             // fails.
             return WriteRegCmd(i, {{GevReg::SCPD0, 5}, {GevReg::HEARTBEAT_TIMEOUT, 0}});
         }, 0x8002, 0x83, 12, [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(Be16(a.data() + 10), 1u); }},
        {"manufacturer text", [](uint16_t i) { return ReadMemCmd(i, GevReg::MANUFACTURER_NAME, 16); }, 0, 0x85, 28,
         [](const BYTES& a, CGigESimCamera&) {
             // A READMEM answer repeats the address after the header, so the data starts at offset
             // 12 and 16 bytes asked for make 28.
             EXPECT_EQ(Be32(a.data() + 8), GevReg::MANUFACTURER_NAME);
             EXPECT_EQ(Text(a, 12), "Zorvin");
         }},
        {"first URL", [](uint16_t i) { return ReadMemCmd(i, GevReg::FIRST_URL, 64); }, 0, 0x85, 76,
         [](const BYTES& a, CGigESimCamera&) {
             char url[64];
             std::snprintf(url, sizeof(url), "Local:ZvSimCameraGigE.xml;200000;%zX", GigEDescriptionXml().size());
             // The length is bounded by strnlen because the 64 bytes read need not contain a
             // terminating zero.
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data() + 12), strnlen(reinterpret_cast<const char*>(a.data() + 12), 64)), url);
         }},
        {"description, odd length", [](uint16_t i) { return ReadMemCmd(i, GevReg::DESCRIPTION, 5); }, 0, 0x85, 17,
         [](const BYTES& a, CGigESimCamera&) { EXPECT_EQ(std::string(a.begin() + 12, a.end()), "<?xml"); }},
        {"past the description", [](uint16_t i) {
             // Rounding the size down to a multiple of 4 keeps the address aligned, so the refusal
             // is about range and not alignment. For a size of 1001 the read would cover 1000 to
             // 1007 and run past the end.
             return ReadMemCmd(i, uint32_t(GevReg::DESCRIPTION + (GigEDescriptionXml().size() & ~3u)), 8);
         }, 0x8003, 0x85, 12, nullptr},
        {"READMEM of 537 bytes", [](uint16_t i) { return ReadMemCmd(i, 0, 537); }, 0x8002, 0x85, 12, nullptr},
        {"misaligned READMEM", [](uint16_t i) { return ReadMemCmd(i, 0x0A02, 4); }, 0x8005, 0x85, 12, nullptr},
        {"user name shared with the model", [](uint16_t i) {
             // Three zeros pad the five letters to 8 bytes. The answer reports all 8 as written,
             // while the camera model sees the name without the padding.
             return WriteMemCmd(i, GevReg::USER_DEFINED_NAME, {'L', 'i', 'n', 'e', '7', 0, 0, 0});
         }, 0, 0x87, 12, [](const BYTES& a, CGigESimCamera& c) {
             EXPECT_EQ(Be16(a.data() + 10), 8u);
             EXPECT_EQ(c.Camera().UserDefinedName(), "Line7");
         }},
        {"description is read-only", [](uint16_t i) { return WriteMemCmd(i, GevReg::DESCRIPTION, {1, 2, 3, 4}); },
         0x8004, 0x87, 12, nullptr},
        {"unknown command", [](uint16_t i) { return Command(0x0090, i); }, 0x8001, 0x91, 8, nullptr},
    };
    for (const ANSWER_ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        const uint16_t requestId = ++id;
        const auto ack = Ask(row.Command(requestId));
        // A fatal failure leaves the whole test, so a row without an answer also keeps the rows
        // after it from running.
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->Status(), row.Status);
        EXPECT_EQ(ack->Answer(), row.Answer);
        EXPECT_EQ(ack->AckId(), requestId);
        EXPECT_EQ(ack->Bytes.size(), row.Size);
        EXPECT_EQ(ack->From, camera.Address());
        // The checks read at fixed offsets, so they run only once the size is known to be right.
        if (row.Check && ack->Bytes.size() == row.Size) row.Check(ack->Bytes, camera);
    }
}

TEST_F(GigESimWire, DiscoveryAnswersWithTheBootstrapRecord) {
    const auto ack = Ask(Command(0x0002, 7, {}, 0x11));
    ASSERT_TRUE(ack.has_value());
    const BYTES& a = ack->Bytes;
    // 8 header bytes and 248 of payload. The offsets below count from the start of the datagram:
    // the address at 44 is payload byte 36.
    ASSERT_EQ(a.size(), 256u);
    EXPECT_EQ(ack->Answer(), 0x0003);
    EXPECT_EQ(Be16(a.data() + 4), 248u);
    EXPECT_EQ(ack->AckId(), 7u);
    EXPECT_EQ(Be32(a.data() + 44), Ip("127.0.0.2"));
    EXPECT_EQ(Be32(a.data() + 60), 0xFF000000u);
    EXPECT_EQ(a[18] & 0x02, 0x02) << "locally administered MAC";
    // Six pairs of hex digits, five dashes and the terminating zero: 12 + 5 + 1 = 18.
    char mac[18];
    std::snprintf(mac, sizeof(mac), "%02X-%02X-%02X-%02X-%02X-%02X", a[18], a[19], a[20], a[21], a[22], a[23]);
    EXPECT_EQ(mac, camera.MacText());
    EXPECT_EQ(Text(a, 112), "ZvSim");
    EXPECT_EQ(Text(a, 224), "GEV0042");
}

// Whatever arrives, the camera reads nothing beyond the datagram and keeps serving.
TEST_F(GigESimWire, HostileDatagramsAreRefusedOrIgnored) {
    struct HOSTILE {
        const char* Name;
        BYTES Bytes;
        int Status;  // -1: no answer
    };
    BYTES lengthBeyond = ReadRegCmd(1, {0});
    // Byte 5 is the low half of the length field. The header now announces 200 payload bytes where
    // 4 follow.
    lengthBeyond[5] = 200;
    BYTES wrongKey = ReadRegCmd(2, {0});
    wrongKey[0] = 0x43;
    // With a valid key and flags in front, the rest reads as command 0x4343 with a length of
    // 17219, though only 1892 bytes follow. The expected 0x8002, not the 0x8001 of an unknown
    // command, shows that the length is judged first.
    BYTES garbage(1900, 0x43);
    garbage[0] = 0x42;
    garbage[1] = 0x01;
    const HOSTILE rows[] = {
        {"empty", {}, -1},
        {"one byte", {0x42}, -1},
        {"seven bytes", {0x42, 1, 0, 0x80, 0, 4, 0}, -1},
        {"wrong key", wrongKey, -1},
        {"length beyond the datagram", lengthBeyond, 0x8002},
        {"READREG of 3 bytes", Command(0x0080, 3, {0, 0, 0}), 0x8002},
        {"READREG without address", Command(0x0080, 4), 0x8002},
        {"READMEM without count", Command(0x0084, 5, {0, 0, 0, 0}), 0x8002},
        {"WRITEMEM without data", Command(0x0086, 6, {0, 0, 0, 0}), 0x8002},
        {"WRITEREG of 12 bytes", Command(0x0082, 7, BYTES(12, 0)), 0x8002},
        {"PACKETRESEND too short", Command(0x0040, 8, {0, 0, 0, 1}), -1},
        {"FORCEIP too short", Command(0x0004, 9, BYTES(10, 0)), -1},
        {"FORCEIP_EX too short", Command(0x9000, 10, BYTES(20, 0)), -1},
        {"oversized garbage", garbage, 0x8002},
        {"bigger than any command", BYTES(60000, 0x42), -1},
    };
    for (const HOSTILE& row : rows) {
        SCOPED_TRACE(row.Name);
        // A silent row always uses up its whole wait, hence the shorter one.
        const auto ack = Ask(row.Bytes, row.Status < 0 ? 150 : 1000);
        if (row.Status < 0) {
            EXPECT_FALSE(ack.has_value());
        } else {
            ASSERT_TRUE(ack.has_value());
            EXPECT_EQ(ack->Status(), row.Status);
        }
        // Shows that the camera still serves, and catches a belated reply to a silent row: Ask
        // would take that for the answer, and its size or status would not fit.
        EXPECT_EQ(ReadReg(GevReg::VERSION), 0x00010002u);
    }
}

TEST_F(GigESimWire, AnswerFaultsApplyToTheNextAnswersInOrder) {
    struct FAULT_ROW {
        const char* Name;
        ANSWER_FAULT Fault;
        uint32_t Value;
        // Takes the optional itself because a dropped answer is a valid outcome. An ASSERT inside
        // such a lambda leaves only the lambda, so the remaining rows still run.
        std::function<void(const std::optional<DATAGRAM>& ack, uint16_t id)> Check;
    };
    const FAULT_ROW rows[] = {
        {"drop", ANSWER_FAULT::Drop, 0, [](const auto& ack, uint16_t) { EXPECT_FALSE(ack); }},
        {"foreign id", ANSWER_FAULT::ForeignId, 0,
         [](const auto& ack, uint16_t i) { ASSERT_TRUE(ack); EXPECT_EQ(ack->AckId(), uint16_t(i + 1)); }},
        {"wrong code", ANSWER_FAULT::WrongCode, 0,
         [](const auto& ack, uint16_t) { ASSERT_TRUE(ack); EXPECT_EQ(ack->Answer(), 0x83); }},
        {"short", ANSWER_FAULT::Short, 5,
         [](const auto& ack, uint16_t) { ASSERT_TRUE(ack); EXPECT_EQ(ack->Bytes.size(), 5u); }},
        {"oversized", ANSWER_FAULT::Oversized, 600, [](const auto& ack, uint16_t) {
             ASSERT_TRUE(ack);
             EXPECT_EQ(ack->Bytes.size(), 600u);
             // The oversized answer begins with the regular one: the version is still at offset 8
             // and the surplus follows it.
             EXPECT_EQ(Be32(ack->Bytes.data() + 8), 0x00010002u);
         }},
    };
    for (const FAULT_ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        // The fault is queued for one answer. The request below uses it up, and the plain read
        // after that must come back untouched.
        camera.FaultAnswers(row.Fault, 1, row.Value);
        const uint16_t requestId = ++id;
        row.Check(Ask(ReadRegCmd(requestId, {GevReg::VERSION}), 300), requestId);
        EXPECT_EQ(ReadReg(GevReg::VERSION), 0x00010002u) << "only one answer is touched";
    }
}

// A delayed answer comes after a later command's own answer: the late acknowledge of a first
// try reaches the host while it waits for the second.
TEST_F(GigESimWire, DelayedAnswerArrivesLate) {
    // Faults are consumed in the order queued: the first try's answer is held for 400 ms, the
    // second try's is dropped. Both tries carry id 500, so only the drop makes it certain that the
    // one answer received belongs to the first.
    camera.FaultAnswers(ANSWER_FAULT::Delay, 1, 400);
    camera.FaultAnswers(ANSWER_FAULT::Drop, 1);
    host.Send(ReadRegCmd(500, {GevReg::VERSION}), camera.Address(), camera.GvcpPort());
    EXPECT_FALSE(host.Receive(200)) << "not before its time";
    host.Send(ReadRegCmd(500, {GevReg::VERSION}), camera.Address(), camera.GvcpPort());
    const auto late = host.Receive(2000);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->AckId(), 500u);
    EXPECT_FALSE(host.Receive(200)) << "the second try's answer was dropped";
}

TEST_F(GigESimWire, SilenceAndInjectedStatus) {
    camera.SetSilent(true);
    EXPECT_FALSE(Ask(Command(0x0002, 1, {}, 0x11), 200));
    EXPECT_FALSE(Ask(ReadRegCmd(2, {0}), 200));
    camera.SetSilent(false);
    // Only one access fails; the read after it must deliver the usual 3000 again.
    camera.FailAddress(GevReg::HEARTBEAT_TIMEOUT, 0x8006, 1);
    const auto denied = Ask(ReadRegCmd(3, {GevReg::HEARTBEAT_TIMEOUT}));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->Status(), 0x8006);
    EXPECT_EQ(ReadReg(GevReg::HEARTBEAT_TIMEOUT), 3000u);
    // ReadReg sent the last request and numbered it from the counter. The fixed ids 1 to 3 came
    // before it.
    EXPECT_EQ(camera.LastRequestId(), id);
}

TEST_F(GigESimWire, ControlPrivilegeDecidesWhoWritesAndReads) {
    // Shares the fixture host's address and differs only in its port, so the camera must tell
    // controllers apart by both.
    CHost other(Ip("127.0.0.1"));
    struct STEP {
        const char* Name;
        // A pointer, since CHost cannot be copied.
        const CHost* From;
        bool Write;
        uint32_t Address;
        uint32_t Value;
        uint16_t Status;
    };
    // Each step builds on the privilege the steps before it left behind, so they cannot be
    // reordered or run alone. CCP takes 2 for control, 1 for exclusive access and 0 to give it
    // back.
    const STEP steps[] = {
        {"first writer takes control", &host, true, GevReg::CCP, 2, 0},
        {"controller writes", &host, true, GevReg::SCPD0, 10, 0},
        {"other host may not write", &other, true, GevReg::SCPD0, 20, 0x8006},
        {"nor take control", &other, true, GevReg::CCP, 2, 0x8006},
        {"but may read", &other, false, GevReg::CCP, 0, 0},
        {"exclusive access", &host, true, GevReg::CCP, 1, 0},
        {"other host may not read", &other, false, GevReg::SCPD0, 0, 0x8006},
        {"controller gives control back", &host, true, GevReg::CCP, 0, 0},
        {"other host takes it", &other, true, GevReg::CCP, 2, 0},
        {"first host is now the other", &host, true, GevReg::SCPD0, 30, 0x8006},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.Name);
        const BYTES command = step.Write ? WriteRegCmd(++id, {{step.Address, step.Value}}) : ReadRegCmd(++id, {step.Address});
        const auto ack = step.From->Ask(command, camera.Address(), camera.GvcpPort());
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->Status(), step.Status);
    }
    EXPECT_EQ(camera.ControlPrivilege(), 2u);
    camera.ResetControl();
    EXPECT_EQ(camera.ControlPrivilege(), 0u);
    EXPECT_EQ(WriteReg(host, GevReg::SCPD0, 40), 0);
    // Hands exclusive access to an address no test socket uses, so even reading CCP is denied to
    // the fixture's host.
    camera.GiveControl(Ip("127.0.0.9"), 4000, 1);
    const auto denied = Ask(ReadRegCmd(++id, {GevReg::CCP}));
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->Status(), 0x8006);
}

TEST_F(GigESimWire, HeartbeatExpiryClosesControlStreamAndMessages) {
    ASSERT_EQ(WriteReg(host, GevReg::CCP, 2), 0);
    // A busy machine may hold the test's thread up for a few hundred milliseconds between two
    // reads; the time-out leaves room for that.
    ASSERT_EQ(WriteReg(host, GevReg::HEARTBEAT_TIMEOUT, 1000), 0);
    // Any nonzero values would do: the zeros read at the end then prove that the expiry cleared
    // both ports.
    ASSERT_EQ(WriteReg(host, GevReg::SCP0, 50000), 0);
    ASSERT_EQ(WriteReg(host, GevReg::MCP, 50001), 0);
    // Commands of the controller keep it alive, for one and a half times the time-out.
    for (int i = 0; i < 30; ++i) {
        // 30 rounds of at least 50 ms make 1500 ms, past the 1000 ms time-out, so only the reads
        // can have kept control alive.
        ReadReg(GevReg::CCP);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(camera.HeartbeatExpiries(), 0u);
    EXPECT_EQ(camera.ControlPrivilege(), 2u);
    // Another host's reads do not.
    CHost other(Ip("127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] {
        // The answer is thrown away. These reads keep traffic flowing to the camera, so the expiry
        // has to come from the controller's silence and not from a quiet line.
        other.Ask(ReadRegCmd(++id, {GevReg::CCP}), camera.Address(), camera.GvcpPort(), 100);
        return camera.HeartbeatExpiries() == 1;
    }));
    const auto ack = other.Ask(ReadRegCmd(++id, {GevReg::CCP, GevReg::SCP0, GevReg::MCP}), camera.Address(),
                               camera.GvcpPort());
    ASSERT_TRUE(ack && ack->Bytes.size() == 20);
    EXPECT_EQ(Be32(ack->Bytes.data() + 8), 0u);
    EXPECT_EQ(Be32(ack->Bytes.data() + 12), 0u);
    EXPECT_EQ(Be32(ack->Bytes.data() + 16), 0u);
    EXPECT_FALSE(camera.Camera().IsAcquiring());
    EXPECT_EQ(WriteReg(other, GevReg::CCP, 2), 0) << "control is free again";
}
