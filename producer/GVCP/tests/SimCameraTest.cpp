// The channel library against zvgigesim in a namespace: discovery, register and memory access,
// control privilege and the message channel, end to end.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "EventDataSink.h"
#include "GVCPCtrlPort.h"
#include "GVCPEventPort.h"
#include "GvcpProtocol.h"
#include "GvcpTestSupport.h"
#include "InstanceFactory.h"
#include "NetnsSupport.h"
#include "UdpComm.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

constexpr uint32_t kHost = Ip(192, 168, 77, 1);
constexpr uint32_t kMask = 0xFFFFFF00;
constexpr uint32_t kFeatureBase = 0x00100000;  // the model's little-endian feature block

using CTRL_PORT = std::unique_ptr<CGVCPCtrlPort, void (*)(CGVCPCtrlPort*)>;

class SimCameras : public ::testing::Test {
protected:
    // The simulator is started inside the pair and keeps a reference to it, so the pair has to
    // exist first.
    void Start(const ZvTest::NETNS_PAIR_OPTIONS& options, const std::vector<std::string>& arguments) {
        pair.reset(new ZvTest::CNetnsPair(options));
        program.reset(new CSimProgram(*pair, arguments));
    }
    void SetUp() override { ZV_REQUIRE_NETNS(); }
    // Reverse order of Start: the program's destructor stops its process through the pair, which
    // must still be there.
    void TearDown() override {
        program.reset();
        pair.reset();
    }
    // The port is created inside the host namespace, and the tests then call it from outside. The
    // deleter hands it back to the factory that made it.
    CTRL_PORT Connect(uint32_t host, uint32_t device) {
        CTRL_PORT port(nullptr, CInstanceFactory::DestroyCtrlPort);
        pair->RunIn(pair->HostNamespace(), [&] { port.reset(CInstanceFactory::CreateCtrlPort(host, device)); });
        return port;
    }

    std::unique_ptr<ZvTest::CNetnsPair> pair;
    std::unique_ptr<CSimProgram> program;
};

// Reads one register and returns it in host order. ReadRegList takes 64-bit addresses and delivers
// values in network order; count goes in as the number wanted and comes back as the number done.
uint32_t ReadRegister(CGVCPCtrlPort& port, uint32_t address) {
    const uint64_t wide = address;
    uint32_t value = 0;
    size_t count = 1;
    port.ReadRegList(&wide, &value, &count);
    EXPECT_EQ(count, 1u);
    return ntohl(value);
}

void WriteRegister(CGVCPCtrlPort& port, uint32_t address, uint32_t value) {
    const uint64_t wide = address;
    // WriteRegList expects network order, the mirror of ReadRegister.
    const uint32_t wire = htonl(value);
    size_t count = 1;
    port.WriteRegList(&wide, &wire, &count);
    EXPECT_EQ(count, 1u);
}

// Feature registers lie little-endian: their bytes go on the wire as they are.
void WriteFeature(CGVCPCtrlPort& port, uint32_t offset, uint32_t value) {
    const uint64_t address = kFeatureBase + offset;
    // 0x9001 becomes the bytes 01 90 00 00. Copying them with memcpy keeps that order whatever the
    // host's own byte order, where htonl would put the high byte first.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    uint32_t wire;
    std::memcpy(&wire, bytes, 4);
    size_t count = 1;
    port.WriteRegList(&address, &wire, &count);
}

TEST_F(SimCameras, BothModesListEveryCameraOnce) {
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"};
    // One simulator process plays three cameras on consecutive addresses, starting at the given
    // one; the pair must already own all three.
    Start(options, {"-a", "192.168.77.2/24", "-n", "3"});
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        DISCOVERY_RECORD_LIST devices = Discover(*pair, mode, kHost, kMask, 500);
        std::set<std::string> addresses;
        std::set<std::string> serials;
        for (const auto& record : devices) {
            addresses.insert(record->GetIPText());
            serials.insert(record->GetSerialNumber());
            // Nine characters cover the three vendor bytes with their dashes.
            EXPECT_EQ(record->GetMACText().substr(0, 9), "02-5A-56-");
            EXPECT_EQ(record->GetID(), record->GetModelName() + "(" + record->GetMACText() + ")");
            EXPECT_EQ(record->GetSubnetMask(), kMask);
        }
        // The sets below would swallow a camera listed twice, so the length of the list is checked
        // as well.
        EXPECT_EQ(devices.size(), 3u);
        EXPECT_EQ(addresses, (std::set<std::string>{"192.168.77.2", "192.168.77.3", "192.168.77.4"}));
        // The last six digits are the low three address bytes in hex: 168.77.2 is A8 4D 02.
        EXPECT_EQ(serials, (std::set<std::string>{"GESIMA84D02", "GESIMA84D03", "GESIMA84D04"}));  // from the addresses
    }
}

