// The control port against a scripted device on loopback: every byte it sends is read here and
// every answer, hostile ones included, is made here.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "GVCPCtrlPort.h"
#include "GvcpError.h"
#include "GvcpProtocol.h"
#include "GvcpTestSupport.h"
#include "LoopbackPeer.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

// Register contents as they travel, four bytes each with the highest first: Values({1, 2}) gives
// 00 00 00 01 00 00 00 02.
std::vector<uint8_t> Values(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        const std::vector<uint8_t> word = BE32(value);
        bytes.insert(bytes.end(), word.begin(), word.end());
    }
    return bytes;
}

// Each data byte is the low byte of its own address, so the piece at 0x208 starts with 08. A piece
// that ends up at the wrong place in the caller's buffer is noticed by the check in ReadMem.
std::vector<uint8_t> MemAck(uint16_t id, uint32_t address, size_t bytes, uint16_t status = 0) {
    std::vector<uint8_t> payload = BE32(address);
    for (size_t i = 0; i < bytes; ++i) payload.push_back(static_cast<uint8_t>(address + i));
    return Ack(status, READMEM_ACK, id, payload);
}

// Two zero bytes and then the index, high byte first: 512 becomes 00 00 02 00. In a memory write
// acknowledge the same field carries the number of bytes written.
std::vector<uint8_t> IndexAck(uint16_t answer, uint16_t id, uint16_t index, uint16_t status = 0) {
    return Ack(status, answer, id, {0, 0, uint8_t(index >> 8), uint8_t(index)});
}

// Time-outs of a port whose device stays silent, and of one whose device answers: an answer that
// comes is never waited out, however busy the machine.
constexpr uint32_t kSilenceMs = 20;
constexpr uint32_t kAnswerMs = 5000;

// A command has an 8-byte header, so its first address starts at byte 8. The count of a memory
// read is in the last two bytes of the word that follows, at byte 14.
uint32_t MemAddress(const DATAGRAM& command) { return ReadBE32(command.bytes.data() + 8); }
uint16_t MemCount(const DATAGRAM& command) { return ReadBE16(command.bytes.data() + 14); }

// Plays the device for one control port. Run starts the port's call on a second thread while the
// script receives commands and answers them on the test's thread. Each command seen is kept in
// `commands`, so a test can check how many were sent and what they held.
class CtrlPortScript : public ::testing::Test {
public:
    CtrlPortScript() : device(LoopbackAddress(1), GVCP_PORT) {}

    void MakePort(uint32_t retries, uint32_t timeoutMs) {
        // A new port each time, so that no row inherits settings or a pending transaction from the
        // row before.
        port.reset(new CGVCPCtrlPort(HOST_LOOPBACK, device.Address(), [] { return 0x1000u; }));
        // The number counts all tries, the first included: 6 leads to six sends, 1 to a single one
        // and 0 to none.
        port->SetRetryCount(retries);
        port->SetTimeout(timeoutMs);
    }
    // The call runs on its own thread while the script plays the device here.
    OUTCOME Run(const std::function<void()>& call, const std::function<void()>& script) {
        // The lambda uses `call` by reference, which holds because get() below waits for the
        // thread before Run returns.
        std::future<OUTCOME> result = std::async(std::launch::async, [&] { return Outcome(call); });
        script();
        const OUTCOME outcome = result.get();
        // The call has ended, so what is still queued is all that the script did not take. Without
        // this a script that only stays silent would leave `commands` empty and the number of
        // sends could not be checked.
        DATAGRAM late;
        while (device.Receive(late, 0)) commands.push_back(late);
        return outcome;
    }
    // Takes the next command and records it. The long wait only matters when the port fails to
    // send.
    DATAGRAM Next() {
        DATAGRAM command;
        EXPECT_TRUE(device.Receive(command, 5000)) << "no command";
        commands.push_back(command);
        return command;
    }

    CLoopbackPeer device;
    std::unique_ptr<CGVCPCtrlPort> port;
    std::vector<DATAGRAM> commands;
};

