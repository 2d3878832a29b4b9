// The GigE description as a host loads it: fetched over GVCP through the first URL, loaded by
// our node-map layer, its Gev features on the bootstrap registers and the model's features on
// the feature block; the event port's features read from a real EVENTDATA message.
#include <gtest/gtest.h>

#include <GenApi/CEventAdapterGeneric.h>
#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>

#include <cstdio>

#include "CameraAccess.h"
#include "GvcpTestHost.h"
#include "sim/GigESim.h"

using namespace ZvSim;
using namespace ZvGigETest;
using namespace GenApi;

namespace {

// The device port of a host: READMEM and WRITEMEM in pieces of at most 512 bytes.
class CGvcpPort : public IPort {
public:
    // Keeps references only, so the host and the camera must outlive the port.
    CGvcpPort(const CHost& host, const CGigESimCamera& camera) : m_host(host), m_camera(camera) {}
    EAccessMode GetAccessMode() const override { return RW; }
    // Fills the buffer piece by piece: 1300 bytes are asked for as 512, 512 and 276. An exception
    // midway leaves the earlier pieces in the buffer.
    void Read(void* buffer, int64_t address, int64_t length) override {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t done = 0; done < length;) {
            const uint16_t piece = uint16_t(std::min<int64_t>(512, length - done));
            const auto ack = Ask(ReadMemCmd(++m_id, uint32_t(address + done), piece));
            // The data follows 8 bytes of header and 4 of address, hence the 12 here and in the
            // copy.
            if (ack.Bytes.size() != 12u + piece) throw GenICam::AccessException("short READMEM_ACK");
            std::memcpy(out + done, ack.Bytes.data() + 12, piece);
            done += piece;
        }
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        Ask(WriteMemCmd(++m_id, uint32_t(address), BYTES(in, in + length)));
    }

private:
    // A missing answer and a nonzero status both become an AccessException, so callers only see
    // acknowledges that succeeded.
    DATAGRAM Ask(const BYTES& command) {
        const auto ack = m_host.Ask(command, m_camera.Address(), m_camera.GvcpPort());
        if (!ack || ack->Status() != 0) throw GenICam::AccessException("device refused the access");
        return *ack;
    }
    const CHost& m_host;
    const CGigESimCamera& m_camera;
    uint16_t m_id = 0;
};

// Gives each test its own camera with a 64x64 sensor and a node map loaded from that camera and
// connected to it.
class GigEDescription : public ::testing::Test {
protected:
    GigEDescription() {
        GIGE_CAMERA_CONFIG config;
        config.Address = Ip("127.0.0.6");
        // Port 0 takes a free one, so requests ask the camera for GvcpPort() instead of assuming
        // the standard port.
        config.GvcpPort = 0;
        config.Identity.SensorWidth = 64;
        config.Identity.SensorHeight = 64;
        camera = std::make_unique<CGigESimCamera>(config);
        port = std::make_unique<CGvcpPort>(host, *camera);
    }
    // Not in the constructor, because ASSERT macros need a function that can return. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        // What a host does: the first URL names the file, its address and length.
        char url[513] = {};
        // The buffer has one byte more than is read, so the text ends in a zero even if the device
        // fills all 512.
        port->Read(url, GevReg::FIRST_URL, 512);
        char file[64] = {};
        unsigned long long address = 0, length = 0;
        // Address and length are hexadecimal without a prefix; %63 leaves room for the terminator
        // in file. All three fields must convert before the length is used to size the buffer.
        ASSERT_EQ(std::sscanf(url, "Local:%63[^;];%llx;%llx", file, &address, &length), 3) << url;
        EXPECT_STREQ(file, "ZvSimCameraGigE.xml");
        std::string xml(length, '\0');
        port->Read(xml.data(), int64_t(address), int64_t(length));
        EXPECT_EQ(xml, GigEDescriptionXml());
        nodeMap._LoadXMLFromString(xml.c_str());
        ASSERT_TRUE(nodeMap._IsLoaded());
        ASSERT_TRUE(nodeMap._Connect(port.get(), "Device"));
    }
    template <class T>
    CPointer<T> Node(const char* name) {
        CPointer<T> node(nodeMap._GetNode(name));
        // Records a missing feature by name but does not stop the test; the pointer is returned
        // either way.
        EXPECT_TRUE(node.IsValid()) << name;
        return node;
    }
    // Reads the register past the node map, so a value the node map merely cached cannot pass for
    // one that reached the device. No answer, or one of the wrong size, gives 0xDEADBEEF, which
    // none of the comparisons here expect.
    uint32_t Bootstrap(uint32_t address) {
        const auto ack = host.Ask(ReadRegCmd(9000, {address}), camera->Address(), camera->GvcpPort());
        return ack && ack->Bytes.size() == 12 ? Be32(ack->Bytes.data() + 8) : 0xDEADBEEF;
    }

    // Members are destroyed in reverse order: the node map goes before the port it is connected
    // to, and the port before the camera and host it refers to.
    CHost host{Ip("127.0.0.1")};
    std::unique_ptr<CGigESimCamera> camera;
    std::unique_ptr<CGvcpPort> port;
    CNodeMapRef nodeMap;
};

}  // namespace

