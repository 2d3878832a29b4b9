/*
 * Exercises the feature access class on a GenApi node map whose registers lie in a string, so
 * neither a producer nor a camera is needed. The fixture loads the camera description, connects it
 * to the memory port and puts the control on top. A value written through the control passes
 * through the node map into the port's bytes, where a test can also look directly. Refusals are
 * told apart by their exception class, and feature callbacks by counters that all copies of a
 * callback share.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <typeinfo>

#include <GenApi/GenApi.h>

#include "CameraDescription.h"
#include "TLClassFeature/FeatureControl.h"
#include "TLClassMain/ZvException.h"

namespace {

// Registers in memory, so that every node kind can be driven without a producer.
class CMemoryPort : public GenApi::IPort {
public:
    CMemoryPort() : Memory(CameraRegisters()) {}
    // The port itself allows everything, so a refused read or write comes from the description or
    // the control.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // The register address serves directly as an offset into the string, so the whole range has to
    // lie inside it.
    void Read(void* buffer, int64_t address, int64_t length) override { memcpy(buffer, &Memory[address], length); }
    void Write(const void* buffer, int64_t address, int64_t length) override { memcpy(&Memory[address], buffer, length); }
    std::string Memory;
};

class FeatureControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_NodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
        m_NodeMap->_LoadXMLFromString(kCameraDescription);
        // The name must be that of a port node in the description; otherwise the connection fails
        // and the test stops here.
        ASSERT_TRUE(m_NodeMap->_Connect(&m_Port, "Device"));
        m_Control = std::make_unique<CFeatureControl>(m_NodeMap.get());
    }
    void TearDown() override {
        // The control works on a bare pointer to the map, so it goes first.
        m_Control.reset();
        m_NodeMap.reset();
    }

    CMemoryPort m_Port;
    std::unique_ptr<GenApi::CNodeMapRef> m_NodeMap;
    std::unique_ptr<CFeatureControl> m_Control;
};

TEST_F(FeatureControlTest, ReadsEveryKind) {
    EXPECT_EQ(640, m_Control->DoGetInt("Width"));
    EXPECT_DOUBLE_EQ(6.0, m_Control->DoGetFloat("Gain"));
    EXPECT_EQ(1, m_Control->DoGetEnum("PixelFormat"));
    EXPECT_FALSE(m_Control->DoGetBool("ReverseX"));
    EXPECT_EQ("cam-1", m_Control->DoGetString("DeviceUserID"));
    EXPECT_EQ(16, m_Control->DoGetMaxStringLength("DeviceUserID"));
    EXPECT_EQ(8, m_Control->DoGetBufferLength("LUTBlock"));
    EXPECT_EQ("Image Width", m_Control->GetFeatureDisplayName("Width"));

    const INT_RANGE intRange = m_Control->DoGetIntRange("Width");
    EXPECT_EQ(16, intRange.Min);
    EXPECT_EQ(4096, intRange.Max);
    // Together with the minimum of 16 this makes 16, 20, 24 and so on valid; the 640 read above is
    // 16 plus 156 steps of 4.
    EXPECT_EQ(4, intRange.Inc);

    const FLOAT_RANGE gain = m_Control->DoGetFloatRange("Gain");
    EXPECT_DOUBLE_EQ(24, gain.Max);
    EXPECT_DOUBLE_EQ(0.5, gain.Inc);
    EXPECT_TRUE(gain.IncValid);
    EXPECT_EQ("dB", gain.Unit);
    const FLOAT_RANGE exposure = m_Control->DoGetFloatRange("ExposureTime");
    EXPECT_DOUBLE_EQ(0, exposure.Inc);
    // A step of zero alone would be ambiguous, so IncValid says whether the feature has an
    // increment at all.
    EXPECT_FALSE(exposure.IncValid);
}

TEST_F(FeatureControlTest, WritesReachTheRegisters) {
    m_Control->DoSetInt("Width", 1024);
    m_Control->DoSetFloat("Gain", 12.5);
    m_Control->DoSetEnum("PixelFormat", 2);
    m_Control->DoSetBool("ReverseX", true);
    m_Control->DoSetString("DeviceUserID", "left");
    const uint8_t lut[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    m_Control->DoSetBuffer("LUTBlock", 8, lut);
    m_Control->DoSendCommand("AcquisitionStart");

    EXPECT_EQ(1024, m_Control->DoGetInt("Width"));
    EXPECT_DOUBLE_EQ(12.5, m_Control->DoGetFloat("Gain"));
    EXPECT_EQ(2, m_Control->DoGetEnum("PixelFormat"));
    EXPECT_TRUE(m_Control->DoGetBool("ReverseX"));
    EXPECT_EQ("left", m_Control->DoGetString("DeviceUserID"));
    // Compared in the port's own bytes, which shows that the write got through the node map and
    // kept its byte order.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lut), 8), m_Port.Memory.substr(0x20, 8));
    // The block covers 0x20 to 0x27, so this next byte comes from the command and not from the
    // buffer write.
    EXPECT_EQ(1, m_Port.Memory[0x28]);
}

// The null read buffer is paired with an absent feature on purpose: expecting
// CInvalidParameterError there fixes that the pointer is checked before the name is looked up.
TEST_F(FeatureControlTest, EachRefusalHasItsClass) {
    uint8_t buffer[16] = {};
    // The numbers lie just where a rule breaks. For Width, 8192 exceeds 4096, and 642 is 626 above
    // the minimum, which 4 doesn't divide. Gain ends at 24, so 30 is too much, and 7 bytes can't
    // hold the 8 of LUTBlock.
    const struct {
        const char* What;
        std::function<void(CFeatureControl&)> Operation;
        // A reference, because type_info objects can't be copied.
        const std::type_info& Expected;
    } cases[] = {
        {"absent integer", [](CFeatureControl& c) { c.DoGetInt("NoSuchFeature"); }, typeid(CNotImplementedError)},
        {"NI integer", [](CFeatureControl& c) { c.DoGetInt("Hidden"); }, typeid(CNotImplementedError)},
        {"int of a float", [](CFeatureControl& c) { c.DoGetInt("Gain"); }, typeid(CUnexpectedError)},
        {"float of an enum", [](CFeatureControl& c) { c.DoSetFloat("PixelFormat", 1); }, typeid(CUnexpectedError)},
        {"command of a string", [](CFeatureControl& c) { c.DoSendCommand("DeviceUserID"); }, typeid(CUnexpectedError)},
        {"above maximum", [](CFeatureControl& c) { c.DoSetInt("Width", 8192); }, typeid(COutOfRangeError)},
        {"off increment", [](CFeatureControl& c) { c.DoSetInt("Width", 642); }, typeid(COutOfRangeError)},
        {"float above maximum", [](CFeatureControl& c) { c.DoSetFloat("Gain", 30); }, typeid(COutOfRangeError)},
        {"unavailable entry", [](CFeatureControl& c) { c.DoSetEnum("PixelFormat", 3); }, typeid(CInvalidParameterError)},
        {"read-only write", [](CFeatureControl& c) { c.DoSetInt("SensorWidth", 1); }, typeid(CInvalidAccessError)},
        {"string too long", [](CFeatureControl& c) { c.DoSetString("DeviceUserID", std::string(40, 'x')); },
         typeid(COutOfRangeError)},
        {"missing entry name", [](CFeatureControl& c) { c.DoGetEnumEntryValue("PixelFormat", "RGB8"); },
         typeid(CInvalidParameterError)},
        {"null read buffer of an absent feature", [](CFeatureControl& c) { c.DoGetBuffer("NoSuchFeature", 8, nullptr); },
         typeid(CInvalidParameterError)},
        {"null write buffer", [](CFeatureControl& c) { c.DoSetBuffer("LUTBlock", 8, nullptr); },
         typeid(CInvalidParameterError)},
        {"small read buffer", [&](CFeatureControl& c) { c.DoGetBuffer("LUTBlock", 7, buffer); },
         typeid(CNeedMoreBufferError)},
        {"write past the register", [&](CFeatureControl& c) { c.DoSetBuffer("LUTBlock", 16, buffer); },
         typeid(COutOfRangeError)},
        {"negative write size", [&](CFeatureControl& c) { c.DoSetBuffer("LUTBlock", -1, buffer); },
         typeid(COutOfRangeError)},
        {"readable of an absent name", [](CFeatureControl& c) { c.IsReadable("NoSuchFeature"); },
         typeid(CNotImplementedError)},
        {"display name of an absent name", [](CFeatureControl& c) { c.GetFeatureDisplayName("NoSuchFeature"); },
         typeid(CNotImplementedError)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            c.Operation(*m_Control);
            ADD_FAILURE() << "nothing thrown";
        } catch (const CZvException& error) {
            // On a reference, typeid gives the class actually thrown, so a class derived from the
            // expected one doesn't pass either.
            EXPECT_EQ(c.Expected, typeid(error)) << error.GetDescription();
        }
    }
    EXPECT_EQ(std::string(8, '\0'), m_Port.Memory.substr(0x20, 8));
}

TEST_F(FeatureControlTest, MessagesNameTheFeature) {
    try {
        m_Control->DoGetInt("NoSuchFeature");
    } catch (const CNotImplementedError& error) {
        EXPECT_EQ("The feature \"NoSuchFeature\" is not implemented", error.GetDescription());
    }
    try {
        m_Control->DoGetInt("Gain");
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("Dynamic_cast failed", error.GetDescription());
        EXPECT_EQ(-1, error.GetCode());
    }
    try {
        m_Control->DoGetEnumEntryValue("PixelFormat", "RGB8");
    } catch (const CInvalidParameterError& error) {
        EXPECT_EQ("The enumeration feature \"PixelFormat\" does not contain the entry \"RGB8\"", error.GetDescription());
    }
}

TEST_F(FeatureControlTest, PresenceAndAccessTests) {
    // HasFeature asks only whether the map holds a node of that name; the next line shows that
    // such a node can still be unimplemented.
    EXPECT_TRUE(m_Control->HasFeature("Hidden"));
    EXPECT_FALSE(m_Control->IsImplemented("Hidden"));
    EXPECT_FALSE(m_Control->IsReadable("Hidden"));
    EXPECT_FALSE(m_Control->HasFeature("NoSuchFeature"));
    EXPECT_FALSE(m_Control->IsImplemented("NoSuchFeature"));
    EXPECT_TRUE(m_Control->IsReadable("SensorWidth"));
    EXPECT_FALSE(m_Control->IsWritable("SensorWidth"));
    EXPECT_TRUE(m_Control->IsWritable("Width"));
}

TEST(FeatureControlWithoutMapTest, EveryFeatureIsAbsent) {
    // A control without a map is valid: queries answer false and access throws as it does for an
    // unknown name.
    CFeatureControl control(nullptr);
    EXPECT_FALSE(control.HasFeature("Width"));
    EXPECT_FALSE(control.IsImplemented("Width"));
    EXPECT_THROW(control.DoGetInt("Width"), CNotImplementedError);
}

TEST_F(FeatureControlTest, EnumerationListsOnlyAvailableEntries) {
    EXPECT_EQ(2u, m_Control->DoGetEnumEntryNums("PixelFormat"));
    // Starts with one entry to show that the description is appended: one old entry and two new
    // ones make three, so the new ones begin at index 1.
    std::vector<ENUM_DESCRIPTION> entries(1);
    m_Control->DoGetEnumDescription("PixelFormat", entries);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(1, entries[1].Value);
    EXPECT_EQ("Mono8", entries[1].Symbolic);
    EXPECT_EQ(2, entries[2].Value);
    EXPECT_EQ("Mono16", entries[2].Symbolic);
    // Looking up a value by name also finds an entry that the list leaves out as unavailable.
    // Setting PixelFormat to this 3 is still refused.
    EXPECT_EQ(3, m_Control->DoGetEnumEntryValue("PixelFormat", "BayerRG8"));
}

TEST_F(FeatureControlTest, BufferReadTakesExactlyTheRegister) {
    memcpy(&m_Port.Memory[0x20], "ABCDEFGH", 8);
    uint8_t buffer[12];
    memset(buffer, '*', sizeof(buffer));
    // The buffer has 12 bytes and the register 8, so the last four must keep their asterisks.
    m_Control->DoGetBuffer("LUTBlock", sizeof(buffer), buffer);
    EXPECT_EQ("ABCDEFGH****", std::string(reinterpret_cast<char*>(buffer), sizeof(buffer)));
}

// Counts calls per feature; equal when it stands for the same client callback.
class CCountingCallback : public IFeatureCallback {
public:
    // The map is shared by pointer, so calls received by a clone are counted where the test looks.
    CCountingCallback(int id, std::shared_ptr<std::map<std::string, int>> calls) : m_Id(id), m_Calls(std::move(calls)) {}
    void OnFeature(GenApi::INode* node) override { ++(*m_Calls)[node->GetName().str()]; }
    IFeatureCallback* Clone() const override { return new CCountingCallback(m_Id, m_Calls); }
    bool IsEqual(const IFeatureCallback* other) const override {
        const auto* counting = dynamic_cast<const CCountingCallback*>(other);
        // Only the id decides, so a clone equals its source while two callbacks with different ids
        // stay distinct.
        return counting && counting->m_Id == m_Id;
    }

private:
    int m_Id;
    std::shared_ptr<std::map<std::string, int>> m_Calls;
};

TEST_F(FeatureControlTest, SameCallbackOnTwoFeaturesFiresForBothAndEachRegistrationIsItsOwn) {
    auto calls = std::make_shared<std::map<std::string, int>>();
    CCountingCallback callback(1, calls);
    IFeatureCallbackHandle* width = m_Control->RegisterFeatureCallback("Width", &callback);
    IFeatureCallbackHandle* gain = m_Control->RegisterFeatureCallback("Gain", &callback);
    EXPECT_NE(width, gain);
    // An equal callback registered again is a registration of its own.
    IFeatureCallbackHandle* again = m_Control->RegisterFeatureCallback("Width", &callback);
    EXPECT_NE(width, again);

    m_Control->DoSetInt("Width", 800);
    m_Control->DoSetFloat("Gain", 3);
    // One write to Width reaches both of its registrations, hence two calls, while Gain has a
    // single one.
    EXPECT_EQ(2, (*calls)["Width"]);
    EXPECT_EQ(1, (*calls)["Gain"]);
    m_Control->UnregisterFeatureCallback(again);

    EXPECT_TRUE(m_Control->HasFeatureCallbackHandle("Width", width));
    // A handle is valid only together with the feature it was registered for.
    EXPECT_FALSE(m_Control->HasFeatureCallbackHandle("Gain", width));
    m_Control->UnregisterFeatureCallback(width);
    EXPECT_FALSE(m_Control->HasFeatureCallbackHandle("Width", width));
    m_Control->DoSetInt("Width", 1024);
    m_Control->DoSetFloat("Gain", 4);
    // With both Width registrations gone, the second write adds nothing; Gain is still registered
    // and goes from one to two.
    EXPECT_EQ(2, (*calls)["Width"]);
    EXPECT_EQ(2, (*calls)["Gain"]);
}

TEST_F(FeatureControlTest, UnknownHandlesAndNamesAreRefusedQuietlyOrByClass) {
    auto calls = std::make_shared<std::map<std::string, int>>();
    CCountingCallback callback(2, calls);
    // A second control on the same map has handles of its own, which m_Control must not accept as
    // its own.
    CFeatureControl other(m_NodeMap.get());
    IFeatureCallbackHandle* foreign = other.RegisterFeatureCallback("Width", &callback);
    m_Control->UnregisterFeatureCallback(foreign);
    m_Control->UnregisterFeatureCallback(nullptr);
    m_Control->DoSetInt("Width", 800);
    // The foreign registration survived both removals, and it fires although the write came
    // through m_Control, because the two controls share the nodes.
    EXPECT_EQ(1, (*calls)["Width"]);
    EXPECT_THROW(m_Control->RegisterFeatureCallback("NoSuchFeature", &callback), CNotImplementedError);
}

TEST_F(FeatureControlTest, UnregisterAllGoesOnWhenTheMapIsGone) {
    auto calls = std::make_shared<std::map<std::string, int>>();
    CCountingCallback first(3, calls);
    CCountingCallback second(4, calls);
    IFeatureCallbackHandle* handle = m_Control->RegisterFeatureCallback("Width", &first);
    m_Control->RegisterFeatureCallback("Gain", &second);
    // Destroys the nodes while callbacks are still registered. The control must then drop its own
    // records without an exception; resetting the empty pointer again in TearDown does nothing.
    m_NodeMap.reset();
    m_Control->UnregisterAllFeatureCallbacks();
    EXPECT_FALSE(m_Control->HasFeatureCallbackHandle("Width", handle));
}

}  // namespace