// One transaction test: what the port is asked, how the device behaves, and what must come out. A
// code of 0 means success, and the message is then not compared. `sends` counts the commands that
// reached the device, and `count` is the value left in the in-out argument of the call.
struct ROW {
    const char* name;
    uint32_t retries;
    uint32_t timeoutMs;
    // Runs the operation; writes its count or length output.
    std::function<void(CGVCPCtrlPort&, size_t&)> call;
    std::function<void(CtrlPortScript&)> script;
    int32_t code;
    const char* message;
    size_t sends;
    size_t count;
};

const uint64_t kCcp = REG_CCP;

// The count goes in as the number of registers asked for and comes out as the number completed. It
// is 1 before the call, so the 0 expected after a failure must come from the port.
void ReadCcp(CGVCPCtrlPort& port, size_t& count) {
    uint32_t value = 0;
    count = 1;
    port.ReadRegList(&kCcp, &value, &count);
}

void WriteCcp(CGVCPCtrlPort& port, size_t& count) {
    // Register values are handed to the port in network byte order, hence the htonl.
    const uint32_t value = htonl(2);
    count = 1;
    port.WriteRegList(&kCcp, &value, &count);
}

std::function<void(CGVCPCtrlPort&, size_t&)> ReadMem(uint64_t address, size_t length) {
    return [address, length](CGVCPCtrlPort& port, size_t& count) {
        // Whole words, rounded up, and one to spare: 1300 bytes need 325 words and get 326.
        std::vector<uint32_t> buffer((length + 3) / 4 + 1);
        count = length;
        port.ReadMem(address, buffer.data(), &count);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        // Compares every byte reported as read with the pattern of MemAck. A read that throws
        // never gets here.
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(address + i)) << i;
    };
}

std::function<void(CGVCPCtrlPort&, size_t&)> WriteMem(uint64_t address, size_t length) {
    return [address, length](CGVCPCtrlPort& port, size_t& count) {
        // The contents do not matter; the rows that write memory check lengths and acknowledges
        // only.
        std::vector<uint32_t> buffer((length + 3) / 4, 0x11223344);
        count = length;
        port.WriteMem(address, buffer.data(), &count);
    };
}

// The script of a device that answers one command.
template <typename Answer>
std::function<void(CtrlPortScript&)> AnswerOnce(Answer answer) {
    // The answer is made from the command it belongs to, because it must carry that command's
    // request id to be accepted.
    return [answer](CtrlPortScript& test) {
        const DATAGRAM command = test.Next();
        test.device.Reply(command, answer(command));
    };
}

// A sender other than the device's GVCP port answers first with a refusal (padded to the given
// length), then the device answers.
std::function<void(CtrlPortScript&)> ForgedThenTrue(uint32_t strangerAddress, size_t padTo) {
    return [strangerAddress, padTo](CtrlPortScript& test) {
        const DATAGRAM command = test.Next();
        // Port 0 lets the system pick one, so even on the device's own address the stranger
        // differs from it by port.
        CLoopbackPeer stranger(strangerAddress, 0);
        // The id is the right one, so only the sender tells this answer from the real one. A port
        // that took it would fail with -1005 instead of succeeding.
        std::vector<uint8_t> forged = Ack(0x8006, READREG_ACK, RequestId(command), Values({1}));
        // The padding turns the 12-byte refusal into one of 600 bytes, longer than the packet
        // buffer.
        if (forged.size() < padTo) forged.resize(padTo);
        // Sent ahead of the device's answer, so that the port has to skip it and go on waiting
        // within the same try.
        stranger.Reply(command, forged);
        test.device.Reply(command, Ack(0, READREG_ACK, RequestId(command), Values({0})));
    };
}