TEST_F(GigEDescription, GevFeaturesSitOnTheBootstrapRegisters) {
    EXPECT_EQ(Node<IInteger>("GevCurrentIPAddress")->GetValue(), int64_t(Ip("127.0.0.6")));
    EXPECT_EQ(Node<IInteger>("GevCurrentSubnetMask")->GetValue(), 0xFF000000);
    EXPECT_EQ(Node<IInteger>("GevPersistentIPAddress")->GetValue(), int64_t(Ip("127.0.0.6")));
    EXPECT_EQ(Node<IInteger>("GevLinkSpeed")->GetValue(), 1000);
    EXPECT_TRUE(Node<IBoolean>("GevCurrentIPConfigurationPersistentIP")->GetValue());
    EXPECT_TRUE(Node<IBoolean>("GevCurrentIPConfigurationLLA")->GetValue());
    EXPECT_FALSE(Node<IBoolean>("GevCurrentIPConfigurationDHCP")->GetValue());
    EXPECT_EQ(Node<IInteger>("GevTimestampTickFrequency")->GetValue(), 1000000000);
    char mac[18];
    // The 48-bit address sits in the low bits of the integer, first byte highest: 0x020000000001
    // prints as 02-00-00-00-00-01, 17 characters and the terminator.
    const int64_t value = Node<IInteger>("GevMACAddress")->GetValue();
    std::snprintf(mac, sizeof(mac), "%02X-%02X-%02X-%02X-%02X-%02X", int(value >> 40 & 0xFF), int(value >> 32 & 0xFF),
                  int(value >> 24 & 0xFF), int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF));
    EXPECT_EQ(mac, camera->MacText());

    struct WRITE_ROW {
        const char* Feature;
        int64_t Value;
        uint32_t Register;
        uint32_t Kept;  // bits of the register outside the feature, as they were
    };
    for (const WRITE_ROW& row : {WRITE_ROW{"GevHeartbeatTimeout", 5000, GevReg::HEARTBEAT_TIMEOUT, 0},
                                 WRITE_ROW{"GevSCPSPacketSize", 1400, GevReg::SCPS0, GevReg::SCPS_DO_NOT_FRAGMENT},
                                 WRITE_ROW{"GevSCPD", 2500, GevReg::SCPD0, 0},
                                 WRITE_ROW{"GevPersistentSubnetMask", 0xFFFF0000, GevReg::PERSISTENT_MASK, 0}}) {
        SCOPED_TRACE(row.Feature);
        Node<IInteger>(row.Feature)->SetValue(row.Value);
        // Checks that a write changes only the feature's own bits: the packet size 1400 must leave
        // the do-not-fragment flag of the same register set.
        EXPECT_EQ(Bootstrap(row.Register), uint32_t(row.Value) | row.Kept);
        EXPECT_EQ(Node<IInteger>(row.Feature)->GetValue(), row.Value);
    }
    Node<IBoolean>("GevCurrentIPConfigurationDHCP")->SetValue(true);
    // Three bits set: switching DHCP on must leave persistent IP and LLA, found on above, as they
    // were.
    EXPECT_EQ(Bootstrap(GevReg::IP_CONFIG_CURRENT), 7u);
}

TEST_F(GigEDescription, ModelFeaturesAndEventsThroughTheGigELayout) {
    EXPECT_EQ(Node<IInteger>("Width")->GetValue(), 64);
    Node<IInteger>("Width")->SetValue(32);
    // Asked of the model directly, which shows that the write went through the port into the
    // camera.
    EXPECT_EQ(camera->Camera().Width(), 32u);
    Node<IString>("DeviceUserID")->SetValue("Dock3");
    const auto name = host.Ask(ReadMemCmd(9001, GevReg::USER_DEFINED_NAME, 16), camera->Address(), camera->GvcpPort());
    ASSERT_TRUE(name);
    // The text starts after 8 bytes of header and 4 of address, and relies on a zero within the 16
    // bytes read.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->Bytes.data() + 12)), "Dock3");

    // One EVENTDATA message from the camera's message channel, handed to the event ports.
    CHost events(Ip("127.0.0.1"));
    camera->SetEventMessage(EVENT_MESSAGE::EventData);
    // The channel counts as closed while either address or port is 0, so the port, written last,
    // opens it.
    Node<IInteger>("GevMCDA")->SetValue(events.Address());
    Node<IInteger>("GevMCPHostPort")->SetValue(events.Port());
    CSimCamera& model = camera->Camera();
    // The selector comes first because the notification switch applies to the selected event.
    ASSERT_EQ(ZvSimTest::WriteU32(model, Reg::EVENT_SELECTOR, EVENT_ID_EXPOSURE_END), 0);
    ASSERT_EQ(ZvSimTest::WriteU32(model, Reg::EVENT_NOTIFICATION, 1), 0);
    ASSERT_EQ(ZvSimTest::WriteU32(model, Reg::ACQUISITION_MODE, 1), 0);
    ASSERT_EQ(ZvSimTest::Execute(model, Reg::ACQUISITION_START), 0);
    const auto message = events.Receive(2000);
    ASSERT_TRUE(message && message->Bytes.size() > 8);
    const BYTES& m = message->Bytes;
    CEventAdapterGeneric adapter(nodeMap._Ptr);
    // The adapter gets the event item and its data without the 8-byte GVCP header; the size check
    // above keeps the subtraction from wrapping.
    adapter.DeliverMessage(m.data() + 8, uint32_t(m.size() - 8), uint64_t(EVENT_ID_EXPOSURE_END));
    EXPECT_EQ(Node<IInteger>("EventExposureEnd")->GetValue(), int64_t(EVENT_ID_EXPOSURE_END));
    // The timestamp is at offset 8 of the item, so at 16 of the message, high word first: words 1
    // and 2 make 0x100000002.
    EXPECT_EQ(uint64_t(Node<IInteger>("EventExposureEndTimestamp")->GetValue()),
              uint64_t(Be32(m.data() + 16)) << 32 | Be32(m.data() + 20));
    // The first frame has id 1, and single-frame mode produces no other.
    EXPECT_EQ(Node<IInteger>("EventExposureEndFrameID")->GetValue(), 1);
}