TEST_F(SimCameras, ACameraOutsideTheSubnetIsFoundThroughItsBroadcastAnswer) {
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"169.254.10.20/16"};  // the camera side's only address
    Start(options, {"-a", "169.254.10.20/16"});
    DISCOVERY_RECORD_LIST devices = Discover(*pair, 0, kHost, kMask, 500);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front()->GetIPText(), "169.254.10.20");
    // The mask is the camera's own /16, not the /24 passed to the discovery.
    EXPECT_EQ(devices.front()->GetSubnetMask(), 0xFFFF0000u);
}

TEST_F(SimCameras, RegistersMemoryAndControl) {
    Start(ZvTest::NETNS_PAIR_OPTIONS(), {"-a", "192.168.77.2/24"});
    DISCOVERY_RECORD_LIST devices = Discover(*pair, 1, kHost, kMask, 300);
    ASSERT_EQ(devices.size(), 1u);
    const uint32_t camera = devices.front()->GetIP();
    CTRL_PORT port = Connect(kHost, camera);

    // The two halves of the MAC, the current address, and a register expected to hold 1. They are
    // not adjacent, so this also covers a list with gaps.
    const uint64_t addresses[] = {0x0008, 0x000C, 0x0024, 0x0904};
    uint32_t values[4] = {};
    size_t count = 4;
    port->ReadRegList(addresses, values, &count);
    ASSERT_EQ(count, 4u);
    // The upper two MAC bytes sit in the low half of the first register and the other four fill
    // the second: 0x025A shifted up by 32 bits, then the low word.
    EXPECT_EQ((uint64_t(ntohl(values[0]) & 0xFFFF) << 32) | ntohl(values[1]), devices.front()->GetMACValue());
    EXPECT_EQ(ntohl(values[2]), camera);
    EXPECT_EQ(ntohl(values[3]), 1u);

    char url[512] = {};
    // For memory access the length is in bytes, not registers; it too goes in as the size wanted
    // and comes back as the size done.
    size_t length = sizeof(url);
    port->ReadMem(0x0200, reinterpret_cast<uint32_t*>(url), &length);
    EXPECT_EQ(length, sizeof(url));
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;

    // The rest of the array is zero, so the whole 16-byte field is written and the text read back
    // carries its terminator.
    char name[16] = "gvcp-test";
    length = sizeof(name);
    port->WriteMem(0x00E8, reinterpret_cast<const uint32_t*>(name), &length);
    EXPECT_EQ(length, sizeof(name));
    char back[16] = {};
    length = sizeof(back);
    port->ReadMem(0x00E8, reinterpret_cast<uint32_t*>(back), &length);
    EXPECT_STREQ(back, "gvcp-test");
    EXPECT_EQ(Outcome([&] { WriteRegister(*port, 0x0000, 1); }).code, 0x8004);  // the version is read-only

    // Control: another host is refused while this one holds it.
    pair->AddAddress(pair->HostNamespace(), pair->HostInterface(), "192.168.77.11/24");
    // The second host is a second address on the same interface. It has to be added before a port
    // can be created on it.
    CTRL_PORT other = Connect(Ip(192, 168, 77, 11), camera);
    // Fewer tries and a shorter timeout keep the second port from waiting long.
    other->SetRetryCount(2);
    other->SetTimeout(200);
    // Access status is 1 while the camera is free and 2 while another host holds it; the last test
    // also meets 0, for a camera that does not answer.
    EXPECT_EQ(other->GetAccessStatus(), 1);
    port->SetPrivilege(2);
    EXPECT_EQ(ReadRegister(*port, REG_CCP), 2u);
    EXPECT_EQ(other->GetAccessStatus(), 2);
    const OUTCOME refused = Outcome([&] { other->SetPrivilege(2); });
    // The refusal reaches the caller as the library's own code with a message, unlike the device
    // status 0x8004 seen above.
    EXPECT_EQ(refused.code, -1005);
    EXPECT_TRUE(HasMessage(refused, "When write CCP register,the requested device is denied.")) << refused.what;
    // Giving up control is enough to free the camera; the first port stays open.
    port->SetPrivilege(0);
    EXPECT_EQ(other->GetAccessStatus(), 1);
}

// Hands event messages from the port to the test through a locked queue. Each push copies the
// bytes, so a record does not depend on the sender's buffer, and Next takes the records out in
// order of arrival.
class CRecordingSink : public IEventDataSink {
public:
    void SetMaxDataSize(uint32_t) override {}
    void PushEventData(const uint8_t* data, uint32_t length) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_records.emplace_back(data, data + length);
        m_changed.notify_all();
    }
    std::vector<uint8_t> Next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before waiting, so a record pushed earlier is not missed, and
        // spurious wake-ups are ignored. After ten seconds without one, Next returns an empty
        // vector and the caller's size check fails.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_records.empty(); });
        if (m_records.empty()) return {};
        std::vector<uint8_t> record = m_records.front();
        m_records.pop_front();
        return record;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_records;
};