// The limits in the messages are the 8-byte header plus the payload asked for. One register allows
// 8 + 4 = 12 bytes, and two values make 16. A memory read of 16 bytes allows 8 + 4 + 16 = 28,
// because the address comes back too, and 20 data bytes make 32. For 512 bytes the limit is 524.
const std::vector<ROW>& Rows() {
    static const std::vector<ROW> rows = {
        {"silent device: every try, one id", 6, 10, ReadCcp, [](CtrlPortScript&) {}, -1011, " Timeout !", 6, 0},
        {"late acknowledge of try 1 completes try 2", 3, 300, ReadCcp,
         [](CtrlPortScript& test) {
             const DATAGRAM first = test.Next();
             // Waits until the second try is on its way. The answer below is built from the first
             // command, and it completes the second try because both carry the same id.
             test.Next();
             test.device.Reply(first, Ack(0, READREG_ACK, RequestId(first), Values({0})));
         },
         0, "", 2, 1},
        {"foreign ids use up a try, the next try completes", 2, 150, ReadCcp,
         [](CtrlPortScript& test) {
             const DATAGRAM first = test.Next();
             DATAGRAM second;
             // Answers with a wrong id keep coming until the second try arrives. Were the time-out
             // started again by each of them, the first try would never end.
             while (!test.device.Receive(second, 20))
                 test.device.Reply(first, Ack(0, READREG_ACK, uint16_t(RequestId(first) + 1), Values({5})));
             // This command did not come through Next, so it is recorded by hand; otherwise only
             // one send would be counted.
             test.commands.push_back(second);
             test.device.Reply(second, Ack(0, READREG_ACK, RequestId(second), Values({0})));
         },
         0, "", 2, 1},
        {"access denied: no second try", 6, 500, ReadCcp,
         AnswerOnce([](const DATAGRAM& c) { return Ack(0x8006, READREG_ACK, RequestId(c), Values({0})); }), -1005,
         "The access to the requested device is denied.", 1, 0},
        {"device status becomes the code", 6, 500, WriteCcp,
         AnswerOnce([](const DATAGRAM& c) { return IndexAck(WRITEREG_ACK, RequestId(c), 0, 0x8003); }), 0x8003,
         "Device return 0x8003", 1, 0},
        {"wrong answer code", 6, 500, ReadCcp,
         AnswerOnce([](const DATAGRAM& c) { return Ack(0, WRITEREG_ACK, RequestId(c), Values({0})); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"index acknowledge without its index", 6, 500, WriteCcp,
         AnswerOnce([](const DATAGRAM& c) { return Ack(0, WRITEREG_ACK, RequestId(c)); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"acknowledge shorter than its header", 6, 500, ReadCcp,
         AnswerOnce([](const DATAGRAM& c) {
             std::vector<uint8_t> bytes = Ack(0, READREG_ACK, RequestId(c));
             // Two bytes fewer than the header has, so not even the header can be read in full.
             bytes.resize(6);
             return bytes;
         }),
         -1010, "Receive invalid acknowledge header.", 1, 0},
        {"register acknowledge longer than asked", 6, 500, ReadCcp,
         AnswerOnce([](const DATAGRAM& c) { return Ack(0, READREG_ACK, RequestId(c), Values({1, 2})); }), -1010,
         "Receive an acknowledge longer than asked: 16 bytes for at most 12.", 1, 0},
        {"an acknowledge from another address is skipped", 1, 2000, ReadCcp, ForgedThenTrue(LoopbackAddress(2), 0),
         0, "", 1, 1},
        {"an acknowledge from the device's address but another port is skipped", 1, 2000, ReadCcp,
         ForgedThenTrue(LoopbackAddress(1), 0), 0, "", 1, 1},
        {"a datagram longer than any acknowledge from another port is skipped", 1, 2000, ReadCcp,
         ForgedThenTrue(LoopbackAddress(1), 600), 0, "", 1, 1},
        {"memory in pieces of 512", 6, 500, ReadMem(0x10000, 1300),
         [](CtrlPortScript& test) {
             // 1300 bytes are asked for as 512 + 512 + 276, each piece starting where the one
             // before it ended.
             for (uint32_t offset : {0u, 512u, 1024u}) {
                 const DATAGRAM command = test.Next();
                 EXPECT_EQ(MemAddress(command), 0x10000 + offset);
                 EXPECT_EQ(MemCount(command), offset < 1024 ? 512 : 276);
                 test.device.Reply(command, MemAck(RequestId(command), MemAddress(command), MemCount(command)));
             }
         },
         0, "", 3, 1300},
        {"a short piece goes on from where it ended", 6, 500, ReadMem(0x200, 16),
         [](CtrlPortScript& test) {
             const DATAGRAM first = test.Next();
             // Only 8 of the 16 bytes are delivered. The port has to ask for the other 8 at 0x200
             // + 8 = 0x208 and not repeat the whole piece.
             test.device.Reply(first, MemAck(RequestId(first), 0x200, 8));
             const DATAGRAM second = test.Next();
             EXPECT_EQ(MemAddress(second), 0x208u);
             EXPECT_EQ(MemCount(second), 8);
             test.device.Reply(second, MemAck(RequestId(second), 0x208, 8));
         },
         0, "", 2, 16},
        {"an empty memory acknowledge ends the transfer", 6, 500, ReadMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return MemAck(RequestId(c), 0x200, 0); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"a memory acknowledge longer than asked", 6, 500, ReadMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return MemAck(RequestId(c), 0x200, 20); }), -1010,
         "Receive an acknowledge longer than asked: 32 bytes for at most 28.", 1, 0},
        {"a memory acknowledge longer than the packet buffer", 6, 500, ReadMem(0x200, 512),
         AnswerOnce([](const DATAGRAM& c) { return MemAck(RequestId(c), 0x200, 600); }), -1010,
         "Receive an acknowledge longer than asked: 612 bytes for at most 524.", 1, 0},
        {"a memory acknowledge shorter than its address", 6, 500, ReadMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return Ack(0, READMEM_ACK, RequestId(c), {0, 0}); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"a refused memory read keeps its status", 6, 500, ReadMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return MemAck(RequestId(c), 0x200, 0, 0x8002); }), 0x8002,
         "Device return 0x8002", 1, 0},
        {"a write acknowledge reporting more than asked", 6, 500, WriteMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return IndexAck(WRITEMEM_ACK, RequestId(c), 32); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"a write acknowledge of no byte", 6, 500, WriteMem(0x200, 16),
         AnswerOnce([](const DATAGRAM& c) { return IndexAck(WRITEMEM_ACK, RequestId(c), 0); }), -1010,
         "Receive invalid acknowledge header.", 1, 0},
        {"memory write in pieces", 6, 500, WriteMem(0x400, 600),
         [](CtrlPortScript& test) {
             // 600 bytes go out as 512 + 88.
             for (uint16_t piece : {512, 88}) {
                 const DATAGRAM command = test.Next();
                 // Header and address take 8 + 4 = 12 bytes, and the data follows them.
                 EXPECT_EQ(command.bytes.size(), 12u + piece);
                 test.device.Reply(command, IndexAck(WRITEMEM_ACK, RequestId(command), piece));
             }
         },
         0, "", 2, 600},
        {"misaligned register", 6, 500,
         [](CGVCPCtrlPort& port, size_t& count) {
             // Divided by 4 this leaves 2. The row expects no send, so the check has to come
             // before any traffic.
             const uint64_t address = 0x0A02;
             uint32_t value = 0;
             count = 1;
             port.ReadRegList(&address, &value, &count);
         },
         [](CtrlPortScript&) {}, -1015, "ui64Addr = 0xA02,is not multiple of 4.", 0, 0},
        {"misaligned memory", 6, 500, ReadMem(0x0A02, 8), [](CtrlPortScript&) {}, -1015,
         "ui64Addr = 0xA02,is not multiple of 4.", 0, 0},
        {"too many registers to read", 6, 500,
         [](CGVCPCtrlPort& port, size_t& count) {
             // One more than the 135 that the message allows, so this is the smallest count that
             // is refused.
             std::vector<uint64_t> addresses(136, 0);
             std::vector<uint32_t> values(136);
             count = 136;
             port.ReadRegList(addresses.data(), values.data(), &count);
         },
         [](CtrlPortScript&) {}, -1009, "Read too many Registers,Max Num is 135!", 0, 0},
        {"too many registers to write", 6, 500,
         [](CGVCPCtrlPort& port, size_t& count) {
             // The smallest refused count for writing. It is lower than for reading because each
             // register sends its address and its value.
             std::vector<uint64_t> addresses(68, 0);
             std::vector<uint32_t> values(68);
             count = 68;
             port.WriteRegList(addresses.data(), values.data(), &count);
         },
         [](CtrlPortScript&) {}, -1009, "Write too many Registers,Max Num is 67!", 0, 0},
        {"retry count 0 sends nothing", 0, 500, ReadCcp, [](CtrlPortScript&) {}, -1011, " Timeout !", 0, 0},
        {"time-out 0 sends every try", 3, 0, ReadCcp, [](CtrlPortScript&) {}, -1011, " Timeout !", 3, 0},
    };
    return rows;
}

