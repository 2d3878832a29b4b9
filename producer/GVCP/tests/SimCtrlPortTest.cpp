// The control port against the in-process simulated camera on a loopback address of this
// process, with the camera's own faults.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>

#include "GVCPCtrlPort.h"
#include "GvcpProtocol.h"
#include "GvcpTestSupport.h"
#include "LoopbackPeer.h"
#include "sim/GigESim.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

constexpr uint32_t kOtherHost = 0x7F000063;  // 127.0.0.99, a controller that is not this port

// Each test starts with a new camera from SetUp but has no port until it calls MakePort, so that
// retries and time-out can differ per test and per table row.
class SimCtrlPort : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::GIGE_CAMERA_CONFIG config;
        config.Interface = "lo";
        config.Address = LoopbackAddress(20);
        config.SubnetMask = 0xFF000000;
        camera.reset(new ZvSim::CGigESimCamera(config));
    }
    void MakePort(uint32_t retries, uint32_t timeoutMs) {
        // The new port is constructed before reset destroys the previous one, so for a moment both
        // exist.
        port.reset(new CGVCPCtrlPort(HOST_LOOPBACK, camera->Address()));
        port->SetRetryCount(retries);
        port->SetTimeout(timeoutMs);
    }

    // Declared before the port and therefore destroyed after it: the port never outlives the
    // camera it talks to.
    std::unique_ptr<ZvSim::CGigESimCamera> camera;
    std::unique_ptr<CGVCPCtrlPort> port;
};

// The count goes in as the number of registers asked for and comes back as the number completed: 1
// on success, 0 when the call throws. The value read is dropped.
void ReadCcp(CGVCPCtrlPort& port, size_t& count) {
    const uint64_t address = REG_CCP;
    uint32_t value = 0;
    count = 1;
    port.ReadRegList(&address, &value, &count);
}

void WriteCcp(CGVCPCtrlPort& port, size_t& count) {
    const uint64_t address = REG_CCP;
    // Register values are passed in network byte order: on a little-endian host htonl(2) is
    // 0x02000000, which lies in memory as 00 00 00 02.
    const uint32_t value = htonl(2);
    count = 1;
    port.WriteRegList(&address, &value, &count);
}

TEST_F(SimCtrlPort, Transactions) {
    struct ROW {
        const char* name;
        uint32_t retries;
        uint32_t timeoutMs;
        std::function<void(ZvSim::CGigESimCamera&)> fault;
        std::function<void(CGVCPCtrlPort&, size_t&)> call;
        int32_t code;
        const char* message;
        uint32_t commands;
        size_t count;
    };
    // The retry number is the total of tries, not the extra ones: 6 against a silent camera gives
    // 6 commands. Silence and a foreign id lead to another try, while a refusal, a status or a
    // malformed answer ends the call after one command, though 6 tries are allowed. The limit of
    // 12 bytes is the 8-byte acknowledge header plus one 4-byte register.
    const ROW rows[] = {
        {"silent camera", 6, 20, [](ZvSim::CGigESimCamera& c) { c.SetSilent(true); }, ReadCcp, -1011, " Timeout !", 6,
         0},
        // Half a try on either side: a busy host that wakes the port late still finds try 1 over and
        // try 2 not.
        {"slow camera: the late answer of try 1 completes try 2", 3, 1000,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::Delay, 1, 1500); }, ReadCcp, 0, "", 2, 1},
        {"a foreign id uses up a try", 2, 100,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::ForeignId, 1); }, ReadCcp, 0, "", 2, 1},
        {"another host holds control", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.GiveControl(kOtherHost, 40000, 2); }, WriteCcp, -1005,
         "The access to the requested device is denied.", 1, 0},
        {"a status for the address", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.FailAddress(ZvSim::GevReg::USER_DEFINED_NAME, 0x8003); },
         [](CGVCPCtrlPort& port, size_t& count) {
             const uint64_t address = ZvSim::GevReg::USER_DEFINED_NAME;
             const uint32_t value = 0x41424300;
             count = 1;
             port.WriteRegList(&address, &value, &count);
         },
         0x8003, "Device return 0x8003", 1, 0},
        {"wrong answer code", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::WrongCode, 1); }, ReadCcp, -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"short acknowledge", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::Short, 1, 10); }, WriteCcp, -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"oversized acknowledge", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::Oversized, 1, 40); }, ReadCcp, -1010,
         "Receive an acknowledge longer than asked: 40 bytes for at most 12.", 1, 0},
        {"acknowledge longer than the packet buffer", 6, 500,
         [](ZvSim::CGigESimCamera& c) { c.FaultAnswers(ZvSim::ANSWER_FAULT::Oversized, 1, 600); }, ReadCcp, -1010,
         "Receive an acknowledge longer than asked: 600 bytes for at most 12.", 1, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one camera, so the faults, silence and control left by the previous row
        // have to go before this row sets its own.
        camera->ClearFaults();
        camera->SetSilent(false);
        camera->ResetControl();
        MakePort(row.retries, row.timeoutMs);
        row.fault(*camera);
        // The camera's counter runs on across rows, hence the difference. It is taken after the
        // port is built, so only commands of the call under test count.
        const uint32_t before = camera->CommandCount();
        // No row expects 99, so a call that left the count alone would show up.
        size_t count = 99;
        const OUTCOME outcome = Outcome([&] { row.call(*port, count); });
        EXPECT_EQ(outcome.code, row.code);
        if (row.code != 0) {
            EXPECT_TRUE(HasMessage(outcome, row.message)) << outcome.what;
        }
        EXPECT_EQ(camera->CommandCount() - before, row.commands);
        EXPECT_EQ(count, row.count);
    }
}

