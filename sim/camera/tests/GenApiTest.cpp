/*
 * Drives a simulated camera as a GenICam host would, through the GenApi reference node map loaded
 * with the camera's own description XML. A feature access goes from the node through CCameraPort
 * to the camera's registers, and a refused access comes back as an exception. The tests change
 * features and compare them with the camera model and its raw registers, so the XML and the
 * register code have to agree on limits, locks, selectors and cached values. Each test gets its
 * own camera and node map from the fixture.
 */
#include <gtest/gtest.h>

#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>

#include "CameraAccess.h"

using namespace ZvSim;
using namespace ZvSimTest;
using namespace GenApi;

namespace {

// The node map's view of the camera's feature registers.
class CCameraPort : public IPort {
public:
    explicit CCameraPort(CSimCamera& camera) : m_camera(camera) {}
    // The port itself is open both ways, so an RO seen in the tests comes from the description's
    // own rules.
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        Check(m_camera.ReadRegisters(uint64_t(address), buffer, size_t(length)), address);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        Check(m_camera.WriteRegisters(uint64_t(address), buffer, size_t(length)), address);
    }

private:
    // Read and Write return nothing, so an exception is the one way to tell GenApi of a refusal;
    // without it a refused write would look like a success.
    static void Check(int status, int64_t address) {
        if (status != ACCESS_SUCCESS)
            throw GenICam::AccessException("status " + std::to_string(status) + " at " + std::to_string(address));
    }
    CSimCamera& m_camera;
};

class GenApiTest : public ::testing::Test {
protected:
    // The XML has to be loaded before connecting, because "Device" is looked up among the loaded
    // nodes. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        nodeMap._LoadXMLFromString(camera.DescriptionXml().c_str());
        ASSERT_TRUE(nodeMap._IsLoaded());
        ASSERT_TRUE(nodeMap._Connect(&port, "Device"));
    }
    // Returns an invalid pointer when the name is unknown or the node lacks interface T. The check
    // is an EXPECT because gtest's ASSERT macros need a function returning void.
    template <class T>
    CPointer<T> Node(const char* name) {
        CPointer<T> node(nodeMap._GetNode(name));
        EXPECT_TRUE(node.IsValid()) << name;
        return node;
    }

    // Declaration order matters: the port keeps a reference to the camera and the node map uses
    // the port, so each is destroyed before what it depends on.
    CSimCamera camera{SmallSensor()};
    CCameraPort port{camera};
    CNodeMapRef nodeMap;
};

TEST_F(GenApiTest, EveryReadableDeviceFeatureReads) {
    NodeList_t nodes;
    static_cast<INodeMap*>(nodeMap)->GetNodes(nodes);
    int read = 0;
    for (INode* node : nodes) {
        CValuePtr value(node);
        const EAccessMode mode = node->GetAccessMode();
        const bool hasValueText = node->GetPrincipalInterfaceType() != intfICommand;
        // Left out are nodes without a value interface, commands, and nodes that are write-only,
        // unavailable or not implemented.
        if (!value || !hasValueText || (mode != RO && mode != RW))
            continue;
        // Caught per node, so one bad feature is reported by name and the rest are still read.
        try {
            value->ToString();
            ++read;
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << node->GetName() << ": " << e.what();
        }
    }
    // Guards against an empty pass: with few readable nodes the loop would find no failure either.
    EXPECT_GT(read, 50);
}