TEST_F(SimCameras, ExposureEndArrivesOnTheMessageChannel) {
    Start(ZvTest::NETNS_PAIR_OPTIONS(), {"-a", "192.168.77.2/24"});
    const uint32_t camera = Ip(192, 168, 77, 2);
    CTRL_PORT port = Connect(kHost, camera);
    // Declared before the event port, which holds a pointer to it, so the sink is destroyed after
    // the port.
    CRecordingSink sink;
    std::unique_ptr<CGVCPEventPort, void (*)(CGVCPEventPort*)> events(nullptr, CInstanceFactory::DestroyEventPort);
    CUdpComm stream;
    pair->RunIn(pair->HostNamespace(), [&] {
        events.reset(CInstanceFactory::CreateEventPort(kHost, camera, &sink));
        // Port 0 lets the system choose; the real number is read back below and written to the
        // camera.
        stream.Open(kHost, 0, false);  // takes the frames so that the stream has somewhere to go
    });
    // The receiver runs before the camera is told where to send, so the first message finds it
    // ready.
    events->Start();
    port->SetPrivilege(2);
    WriteRegister(*port, 0x0B10, kHost);                         // MCDA
    WriteRegister(*port, 0x0B00, events->GetHostPort(nullptr));  // MCP
    WriteRegister(*port, 0x0D18, kHost);                         // SCDA0
    WriteRegister(*port, 0x0D00, stream.GetHostPort(nullptr));   // SCP0
    WriteFeature(*port, 0x02B0, 0x9001);                         // EventSelector: ExposureEnd
    WriteFeature(*port, 0x02B4, 1);                              // EventNotification: On
    // Set before acquisition starts, so that exposures wait for the software trigger in the loop
    // and each pass waits for its own event.
    WriteFeature(*port, 0x026C, 1);                              // TriggerMode: On
    WriteFeature(*port, 0x024C, 1);                              // AcquisitionStart

    struct ROW {
        const char* kind;
        uint16_t command;
        size_t size;  // EVENT_CMD: one 24-byte record per item; EVENTDATA_CMD: the whole message
    };
    // The first size is an 8-byte header and a 16-byte event item; the second adds 8 bytes of
    // data, 32 in all.
    for (const ROW& row : {ROW{"event", EVENT_CMD, 24}, ROW{"eventdata", EVENTDATA_CMD, 8 + 16 + 8}}) {
        SCOPED_TRACE(row.kind);
        // The message form is switched before the trigger, so it already applies to the event that
        // the trigger causes.
        ASSERT_EQ(program->Command(std::string("0 event-message ") + row.kind), "ok");
        WriteFeature(*port, 0x0274, 1);  // TriggerSoftware
        const std::vector<uint8_t> record = sink.Next();
        ASSERT_EQ(record.size(), row.size);
        EXPECT_EQ(ReadBE16(record.data() + 2), row.command);
        // The length field leaves out the header: 16 for the plain event and 24 for the one with
        // data.
        EXPECT_EQ(ReadBE16(record.data() + 4), row.size - 8);
        // The event id lies 2 bytes into the item and matches the value written to EventSelector.
        EXPECT_EQ(ReadBE16(record.data() + 10), 0x9001);
    }
    // Events are stopped while the sink still exists, then acquisition, and control is given up
    // after the last register write.
    events->Stop();
    WriteFeature(*port, 0x0250, 1);  // AcquisitionStop
    port->SetPrivilege(0);
    stream.Close();
}

TEST_F(SimCameras, LostAnswersAndASilentSpellCostOnlyTries) {
    Start(ZvTest::NETNS_PAIR_OPTIONS(), {"-a", "192.168.77.2/24"});
    CTRL_PORT port = Connect(kHost, Ip(192, 168, 77, 2));
    port->SetTimeout(200);
    // The camera withholds its next two answers. The read has to succeed by trying again, with the
    // port's default number of tries.
    ASSERT_EQ(program->Command("0 drop 2"), "ok");
    EXPECT_EQ(ReadRegister(*port, 0x0904), 1u);
    ASSERT_EQ(program->Command("0 silent on"), "ok");
    // Fewer tries shorten the wait, since none of them can succeed while the camera is silent.
    port->SetRetryCount(2);
    // Silence is reported as status 0 and not as an exception.
    EXPECT_EQ(port->GetAccessStatus(), 0);
    ASSERT_EQ(program->Command("0 silent off"), "ok");
    // The same port works again without being reopened, so the failed tries left no lasting state
    // behind.
    EXPECT_EQ(port->GetAccessStatus(), 1);
}

}  // namespace