// Runs each row with a port of its own against the same device and compares error, number of sends
// and count.
TEST_F(CtrlPortScript, Transactions) {
    for (const ROW& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Run and Next only append, so the commands of the row before must go first.
        commands.clear();
        MakePort(row.retries, row.timeoutMs);
        size_t count = 99;
        const OUTCOME outcome = Run([&] { row.call(*port, count); }, [&] { row.script(*this); });
        EXPECT_EQ(outcome.code, row.code);
        if (row.code != 0) {
            EXPECT_TRUE(HasMessage(outcome, row.message)) << outcome.what;
        }
        EXPECT_EQ(commands.size(), row.sends);
        EXPECT_EQ(count, row.count);
        // The commands must come from the adapter address that the port was made with.
        for (const DATAGRAM& command : commands) EXPECT_EQ(command.address, HOST_LOOPBACK);
        // One id for every try of a transaction.
        if (std::string(row.name).find("try") != std::string::npos) {
            for (const DATAGRAM& command : commands) EXPECT_EQ(RequestId(command), RequestId(commands.front()));
        }
    }
}

TEST_F(CtrlPortScript, EachTransactionTakesTheNextIdAfterAFailure) {
    MakePort(1, kSilenceMs);
    size_t count = 0;
    // The command is taken but not answered, so the only try times out and the transaction fails.
    Run([&] { ReadCcp(*port, count); }, [&] { Next(); });
    port->SetTimeout(kAnswerMs);
    const OUTCOME second = Run([&] { ReadCcp(*port, count); }, [&] {
        const DATAGRAM command = Next();
        device.Reply(command, Ack(0, READREG_ACK, RequestId(command), Values({0})));
    });
    EXPECT_EQ(second.code, 0);
    ASSERT_EQ(commands.size(), 2u);
    // The failed transaction has used up its id. A late answer to it can therefore not be taken
    // for an answer to the next one.
    EXPECT_EQ(RequestId(commands[1]), RequestId(commands[0]) + 1);
}