// 1300 bytes in pieces of at most 512 make three commands: 512 + 512 + 276.
TEST_F(SimCtrlPort, DescriptionInPiecesOf512) {
    MakePort(6, 500);
    const std::string description = ZvSim::GigEDescriptionXml();
    ASSERT_GE(description.size(), 1300u);
    std::vector<uint32_t> buffer(1300 / 4 + 1);
    size_t length = 1300;
    const uint32_t before = camera->CommandCount();
    port->ReadMem(ZvSim::GevReg::DESCRIPTION, buffer.data(), &length);
    EXPECT_EQ(length, 1300u);
    EXPECT_EQ(camera->CommandCount() - before, 3u);
    // A plain byte comparison: memory reads must hand over the bytes in wire order, without
    // swapping them as 32-bit words.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 1300), description.substr(0, 1300));
}

TEST_F(SimCtrlPort, AccessStatusAndPrivilege) {
    MakePort(2, 200);
    EXPECT_EQ(port->GetAccessStatus(), 1);
    // The last argument is the privilege the other host holds: 2 still lets this port read the
    // register, 1 does not.
    camera->GiveControl(kOtherHost, 40000, 2);
    EXPECT_EQ(port->GetAccessStatus(), 2);
    camera->GiveControl(kOtherHost, 40000, 1);
    EXPECT_EQ(port->GetAccessStatus(), 3);  // exclusive access refuses reads of other hosts
    // Control has to be free again first; with the other host still holding it, SetPrivilege would
    // be denied.
    camera->ResetControl();
    port->SetPrivilege(2);
    EXPECT_EQ(camera->ControlPrivilege(), 2u);
    port->SetPrivilege(0);
    EXPECT_EQ(camera->ControlPrivilege(), 0u);
    camera->SetSilent(true);
    // A silent camera is an ordinary result for GetAccessStatus, which answers 0, whereas
    // SetPrivilege throws the time-out under its own message.
    EXPECT_EQ(port->GetAccessStatus(), 0);
    const OUTCOME timeout = Outcome([&] { port->SetPrivilege(2); });
    EXPECT_EQ(timeout.code, -1011);
    EXPECT_TRUE(HasMessage(timeout, "When write CCP register,timeout.")) << timeout.what;
}

}  // namespace