TEST_F(GenApiTest, FeaturesDriveTheModelAndFollowIt) {
    Node<IInteger>("Width")->SetValue(64);
    EXPECT_EQ(64u, camera.Width());
    Node<IEnumeration>("PixelFormat")->FromString("BayerRG12");
    EXPECT_EQ(uint32_t(PIXEL_BAYER_RG12), camera.PixelFormat());
    EXPECT_EQ(64 * 96 * 2, Node<IInteger>("PayloadSize")->GetValue());
    // The sensor is 128 wide, so width 64 leaves offsets up to 64; offset 32 then lowers the width
    // maximum to 96.
    EXPECT_EQ(64, Node<IInteger>("OffsetX")->GetMax());
    Node<IInteger>("OffsetX")->SetValue(32);
    EXPECT_EQ(96, Node<IInteger>("WidthMax")->GetValue());
    EXPECT_EQ(96, Node<IInteger>("Width")->GetMax());

    Node<IFloat>("Gain")->SetValue(12.5);
    EXPECT_DOUBLE_EQ(12.5, Node<IFloat>("Gain")->GetValue());
    Node<IFloat>("AcquisitionFrameRate")->SetValue(50.0);
    Node<IBoolean>("AcquisitionFrameRateEnable")->SetValue(true);
    // 50 frames per second give a period of 1000000 / 50 = 20000 us, which caps the exposure once
    // the rate is enabled.
    EXPECT_DOUBLE_EQ(20000.0, Node<IFloat>("ExposureTime")->GetMax());
    Node<IFloat>("ExposureTime")->SetValue(1234.0);
    EXPECT_EQ(1234u, ReadU32(camera, Reg::EXPOSURE_TIME));

    Node<IString>("DeviceUserID")->SetValue("bench");
    EXPECT_EQ("bench", camera.UserDefinedName());
    EXPECT_EQ(camera.Identity().SerialNumber, Node<IString>("DeviceSerialNumber")->GetValue().c_str());
    // 4096 entries of 4 bytes each.
    EXPECT_EQ(16384, Node<IRegister>("LUTValueAll")->GetLength());
}

TEST_F(GenApiTest, LockedPayloadFeaturesTurnReadOnly) {
    Node<IInteger>("TLParamsLocked")->SetValue(1);
    EXPECT_EQ(RO, Node<IInteger>("Width")->GetAccessMode());
    EXPECT_EQ(RO, Node<IEnumeration>("PixelFormat")->GetAccessMode());
    // Released first, so that the RO below can come from the running acquisition alone.
    Node<IInteger>("TLParamsLocked")->SetValue(0);
    Node<ICommand>("AcquisitionStart")->Execute();
    EXPECT_TRUE(camera.IsAcquiring());
    EXPECT_EQ(RO, Node<IBoolean>("ChunkModeActive")->GetAccessMode());
    Node<ICommand>("AcquisitionStop")->Execute();
    EXPECT_EQ(RW, Node<IInteger>("Height")->GetAccessMode());
}

TEST_F(GenApiTest, LoadingAUserSetRefreshesCachedFeatures) {
    Node<IInteger>("Width")->SetValue(64);
    Node<IEnumeration>("UserSetSelector")->FromString("UserSet1");
    Node<ICommand>("UserSetSave")->Execute();
    // Leaves 32 as the last value the node map saw. The load changes the register without a write
    // to Width, so a stale cache would give 32 here and 32 * 96 for the payload.
    Node<IInteger>("Width")->SetValue(32);
    Node<ICommand>("UserSetLoad")->Execute();
    EXPECT_EQ(64, Node<IInteger>("Width")->GetValue());
    EXPECT_EQ(64 * 96, Node<IInteger>("PayloadSize")->GetValue());
}

TEST_F(GenApiTest, SelectorsPickTheirEntry) {
    Node<IBoolean>("ChunkModeActive")->SetValue(true);
    Node<IEnumeration>("ChunkSelector")->FromString("Width");
    EXPECT_FALSE(Node<IBoolean>("ChunkEnable")->GetValue());
    Node<IBoolean>("ChunkEnable")->SetValue(true);
    Node<IEnumeration>("ChunkSelector")->FromString("Timestamp");
    EXPECT_TRUE(Node<IBoolean>("ChunkEnable")->GetValue());
    // Both sides include the chunks: 128 * 96 + 8 for the image tag, 32 for Timestamp and FrameID
    // and 12 for Width, 12340 in all.
    EXPECT_EQ(int64_t(camera.PayloadSize()), Node<IInteger>("PayloadSize")->GetValue());

    Node<IInteger>("LUTIndex")->SetValue(7);
    Node<IInteger>("LUTValue")->SetValue(4000);
    // Entry 8 still holds its factory value 8, which shows that the write reached entry 7 alone
    // and that LUTValue is read anew when the index moves.
    Node<IInteger>("LUTIndex")->SetValue(8);
    EXPECT_EQ(8, Node<IInteger>("LUTValue")->GetValue());
    EXPECT_EQ(4000u, ReadU32(camera, Reg::LUT_VALUE_ALL + 4 * 7));
}

}  // namespace