// A device that refuses or stays silent must give a status value and not an error.
TEST_F(CtrlPortScript, AccessStatusNeverRaises) {
    struct STATUS_ROW {
        uint16_t status;
        uint32_t ccp;
        bool silent;
        int32_t access;
    };
    // Without an error status the register decides: 0 gives 1, 1 gives 3, 2 gives 2, and the 7 of
    // the fourth row gives 0. With an error status the register does not count: 0xC000 gives 1000,
    // 0x8006 gives 3, and 0x8002 gives 0, as silence does.
    const STATUS_ROW rows[] = {{0, 0, false, 1},         {0, 1, false, 3},      {0, 2, false, 2},
                               {0, 7, false, 0},         {0xC000, 0, false, 1000}, {0x8006, 0, false, 3},
                               {0x8002, 0, false, 0},    {0, 0, true, 0}};
    for (const STATUS_ROW& row : rows) {
        SCOPED_TRACE(row.ccp + 100 * row.status + (row.silent ? 1000000 : 0));
        MakePort(1, row.silent ? kSilenceMs : kAnswerMs);
        // No row expects -1, so a call that ended without a result would show.
        int32_t access = -1;
        const OUTCOME outcome = Run([&] { access = port->GetAccessStatus(); }, [&] {
            const DATAGRAM command = Next();
            EXPECT_EQ(ReadBE32(command.bytes.data() + 8), REG_CCP);
            if (!row.silent) {
                device.Reply(command, Ack(row.status, READREG_ACK, RequestId(command), Values({row.ccp})));
            }
        });
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(access, row.access);
    }
}

TEST_F(CtrlPortScript, PrivilegeWritesCcpAndRewordsTwoErrors) {
    struct PRIVILEGE_ROW {
        uint16_t status;
        bool silent;
        int32_t code;
        const char* message;
    };
    // Refusal and time-out keep their codes but get a text that names the register. Any other
    // device status passes through with its usual text.
    const PRIVILEGE_ROW rows[] = {
        {0, false, 0, ""},
        {0x8006, false, -1005, "When write CCP register,the requested device is denied."},
        {0, true, -1011, "When write CCP register,timeout."},
        {0x8002, false, 0x8002, "Device return 0x8002"},
    };
    for (const PRIVILEGE_ROW& row : rows) {
        SCOPED_TRACE(row.message);
        commands.clear();
        MakePort(1, row.silent ? kSilenceMs : kAnswerMs);
        const OUTCOME outcome = Run([&] { port->SetPrivilege(2); }, [&] {
            const DATAGRAM command = Next();
            // Header, address and value: 8 + 4 + 4 = 16 bytes. The assertion comes first because
            // the reads below go up to the last of them.
            ASSERT_EQ(command.bytes.size(), 16u);
            EXPECT_EQ(ReadBE32(command.bytes.data() + 8), REG_CCP);
            EXPECT_EQ(ReadBE32(command.bytes.data() + 12), 2u);
            if (!row.silent) device.Reply(command, IndexAck(WRITEREG_ACK, RequestId(command), 1, row.status));
        });
        EXPECT_EQ(outcome.code, row.code);
        if (row.code != 0) {
            EXPECT_TRUE(HasMessage(outcome, row.message)) << outcome.what;
        }
    }
}

// Two threads share one port: whole transactions never interleave, each gets its own values.
TEST_F(CtrlPortScript, TwoThreadsShareOnePort) {
    MakePort(6, 2000);
    constexpr int kReads = 40;
    std::atomic<bool> done{false};
    std::thread answering([&] {
        DATAGRAM command;
        // The short wait lets the loop look at `done` again even when no command comes.
        while (!done)
            if (device.Receive(command, 10))
                device.Reply(command, Ack(0, READREG_ACK, RequestId(command),
                                          Values({ReadBE32(command.bytes.data() + 8) * 3})));
    });
    // The answer to each read is three times its address, so a value that belongs to the other
    // thread's request is recognised: 0x1000 must give 0x3000 and 0x8000 must give 0x18000.
    auto reader = [&](uint64_t base) {
        for (int i = 0; i < kReads; ++i) {
            // Forty registers take 160 bytes, so the ranges from 0x1000 and from 0x8000 do not
            // overlap.
            const uint64_t address = base + 4 * i;
            uint32_t value = 0;
            size_t count = 1;
            port->ReadRegList(&address, &value, &count);
            ASSERT_EQ(ntohl(value), address * 3);
        }
    };
    std::thread first(reader, 0x1000);
    std::thread second(reader, 0x8000);
    first.join();
    second.join();
    // Set only after both readers have finished, since a read still under way would lose its
    // device and time out.
    done = true;
    answering.join();
}

}  // namespace

namespace {

// A program with an exception class of its own (the IP tool) installs it through the seam; the
// port still tells a time-out from other errors and retries.
class CToolError : public std::exception {
public:
    // Derives from std::exception because the second function of the seam receives its errors
    // under that type and casts them back.
    CToolError(int32_t code, std::string message) : code(code), message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    int32_t code;
    std::string message;
};

TEST_F(CtrlPortScript, ErrorsLeaveThroughTheInstalledSeam) {
    // The first function raises an error and the second reads the code out of a caught one. The
    // seam applies beyond this port, so it has to be reset before the test ends.
    SetGvcpErrorSeam(GVCP_ERROR_SEAM{
        [](const std::string&, int, int32_t code, const std::string& message) { throw CToolError(code, message); },
        [](const std::exception& error, int32_t& code) {
            // For an exception of another class the result is false and the code is left
            // untouched.
            const auto* tool = dynamic_cast<const CToolError*>(&error);
            if (tool != nullptr) code = tool->code;
            return tool != nullptr;
        }});
    MakePort(2, 10);
    int32_t code = 0;
    std::string message;
    Run(
        [&] {
            // Caught inside the call itself, so that the test sees the installed class directly
            // and can copy its code and text out.
            try {
                size_t count = 1;
                ReadCcp(*port, count);
            } catch (const CToolError& error) {
                code = error.code;
                message = error.message;
            }
        },
        [] {});
    ResetGvcpErrorSeam();
    EXPECT_EQ(code, -1011);
    EXPECT_EQ(message, " Timeout !");
    // Two sends show that the port read -1011 out of the foreign exception. Had it not recognised
    // the time-out, it would have stopped after the first try.
    EXPECT_EQ(commands.size(), 2u);
}

}  // namespace
