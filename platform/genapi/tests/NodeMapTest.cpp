/*
 * Checks the behaviour of a loaded node map: interfaces, access modes, ranges, conversions,
 * enumerations, selectors, caching, callbacks, polling and locking. Tests on the fixture share one
 * larger description and a memory port, write through nodes and look at the register bytes or
 * access counts in the port, or change the bytes and look at the nodes. The remaining tests mostly
 * load a small description of their own, so that the numbers they expect can be followed from the
 * XML beside them. A map has to be loaded before a port is connected, and a register changed
 * behind the cache is seen when its node is invalidated or is not cached.
 */
#include "MemoryPort.h"
#include "TempFile.h"
#include "TestDescription.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <atomic>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

using namespace GenApi;

namespace {

// GoogleTest builds a new fixture for each test, so values written in one test do not reach
// another. The members have to be public: one test hands the fixture to lambdas as a NodeMapTest&,
// and a derived test class may not reach protected members through a reference to its base.
class NodeMapTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The load comes first because connecting an empty reference throws. A failed ASSERT in
        // SetUp keeps the test body from running, so no test goes on without a port.
        map._LoadXMLFromString(TestDescription);
        ASSERT_TRUE(map._Connect(&port, "Device"));
    }
    template <class T>
    T* Node(const char* name)
    {
        // The cast may go sideways, from INode to a value interface of the same object. It gives
        // null for an unknown name as well as for a node of another kind, and the check reports
        // the name in both cases.
        T* node = dynamic_cast<T*>(map._GetNode(name));
        EXPECT_NE(node, nullptr) << name;
        return node;
    }
    // The name must be that of an integer node in the description, as the pointer is dereferenced
    // without another test. The same holds for Float and a floating node.
    IInteger& Int(const char* name) { return *Node<IInteger>(name); }
    IFloat& Float(const char* name) { return *Node<IFloat>(name); }

    CNodeMapRef map{"Device"};
    CMemoryPort port;
};

TEST_F(NodeMapTest, EveryFeatureUnderRootReadsAndWritesBack)
{
    // The port starts as zeros, and the range test shows that Height refuses 0 and that Width
    // starts at 16. Without valid values first, writing back the text just read would fail further
    // down.
    Int("Width").SetValue(64);
    Int("Height").SetValue(8);
    Float("ExposureTime").SetValue(100);
    Node<IEnumeration>("PixelFormat")->FromString("Mono8");
    CCategoryPtr root = map._GetNode("Root");
    ASSERT_TRUE(root.IsValid());
    // Walks the category tree with a stack of its own instead of recursion. Visited categories are
    // not remembered, so a feature listed in two categories would be counted twice and a cycle of
    // categories would not end.
    std::vector<ICategory*> pending{root};
    int features = 0;
    while (!pending.empty()) {
        ICategory* category = pending.back();
        pending.pop_back();
        FeatureList_t list;
        category->GetFeatures(list);
        for (IValue* value : list) {
            INode* node = value->GetNode();
            SCOPED_TRACE(node->GetName().c_str());
            EXPECT_TRUE(node->IsFeature());
            // A category under a category is put on the stack and left out of the count; its own
            // features are counted when its turn comes.
            if (auto* sub = dynamic_cast<ICategory*>(value)) {
                pending.push_back(sub);
                continue;
            }
            // Counted before the filters below, so the total of 23 includes features that cannot
            // be read now and commands.
            ++features;
            EAccessMode mode = node->GetAccessMode();
            if (mode != RO && mode != RW)
                continue;
            if (node->GetPrincipalInterfaceType() == intfICommand)
                continue;
            gcstring text = value->ToString();
            // An enumeration is read as text but not written back. For the other kinds the text of
            // ToString has to be accepted by FromString as it stands, whatever the representation.
            if (mode == RW && node->GetPrincipalInterfaceType() != intfIEnumeration) {
                EXPECT_NO_THROW(value->FromString(text)) << text;
            }
        }
    }
    // This number belongs to the shared description: a feature added to or taken from its
    // categories has to be matched here.
    EXPECT_EQ(features, 23);
}

TEST_F(NodeMapTest, NodeMapListsNamedNodesAndEntries)
{
    // An entry is found under a composed name: EnumEntry_, the enumeration, another underscore and
    // the entry's Name. An unknown name gives null rather than an exception, and so does the name
    // with a # in it.
    NodeList_t nodes;
    static_cast<INodeMap*>(map)->GetNodes(nodes);
    EXPECT_EQ(nodes.size(), static_cast<INodeMap*>(map)->GetNumNodes());
    EXPECT_NE(map._GetNode("EnumEntry_PixelFormat_Mono8"), nullptr);
    EXPECT_NE(map._GetNode("FlagA"), nullptr);
    EXPECT_EQ(map._GetNode("Nope"), nullptr);
    EXPECT_EQ(map._GetNode("AddressByFormula#Address0"), nullptr);
}

TEST_F(NodeMapTest, PrincipalInterfaceTypesAndTypedCasts)
{
    // The principal type tells what a node is shown as, the cast which interfaces it offers. Some
    // rows also hold what must be absent: PayloadSize is not a float, FrameTime is not an integer,
    // and the port is no IValue, so code that walks nodes cannot take each of them for a value.
    struct CCase {
        const char* name;
        EInterfaceType type;
        std::function<bool(INode*)> cast;
    } cases[] = {
        {"Width", intfIInteger, [](INode* n) { return dynamic_cast<IInteger*>(n) && dynamic_cast<ISelector*>(n); }},
        {"HeightReg", intfIInteger, [](INode* n) { return dynamic_cast<IInteger*>(n) != nullptr; }},
        {"PayloadSize", intfIInteger, [](INode* n) { return dynamic_cast<IFloat*>(n) == nullptr; }},
        {"OffsetXHalf", intfIInteger, [](INode* n) { return dynamic_cast<IInteger*>(n) != nullptr; }},
        {"FlagA", intfIInteger, [](INode* n) { return dynamic_cast<IInteger*>(n) != nullptr; }},
        {"ExposureTime", intfIFloat, [](INode* n) { return dynamic_cast<IFloat*>(n) != nullptr; }},
        {"ExposureConverter", intfIFloat, [](INode* n) { return dynamic_cast<IFloat*>(n) != nullptr; }},
        {"GainReg", intfIFloat, [](INode* n) { return dynamic_cast<IFloat*>(n) != nullptr; }},
        {"FrameTime", intfIFloat, [](INode* n) { return dynamic_cast<IInteger*>(n) == nullptr; }},
        {"ReverseX", intfIBoolean, [](INode* n) { return dynamic_cast<IBoolean*>(n) != nullptr; }},
        {"AcquisitionStart", intfICommand, [](INode* n) { return dynamic_cast<ICommand*>(n) != nullptr; }},
        {"DeviceVendorName", intfIString, [](INode* n) { return dynamic_cast<IString*>(n) != nullptr; }},
        {"DeviceUserID", intfIString, [](INode* n) { return dynamic_cast<IString*>(n) != nullptr; }},
        {"LUTValueAll", intfIRegister, [](INode* n) { return dynamic_cast<IRegister*>(n) != nullptr; }},
        {"Root", intfICategory, [](INode* n) { return dynamic_cast<ICategory*>(n) && dynamic_cast<IValue*>(n); }},
        {"PixelFormat", intfIEnumeration, [](INode* n) { return dynamic_cast<IEnumeration*>(n) && dynamic_cast<ISelector*>(n); }},
        {"EnumEntry_PixelFormat_Mono8", intfIEnumEntry, [](INode* n) { return dynamic_cast<IEnumEntry*>(n) != nullptr; }},
        {"Device", intfIPort, [](INode* n) { return dynamic_cast<IPort*>(n) && !dynamic_cast<IValue*>(n); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        INode* node = map._GetNode(c.name);
        // The pointer is used right below, so a missing node has to end the test here.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetPrincipalInterfaceType(), c.type);
        EXPECT_TRUE(c.cast(node));
    }
}

TEST_F(NodeMapTest, PresentationProperties)
{
    INode* width = map._GetNode("Width");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    EXPECT_EQ(width->GetToolTip(), "Image width");
    EXPECT_EQ(width->GetDescription(), "Width of the image in pixels.");
    EXPECT_EQ(width->GetNameSpace(), Standard);
    // Asking for the qualified name puts the prefix of the namespace in front, Std:: for a node in
    // Standard; GetName without an argument returns the bare name used for lookups.
    EXPECT_EQ(width->GetName(true), "Std::Width");
    EXPECT_TRUE(width->IsStreamable());
    EXPECT_EQ(Int("Width").GetUnit(), "px");
    EXPECT_EQ(map._GetNode("Height")->GetVisibility(), Expert);
    EXPECT_EQ(map._GetNode("Binning")->GetVisibility(), Guru);
    EXPECT_EQ(map._GetNode("WidthMax")->GetVisibility(), Invisible);
    EXPECT_EQ(map._GetNode("WidthReg")->GetDisplayName(), "WidthReg");
    EXPECT_FALSE(map._GetNode("WidthReg")->IsFeature());
    EXPECT_EQ(map._GetNode("WidthReg")->GetDeviceName(), "Device");
    // XML does not allow a bare ampersand in text, so this comparison also holds that character
    // references are resolved when the description is read.
    EXPECT_EQ(Node<IString>("DeviceVendorName")->GetValue(), "Zorvin & Co");
    EXPECT_EQ(Float("ExposureTime").GetUnit(), "us");
    EXPECT_EQ(map._GetNode("Temperature")->GetPollingTime(), 1000);
    EXPECT_EQ(map._GetNode("Temperature")->GetCachingMode(), NoCache);
    EXPECT_EQ(map._GetNode("WidthReg")->GetCachingMode(), WriteThrough);
}

// ---- access -----------------------------------------------------------------

TEST_F(NodeMapTest, AccessModesFollowLinksImposedModesAndLocks)
{
    // The expected modes on a connected port before anything is written. NI stands apart from NA:
    // the Hidden entry is not implemented at all, while BayerRG8 may become available, as the
    // enumeration test shows.
    struct CCase {
        const char* name;
        EAccessMode mode;
    } cases[] = {
        {"Width", RW}, {"PayloadSize", RO}, {"Temperature", RO}, {"DeviceVendorName", RO},
        {"NotImplemented", NI}, {"NotAvailable", NA}, {"Root", RO}, {"EnumEntry_PixelFormat_Mono8", RO},
        {"EnumEntry_PixelFormat_Hidden", NI}, {"EnumEntry_PixelFormat_BayerRG8", NA}, {"AddressByFormula", RO},
        {"Device", RW},
    };
    for (const CCase& c : cases)
        EXPECT_EQ(map._GetNode(c.name)->GetAccessMode(), c.mode) << c.name;

    // The lock takes away writing, not reading: Width falls from RW to RO. The refused value 64 is
    // itself valid, since the same write goes through once the lock is 0 again, so the exception
    // is about access and not about range.
    Int("TLParamsLocked").SetValue(1);
    EXPECT_EQ(map._GetNode("Width")->GetAccessMode(), RO);
    EXPECT_THROW(Int("Width").SetValue(64), GenICam::AccessException);
    Int("TLParamsLocked").SetValue(0);
    EXPECT_NO_THROW(Int("Width").SetValue(64));

    // Reading a node that is NA or NI and writing one that is RO raise the same exception type,
    // for integers, floats and strings alike.
    EXPECT_THROW(Int("NotAvailable").GetValue(), GenICam::AccessException);
    EXPECT_THROW(Int("NotImplemented").GetValue(), GenICam::AccessException);
    EXPECT_THROW(Node<IString>("DeviceVendorName")->SetValue("x"), GenICam::AccessException);
    EXPECT_THROW(Float("Temperature").SetValue(1.0), GenICam::AccessException);
    EXPECT_THROW(Int("PayloadSize").SetValue(1), GenICam::AccessException);

    // An imposed mode narrows what the node had: Height could be read and written before.
    map._GetNode("Height")->ImposeAccessMode(RO);
    EXPECT_EQ(map._GetNode("Height")->GetAccessMode(), RO);
}

TEST_F(NodeMapTest, PortAccessModeLimitsRegisterNodes)
{
    // The client's access mode is taken up when the map is invalidated.
    port.accessMode = RO;
    map._InvalidateNodes();
    EXPECT_EQ(map._GetNode("Width")->GetAccessMode(), RO);
    port.accessMode = NA;
    map._InvalidateNodes();
    EXPECT_EQ(map._GetNode("Width")->GetAccessMode(), NA);
    EXPECT_THROW(Int("Width").GetValue(), GenICam::AccessException);
    // WidthMax stays RW while the port is NA, so its access does not depend on the port as that of
    // Width does.
    EXPECT_EQ(map._GetNode("WidthMax")->GetAccessMode(), RW);
}

TEST(NodeMapUnconnected, RegisterNodesAreNotAvailableAndConnectChecksThePortName)
{
    // A loaded map without a port: the nodes exist and can be looked up, but Width is NA and
    // refuses to be read.
    CNodeMapRef map;
    map._LoadXMLFromString(TestDescription);
    EXPECT_EQ(map._GetNode("Width")->GetAccessMode(), NA);
    EXPECT_THROW(dynamic_cast<IInteger*>(map._GetNode("Width"))->GetValue(), GenICam::AccessException);
    CMemoryPort port;
    // Connect answers with false, not an exception, both for a name that does not exist and for
    // Width, a node that is not a port. Without a name it succeeds on this description.
    EXPECT_FALSE(map._Connect(&port, "Camera"));
    EXPECT_FALSE(map._Connect(&port, "Width"));
    EXPECT_TRUE(map._Connect(&port));
}

TEST(NodeMapEmpty, AnEmptyReferenceRaisesAccessException)
{
    // Four uses of a reference that has no map: asking whether it is loaded is allowed, while
    // looking up a node, converting to INodeMap* and connecting throw. The last differs from a
    // wrong port name on a loaded map, which returns false.
    CNodeMapRef map;
    EXPECT_FALSE(map._IsLoaded());
    EXPECT_THROW(map._GetNode("Width"), GenICam::AccessException);
    EXPECT_THROW(static_cast<INodeMap*>(map), GenICam::AccessException);
    CMemoryPort port;
    EXPECT_THROW(map._Connect(&port, "Device"), GenICam::AccessException);
}

// ---- values, ranges, increments ----------------------------------------------

TEST_F(NodeMapTest, IntegerRangeAndIncrementChecks)
{
    // The Width rows separate three reasons to refuse: 15 is below the minimum of 16, 4100 lies on
    // the grid but above 4096, and 642 is in range but 626 above the minimum, which is no multiple
    // of 4. FlagB covers both ends of a signed byte.
    struct CCase {
        const char* name;
        int64_t value;
        bool accepted;
    } cases[] = {
        {"Width", 640, true}, {"Width", 16, true}, {"Width", 4096, true}, {"Width", 15, false},
        {"Width", 4100, false}, {"Width", 642, false}, {"Height", 2048, true}, {"Height", 0, false},
        {"Binning", 15, true}, {"Binning", 16, false}, {"FlagB", -128, true}, {"FlagB", 127, true},
        {"FlagB", 128, false}, {"LUTIndex", 4, false}, {"OffsetXHalf", 30000, true},
        {"OffsetXHalf", 40000, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value));
        if (c.accepted) {
            // Accepted values are read back too, so a value that was clipped or cut to the width
            // of its field would be noticed.
            Int(c.name).SetValue(c.value);
            EXPECT_EQ(Int(c.name).GetValue(), c.value);
        } else {
            EXPECT_THROW(Int(c.name).SetValue(c.value), GenICam::OutOfRangeException);
        }
    }
    EXPECT_EQ(Int("Width").GetMin(), 16);
    EXPECT_EQ(Int("Width").GetMax(), 4096);
    EXPECT_EQ(Int("Width").GetInc(), 4);
    EXPECT_EQ(Int("HeightReg").GetMax(), 65535);
    EXPECT_EQ(Int("FlagB").GetMin(), -128);
    // OffsetXHalf stores twice its value, as the converter test shows with 100 and 200. Its limit
    // of 32767 therefore stands for 65534 in the register.
    EXPECT_EQ(Int("OffsetXHalf").GetMax(), 32767);
}

TEST_F(NodeMapTest, LinkedMaximumFollowsItsNode)
{
    // 8000 would be refused under the former maximum of 4096. It passes now because the limit is
    // taken from WidthMax, and it lies on the grid: 8000 - 16 is 1996 steps of 4.
    Int("WidthMax").SetValue(8192);
    EXPECT_EQ(Int("Width").GetMax(), 8192);
    Int("Width").SetValue(8000);
    EXPECT_EQ(port.Load32BE(0x100), 8000u);
}

TEST_F(NodeMapTest, RegistersUseTheirByteOrderAndBitFields)
{
    // 0x280 is 640 and lies in memory as 00 00 02 80, the highest byte first.
    Int("Width").SetValue(0x280);
    EXPECT_EQ(port.Load32BE(0x100), 0x280u);
    // Height and Binning share one little-endian word, Height from bit 0 and Binning from bit 16.
    // Binning is written second and has to leave the 1000 in the low half: 3 * 65536 + 1000 =
    // 197608.
    Int("Height").SetValue(1000);
    Int("Binning").SetValue(3);
    EXPECT_EQ(port.Load32LE(0x104), (3u << 16) | 1000u);
    EXPECT_EQ(Int("Height").GetValue(), 1000);

    // Two fields in neighbouring bytes. FlagB is signed, so -2 becomes 0xFE in its byte, and the 1
    // that ReverseX wrote at 0x153 has to survive that write.
    Node<IBoolean>("ReverseX")->SetValue(true);
    EXPECT_EQ(port.memory[0x153], 0x01);
    Int("FlagB").SetValue(-2);
    EXPECT_EQ(port.memory[0x152], 0xFE);
    EXPECT_EQ(port.memory[0x153], 0x01);
    EXPECT_TRUE(Node<IBoolean>("ReverseX")->GetValue());

    Float("GainAbs").SetValue(2.5);
    // 2.5 is 1.25 * 2, which gives an IEEE single the exponent field 128 and the fraction 0.25,
    // together 0x40200000; stored big-endian.
    EXPECT_EQ(port.Load32BE(0x118), 0x40200000u);
    port.memory[0x120 + 7] = 0x40;  // 2.0 as little-endian double
    EXPECT_DOUBLE_EQ(Float("Temperature").GetValue(), 2.0);
}

TEST_F(NodeMapTest, FloatConvertersAndSwissKnives)
{
    // The register counts in tens: 500 is stored as 50 and multiplied again on reading.
    Float("ExposureTime").SetValue(500.0);
    EXPECT_EQ(port.Load32LE(0x10C), 50u);
    EXPECT_DOUBLE_EQ(Float("ExposureTime").GetValue(), 500.0);
    // E in a floating formula is Euler's number, not the variable named E.
    EXPECT_DOUBLE_EQ(Float("FrameTime").GetValue(), 2.71828182845904523536 / 1000 + 0.5);
    // The limit is converted from the register: the largest 32-bit count, 4294967295, times 10.
    EXPECT_DOUBLE_EQ(Float("ExposureConverter").GetMax(), 42949672950.0);
    EXPECT_THROW(Float("ExposureTime").SetValue(5.0), GenICam::OutOfRangeException);
    // The float's own increment only advises: off-grid writes stay as written.
    Float("GainAbs").SetValue(2.25);
    EXPECT_DOUBLE_EQ(Float("GainAbs").GetValue(true), 2.25);
    Float("GainAbs").SetValue(23.9);
    // 23.9 has no exact form in single precision, so the value read back differs from the double
    // 23.9 and is compared as a float. The 2.25 above is exact in both formats and can be compared
    // as a double.
    EXPECT_FLOAT_EQ(static_cast<float>(Float("GainAbs").GetValue()), 23.9f);
    EXPECT_THROW(Float("GainAbs").SetValue(30), GenICam::OutOfRangeException);
    EXPECT_TRUE(Float("GainAbs").HasInc());
    EXPECT_DOUBLE_EQ(Float("GainAbs").GetInc(), 0.5);
    // A float without an increment has to be asked with HasInc first, since GetInc throws instead
    // of returning a default.
    EXPECT_FALSE(Float("ExposureTime").HasInc());
    EXPECT_THROW(Float("ExposureTime").GetInc(), GenICam::AccessException);

    Int("OffsetXHalf").SetValue(100);
    // 100 is doubled on its way to the register, and 200 still fits in the first byte of the
    // little-endian word.
    EXPECT_EQ(port.memory[0x110], 200);
    EXPECT_EQ(Int("OffsetXHalf").GetValue(), 100);
}

// A float's own increment only advises: a write in range is stored as
// given and reads back verified. Over an integer, a write is rounded and goes
// to the nearest point of the integer's grid, wherever the grid starts.
TEST(NodeMapFloatGrid, OffGridWritesStayOnAFloatAndGoToTheNearestPointOfAnInteger)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Float Name='Stepped'><Value>2</Value><Min>2</Min><Max>28</Max><Inc>4</Inc></Float>"
                           "<Float Name='OverInteger'><pValue>Raw</pValue></Float>"
                           "<Integer Name='Raw'><Value>10</Value><Min>10</Min><Max>100</Max><Inc>5</Inc></Integer>"
                           "<Float Name='OverUnbounded'><pValue>Unbounded</pValue></Float>"
                           "<Integer Name='Unbounded'><Value>0</Value></Integer>"
                           "</RegisterDescription>");
    auto& stepped = dynamic_cast<IFloat&>(*map._GetNode("Stepped"));
    // With steps of 4 from 2 the grid is 2, 6, 10 up to 26. So 20, 20.1, 4.5 and even the maximum
    // 28 lie off it, and are kept unchanged. The read asks for verification, which must not object
    // to them either.
    const std::pair<double, double> steppedWrites[] = {{20, 20}, {20.1, 20.1}, {4.5, 4.5}, {2, 2}, {28, 28}};
    for (auto [written, stored] : steppedWrites) {
        stepped.SetValue(written);
        EXPECT_DOUBLE_EQ(stepped.GetValue(true), stored) << written;
    }
    EXPECT_THROW(stepped.SetValue(28.5), GenICam::OutOfRangeException);
    EXPECT_THROW(stepped.SetValue(1), GenICam::OutOfRangeException);
    EXPECT_DOUBLE_EQ(stepped.GetInc(), 4.0);

    auto& over = dynamic_cast<IFloat&>(*map._GetNode("OverInteger"));
    auto& raw = dynamic_cast<IInteger&>(*map._GetNode("Raw"));
    // The float has no increment of its own here; the 5 comes from the integer behind it.
    EXPECT_TRUE(over.HasInc());
    EXPECT_DOUBLE_EQ(over.GetInc(), 5.0);
    // The grid is 10, 15, 20 up to 100. 27.5 is rounded to 28, which is 2 from 30 and 3 from 25,
    // so 30 is stored. 22.4 is rounded to 22 and goes down to 20, and 12.4 becomes 12 and then 10.
    const std::pair<double, int64_t> overWrites[] = {{27.5, 30}, {23, 25}, {22.4, 20}, {24.9, 25}, {12.4, 10}, {99.9, 100}};
    for (auto [written, stored] : overWrites) {
        over.SetValue(written);
        EXPECT_EQ(raw.GetValue(), stored) << written;
    }
    // Both values would round to a valid end, 100 and 10. They are refused because the range is
    // held against the value as written, before any rounding.
    EXPECT_THROW(over.SetValue(100.1), GenICam::OutOfRangeException);
    EXPECT_THROW(over.SetValue(9.9), GenICam::OutOfRangeException);

    auto& overUnbounded = dynamic_cast<IFloat&>(*map._GetNode("OverUnbounded"));
    auto& unbounded = dynamic_cast<IInteger&>(*map._GetNode("Unbounded"));
    // Without a grid just the rounding is left, halves going away from zero: 2.5 becomes 3 and
    // -2.5 becomes -3. The last row is large yet exact as a double, so the result must not lose
    // its final digit.
    const std::pair<double, int64_t> unboundedWrites[] = {{2.5, 3}, {2.4, 2}, {-2.5, -3}, {-2.4, -2}, {1e15 + 0.5, 1000000000000001}};
    for (auto [written, stored] : unboundedWrites) {
        overUnbounded.SetValue(written);
        EXPECT_EQ(unbounded.GetValue(), stored) << written;
    }
}

// Takes each value through three steps: the text shown for the description's value, another
// spelling written in, and the shown text itself written back. The display has to be the same
// after each.
TEST(NodeMapText, ValuesAreShownTheWayTheDescriptionAsks)
{
    struct CCase {
        const char* node;
        const char* shown;
        const char* written;  // another form FromString takes for the same value
    } cases[] = {
        {"<Integer Name='N'><Value>255</Value><Representation>HexNumber</Representation></Integer>", "0xff", "255"},
        {"<Integer Name='N'><Value>255</Value></Integer>", "255", "0xFF"},
        {"<Integer Name='N'><Value>3232255234</Value><Representation>IPV4Address</Representation></Integer>", "192.168.77.2",
         "3232255234"},
        {"<Integer Name='N'><Value>0</Value><Representation>IPV4Address</Representation></Integer>", "0.0.0.0", " 0.0.0.0 "},
        {"<Integer Name='N'><Value>0x001122334455</Value><Representation>MACAddress</Representation></Integer>",
         "00:11:22:33:44:55", "73588229205"},
        {"<Integer Name='N'><Value>0xAABBCCDDEEFF</Value><Representation>MACAddress</Representation></Integer>",
         "aa:bb:cc:dd:ee:ff", "AA:BB:CC:DD:EE:FF"},
        {"<Float Name='N'><Value>3.14159265</Value><DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>2</DisplayPrecision></Float>", "3.14", "3.14e0"},
        {"<Float Name='N'><Value>1500</Value><DisplayNotation>Scientific</DisplayNotation><DisplayPrecision>3</DisplayPrecision></Float>", "1.500e+03", "1500.0"},
        {"<Float Name='N'><Value>0.000123456789</Value></Float>", "0.000123457", "1.23457e-4"},
        {"<Float Name='N'><Value>1234567</Value><DisplayPrecision>4</DisplayPrecision></Float>", "1.235e+06", "1235000"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.node);
        CNodeMapRef map;
        map._LoadXMLFromString((std::string("<RegisterDescription>") + c.node + "</RegisterDescription>").c_str());
        auto& value = dynamic_cast<IValue&>(*map._GetNode("N"));
        // For floats the text is shorter than the value, so the steps compare the text and not the
        // number. With two fixed digits 3.14159265 is shown as 3.14, and after writing 3.14 the
        // node holds a different number that looks the same. Without a notation the precision
        // counts significant digits: four of them turn 1234567 into 1.235e+06.
        EXPECT_EQ(value.ToString(), c.shown);
        value.FromString(c.written);
        EXPECT_EQ(value.ToString(), c.shown);
        value.FromString(c.shown);
        EXPECT_EQ(value.ToString(), c.shown);
    }
}

TEST(NodeMapText, AddressTextsOutsideTheirFormAreRefused)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Integer Name='IP'><Value>1</Value><Max>4294967295</Max><Representation>IPV4Address</Representation></Integer>"
                           "<Integer Name='MAC'><Value>1</Value><Representation>MACAddress</Representation></Integer>"
                           "</RegisterDescription>");
    // Each text breaks the form in one way: too few or too many parts, a part above 255, an empty
    // part, a sign, a part with too many digits, trailing characters, a wrong separator or digit,
    // or the form of the other address kind.
    const std::pair<const char*, const char*> refused[] = {
        {"IP", "192.168.77"},   {"IP", "192.168.77.2.1"}, {"IP", "256.1.1.1"}, {"IP", "1..2.3"},
        {"IP", "-1.2.3.4"},     {"IP", "0001.2.3.4"},     {"IP", "1.2.3.4x"},  {"IP", "00:11:22:33:44:55"},
        {"MAC", "00:11:22:33:44"}, {"MAC", "00:11:22:33:44:55:66"}, {"MAC", "001:1:22:33:44:55"}, {"MAC", "0g:11:22:33:44:55"},
        {"MAC", "00-11-22-33-44-55"}, {"MAC", "192.168.77.2"},
    };
    for (auto [node, text] : refused) {
        SCOPED_TRACE(text);
        auto& value = dynamic_cast<IValue&>(*map._GetNode(node));
        EXPECT_THROW(value.FromString(text), GenICam::InvalidArgumentException);
    }
    // An address beyond the node's range is a range error, not a parse error.
    map._LoadXMLFromString("<RegisterDescription><Integer Name='IP'><Value>1</Value><Max>255</Max>"
                           "<Representation>IPV4Address</Representation></Integer></RegisterDescription>");
    EXPECT_THROW(dynamic_cast<IValue&>(*map._GetNode("IP")).FromString("0.0.1.0"), GenICam::OutOfRangeException);
}

// A converter that writes a float onto an integer with an increment rounds
// it to the nearest integer, a half away from zero, and then takes the nearest
// grid point, never past the maximum; the whole 64-bit range converts, its
// lowest value included.
TEST(NodeMapConverter, WritesOntoAnIntegerLandOnItsGridAcrossTheWholeRange)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Converter Name='Stepped'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Grid</pValue></Converter>"
                           "<Integer Name='Grid'><Value>1</Value><Min>1</Min><Max>10</Max><Inc>4</Inc></Integer>"
                           "<Converter Name='Wide'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Any</pValue></Converter>"
                           "<Integer Name='Any'><Value>0</Value></Integer>"
                           "</RegisterDescription>");
    auto& stepped = dynamic_cast<IFloat&>(*map._GetNode("Stepped"));
    auto& grid = dynamic_cast<IInteger&>(*map._GetNode("Grid"));
    // The grid is 1, 5, 9, because 13 would lie above the maximum of 10. 2.9 is rounded to 3,
    // halfway between 1 and 5, and goes to the lower point 1. 4.5 is rounded up to 5. 8.1 becomes
    // 8 and then 9. 10 is itself in range and goes down to 9, the last point there is.
    const std::pair<double, int64_t> writes[] = {{1, 1},   {2.9, 1}, {3, 1},   {3.1, 1},  {4.5, 5}, {4.9, 5}, {5, 5},
                                                 {5.4, 5}, {6.9, 5}, {7, 5},   {7.2, 5},  {8.1, 9}, {8.99, 9}, {9, 9}, {10, 9}};
    for (auto [written, stored] : writes) {
        stepped.SetValue(written);
        EXPECT_EQ(grid.GetValue(), stored) << written;
    }
    EXPECT_THROW(stepped.SetValue(10.5), GenICam::OutOfRangeException);
    EXPECT_THROW(stepped.SetValue(0), GenICam::OutOfRangeException);
    EXPECT_THROW(grid.SetValue(6), GenICam::OutOfRangeException);  // the integer's own writes stay strict

    auto& wide = dynamic_cast<IFloat&>(*map._GetNode("Wide"));
    auto& any = dynamic_cast<IInteger&>(*map._GetNode("Any"));
    // The minimum is -2^63, which a double holds exactly. Next to it doubles are 1024 apart, so
    // the other two rows use the closest neighbours that exist: 1024 above the lowest value and
    // 1024 below 2^63.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    const std::pair<double, int64_t> extremes[] = {
        {-9223372036854775808.0, lowest}, {-9223372036854774784.0, lowest + 1024}, {9223372036854774784.0, -(lowest + 1024)}};
    for (auto [written, stored] : extremes) {
        wide.SetValue(written);
        EXPECT_EQ(any.GetValue(), stored) << written;
    }
    // This double is 2^63, one more than the largest int64_t. It has to be refused before it is
    // converted, as casting it to int64_t would be undefined.
    EXPECT_THROW(wide.SetValue(9223372036854775808.0), GenICam::OutOfRangeException);
}

// Values measured on the reference: a Converter and a Float over an integer
// put a float on the same grid point, the rounded value's nearest, a tie
// going to the lower point.
TEST(NodeMapConverter, ConvertersAndFloatsPutAWriteOnTheSameGridPoint)
{
    // Each row gives the integer's limits and step, the float written, and the integer expected
    // through either path.
    struct CRow {
        int64_t min, max, inc;
        double written;
        int64_t stored;
    } rows[] = {
        {10, 1000, 10, 506, 510},   {10, 1000, 10, 509, 510},  {10, 1000, 10, 515.5, 520}, {10, 1000, 10, 996, 1000},
        {10, 1000, 10, 16, 20},     {10, 1000, 10, 505, 500},  {10, 1000, 10, 515, 510},   {10, 1000, 10, 25, 20},
        {10, 1000, 10, 14.5, 10},   {10, 1000, 10, 15.5, 20},  {1, 97, 4, 8.1, 9},         {1, 97, 4, 3, 1},
        {1, 97, 4, 3.1, 1},         {1, 97, 4, 7, 5},          {1, 97, 4, 6.5, 5},         {-7, 50, 3, -5, -4},
        {-7, 50, 3, -2.4, -1},      {-7, 50, 3, 0.5, 2},       {-7, 50, 3, 49, 50},        {-7, 50, 3, -5.5, -7},
        {-7, 50, 3, -6.5, -7},      {-7, 50, 3, 48.5, 50},     {0, 995, 10, 994, 990},  {0, 996, 10, 996, 990},
    };
    for (const CRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.min) + ".." + std::to_string(row.max) + " step " + std::to_string(row.inc) +
                     ", written " + std::to_string(row.written));
        const std::string grid = "<Integer Name='Grid'><Value>" + std::to_string(row.min) + "</Value><Min>" +
                                 std::to_string(row.min) + "</Min><Max>" + std::to_string(row.max) + "</Max><Inc>" +
                                 std::to_string(row.inc) + "</Inc></Integer>";
        CNodeMapRef map;
        map._LoadXMLFromString(("<RegisterDescription>"
                                "<Converter Name='Converter'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Grid</pValue></Converter>"
                                "<Float Name='Float'><pValue>Grid</pValue></Float>" +
                                grid + "</RegisterDescription>")
                                   .c_str());
        auto& stored = dynamic_cast<IInteger&>(*map._GetNode("Grid"));
        for (const char* path : {"Converter", "Float"}) {
            // Going back to the minimum gives both paths the same start, so in most rows a second
            // path that wrote nothing would not pass on the result of the first.
            stored.SetValue(row.min);
            dynamic_cast<IFloat&>(*map._GetNode(path)).SetValue(row.written);
            EXPECT_EQ(stored.GetValue(), row.stored) << path;
        }
    }
    // A scaled gain: 50.9 is 509 raw, whose nearest point is 510.
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Converter Name='Gain'><FormulaTo>FROM * 10</FormulaTo><FormulaFrom>TO / 10</FormulaFrom><pValue>GainRaw</pValue></Converter>"
                           "<Integer Name='GainRaw'><Value>0</Value><Min>0</Min><Max>1000</Max><Inc>10</Inc></Integer>"
                           "</RegisterDescription>");
    auto& gain = dynamic_cast<IFloat&>(*map._GetNode("Gain"));
    gain.SetValue(50.9);
    EXPECT_DOUBLE_EQ(gain.GetValue(), 51);
}

// A varying slope maps the target's ends nowhere in particular: such a
// converter has no limits of its own, and the target checks what is written.
TEST(NodeMapConverter, AVaryingSlopeLeavesTheLimitsToTheTarget)
{
    // Both targets start at 30, which reads as (30 - 25) squared, 25. Converting the ends of the
    // first target would give 625 and 5625, and those of the second 5625 twice; either way the
    // present value 25 would lie outside its own limits.
    const char* const targets[] = {"<Integer Name='T'><Value>30</Value><Min>0</Min><Max>100</Max></Integer>",
                                   "<Integer Name='T'><Value>30</Value><Min>-50</Min><Max>100</Max></Integer>"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        CNodeMapRef map;
        map._LoadXMLFromString((std::string("<RegisterDescription>"
                                            "<Converter Name='C'><FormulaTo>25 + SQRT(FROM)</FormulaTo>"
                                            "<FormulaFrom>(TO - 25) * (TO - 25)</FormulaFrom><pValue>T</pValue><Slope>Varying</Slope></Converter>"
                                            "<IntConverter Name='I'><FormulaTo>25 + FROM / 10</FormulaTo>"
                                            "<FormulaFrom>(TO - 25) * (TO - 25)</FormulaFrom><pValue>T</pValue><Slope>Varying</Slope></IntConverter>") +
                                target + "</RegisterDescription>")
                                   .c_str());
        auto& converter = dynamic_cast<IFloat&>(*map._GetNode("C"));
        auto& intConverter = dynamic_cast<IInteger&>(*map._GetNode("I"));
        auto& raw = dynamic_cast<IInteger&>(*map._GetNode("T"));
        EXPECT_DOUBLE_EQ(converter.GetValue(), 25);
        EXPECT_LE(converter.GetMin(), 25);
        EXPECT_GE(converter.GetMax(), 25);
        EXPECT_LE(intConverter.GetMin(), 25);
        EXPECT_GE(intConverter.GetMax(), 25);
        // 25 + SQRT(100) is 35 in the target. The integer converter uses another FormulaTo, so 400
        // becomes 25 + 400 / 10 = 65. The two formulas of that converter are not inverses of each
        // other, which is why the target is checked and not the value read back.
        converter.SetValue(100);
        EXPECT_EQ(raw.GetValue(), 35);
        intConverter.SetValue(400);
        EXPECT_EQ(raw.GetValue(), 65);
        EXPECT_THROW(converter.SetValue(10000), GenICam::OutOfRangeException);  // 125 is above the target's maximum
        EXPECT_EQ(raw.GetValue(), 65);
    }
    // The other slopes keep the limits converted from the target's ends.
    for (const char* slope : {"Increasing", "Decreasing", "Automatic"}) {
        SCOPED_TRACE(slope);
        CNodeMapRef map;
        map._LoadXMLFromString((std::string("<RegisterDescription><Converter Name='C'><FormulaTo>FROM * -2</FormulaTo>"
                                            "<FormulaFrom>TO / -2</FormulaFrom><pValue>T</pValue><Slope>") +
                                slope + "</Slope></Converter>"
                                        "<Integer Name='T'><Value>0</Value><Min>0</Min><Max>100</Max></Integer></RegisterDescription>")
                                   .c_str());
        auto& converter = dynamic_cast<IFloat&>(*map._GetNode("C"));
        // The target's ends 0 and 100 become 0 and -50, so the falling formula swaps them. The
        // limits come out in the right order for all three slopes, even for the one declared as
        // Increasing. Writing 1 would mean -2 in the target.
        EXPECT_DOUBLE_EQ(converter.GetMin(), -50);
        EXPECT_DOUBLE_EQ(converter.GetMax(), 0);
        EXPECT_THROW(converter.SetValue(1), GenICam::OutOfRangeException);
    }
}

TEST(NodeMapConverter, AConverterWithoutUnitShowsTheUnitOfItsValue)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Converter Name='OverFloat'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Time</pValue></Converter>"
                           "<Converter Name='OverInteger'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Raw</pValue></Converter>"
                           "<Converter Name='Own'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Time</pValue><Unit>s</Unit></Converter>"
                           "<Converter Name='OverNone'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Plain</pValue></Converter>"
                           "<Float Name='Time'><Value>1</Value><Unit>ms</Unit></Float>"
                           "<Integer Name='Raw'><Value>1</Value><Unit>us</Unit></Integer>"
                           "<Integer Name='Plain'><Value>1</Value></Integer>"
                           "</RegisterDescription>");
    // The order of precedence: a <Unit> of the converter itself wins, else the unit of the node
    // behind pValue is shown, be it a float or an integer, and if that has none the unit is empty.
    const std::pair<const char*, const char*> units[] = {{"OverFloat", "ms"}, {"OverInteger", "us"}, {"Own", "s"}, {"OverNone", ""}};
    for (auto [node, unit] : units)
        EXPECT_EQ(dynamic_cast<IFloat&>(*map._GetNode(node)).GetUnit(), unit) << node;
}

TEST_F(NodeMapTest, PayloadSizeFollowsItsVariables)
{
    // With Mono16 a pixel takes two bytes: 640 * 480 * 2 = 614400. The second read follows a write
    // to Width alone, so a formula result kept from the first read would show up as a stale 614400
    // instead of 307200.
    Int("Width").SetValue(640);
    Int("Height").SetValue(480);
    Node<IEnumeration>("PixelFormat")->FromString("Mono16");
    EXPECT_EQ(Int("PayloadSize").GetValue(), 640 * 480 * 2);
    Int("Width").SetValue(320);
    EXPECT_EQ(Int("PayloadSize").GetValue(), 320 * 480 * 2);
}

TEST_F(NodeMapTest, EnumerationEntriesAndAvailability)
{
    IEnumeration& format = *Node<IEnumeration>("PixelFormat");
    NodeList_t entries;
    // The two lists differ on purpose: GetEntries returns all four entries, GetSymbolics just the
    // two that can be chosen now, without Hidden (NI) and BayerRG8 (NA).
    format.GetEntries(entries);
    EXPECT_EQ(entries.size(), 4u);
    StringList_t symbolics;
    format.GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono16"}));

    // A write by value has to name an available entry. 0x01080009 belongs to BayerRG8, which is
    // not available yet, and is refused with the same exception as 12345, which no entry has. The
    // lookup by name still finds the unavailable entry, so a program can ask about it.
    format.SetIntValue(0x01100007);
    EXPECT_EQ(format.ToString(), "Mono16");
    EXPECT_EQ(format.GetCurrentEntry()->GetSymbolic(), "Mono16");
    EXPECT_EQ(port.Load32LE(0x108), 0x01100007u);
    EXPECT_THROW(format.SetIntValue(0x01080009), GenICam::InvalidArgumentException);
    EXPECT_THROW(format.SetIntValue(12345), GenICam::InvalidArgumentException);
    EXPECT_THROW(format.FromString("Nope"), GenICam::InvalidArgumentException);
    EXPECT_THROW(format.FromString("Hidden"), GenICam::InvalidArgumentException);
    EXPECT_EQ(format.GetEntryByName("BayerRG8")->GetValue(), 0x01080009);
    EXPECT_EQ(format.GetEntryByName("Nope"), nullptr);

    // Availability is evaluated anew: once ColorAvailable is true the entry refused above can be
    // selected.
    Node<IBoolean>("ColorAvailable")->SetValue(true);
    format.FromString("BayerRG8");
    EXPECT_EQ(format.GetIntValue(), 0x01080009);

    // The device now holds a value without an entry. The node has to be invalidated, or the cached
    // value would be returned. A plain read passes the number through and the current entry is
    // null, but there is no text for it, and a verified read is refused.
    port.Store32LE(0x108, 12345);
    format.GetNode()->InvalidateNode();
    EXPECT_EQ(format.GetIntValue(), 12345);
    EXPECT_EQ(format.GetCurrentEntry(), nullptr);
    EXPECT_THROW(format.ToString(), GenICam::GenericException);
    EXPECT_THROW(format.GetIntValue(true), GenICam::OutOfRangeException);
}

// Entries may share a value, as a renamed entry kept for old programs
// beside its successor does: the value reads as the last entry that has it,
// and a write by name goes by the named entry.
TEST(NodeMapEnumeration, EntriesSharingAValue)
{
    // The rows show that position decides and availability does not: Old stands last in the third
    // row and is what the value reads as, although it is not available. In the fourth row Second
    // is written, yet the shared value reads as Third.
    struct CCase {
        const char* entries;  // Name:value, a trailing ! for an entry that is not available
        std::vector<const char*> written;
        const char* reads;
    } cases[] = {
        {"Old:1! New:1 Other:2", {}, "New"},
        {"Old:1! New:1 Other:2", {"Other", "New"}, "New"},
        {"New:1 Old:1!", {}, "Old"},
        {"First:1 Second:1 Third:1", {"Second"}, "Third"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.entries);
        std::string entries;
        std::istringstream words(c.entries);
        // Splits a word such as Old:1! into the name before the colon and the value after it. The
        // length is 6, the colon is at 3 and the mark takes one more, so one character is left for
        // the value. The mark links the entry to Never, which is 0, and so makes it unavailable.
        for (std::string word; words >> word;) {
            size_t colon = word.find(':');
            bool hidden = word.back() == '!';
            entries += "<EnumEntry Name='" + word.substr(0, colon) + "'>" +
                       (hidden ? "<pIsAvailable>Never</pIsAvailable>" : "") + "<Value>" +
                       word.substr(colon + 1, word.size() - colon - 1 - (hidden ? 1 : 0)) + "</Value></EnumEntry>";
        }
        CNodeMapRef map;
        map._LoadXMLFromString("<RegisterDescription><Integer Name='Never'><Value>0</Value></Integer>"
                               "<Enumeration Name='ED1'>" + entries + "<Value>1</Value></Enumeration>"
                               "</RegisterDescription>");
        auto& enumeration = dynamic_cast<IEnumeration&>(*map._GetNode("ED1"));
        for (const char* name : c.written)
            EXPECT_NO_THROW(enumeration.FromString(name)) << name;
        EXPECT_EQ(enumeration.ToString(), c.reads);
        EXPECT_EQ(enumeration.GetCurrentEntry()->GetSymbolic(), c.reads);
        EXPECT_EQ(enumeration.GetIntValue(), 1);
        // A value is written when any available entry has it.
        EXPECT_NO_THROW(enumeration.SetIntValue(1));
    }
}

// An entry without a display name shows its symbolic name: the <Symbolic>
// where one is given, else the entry's Name.
TEST(NodeMapEnumeration, EntriesWithoutADisplayNameShowTheirSymbolic)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription><Enumeration Name='E'>"
                           "<EnumEntry Name='E_A'><Value>1</Value><Symbolic>Alpha</Symbolic></EnumEntry>"
                           "<EnumEntry Name='Beta'><Value>2</Value></EnumEntry>"
                           "<EnumEntry Name='G'><DisplayName>Gamma Ray</DisplayName><Value>3</Value></EnumEntry>"
                           "<Value>1</Value></Enumeration></RegisterDescription>");
    // The node names are built from the entry's Name, not from its symbolic: E_A in E is
    // EnumEntry_E_E_A though it is shown as Alpha. A given display name comes before both. The
    // enumeration itself falls back to its own name.
    const std::pair<const char*, const char*> shown[] = {
        {"EnumEntry_E_E_A", "Alpha"}, {"EnumEntry_E_Beta", "Beta"}, {"EnumEntry_E_G", "Gamma Ray"}, {"E", "E"}};
    for (auto [node, name] : shown) {
        ASSERT_NE(map._GetNode(node), nullptr) << node;
        EXPECT_EQ(map._GetNode(node)->GetDisplayName(), name) << node;
    }
}

// A node's <pError> tells after a write whether the device took it: a value
// other than 0 makes the write throw, for every kind that can be written;
// a command, as in the reference, is executed and asked whether it is done.
TEST(NodeMapError, AWriteTheDeviceFlagsThrows)
{
    // The same element goes into each kind of node. Error is an enumeration over a register at
    // 0x20, so the test plays the device by storing there. The registers written by the nodes
    // under test lie at other addresses and do not disturb it.
    const char* const error = "<pError>Error</pError>";
    CNodeMapRef map;
    map._LoadXMLFromString(std::string("<RegisterDescription>"
        "<Integer Name='I'>") + error + "<Value>1</Value></Integer>"
        "<Float Name='F'>" + error + "<Value>1</Value></Float>"
        "<Boolean Name='B'>" + error + "<Value>0</Value></Boolean>"
        "<Command Name='C'>" + error + "<pValue>CommandReg</pValue><CommandValue>1</CommandValue></Command>"
        "<IntReg Name='CommandReg'><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></IntReg>"
        "<String Name='S'>" + error + "<Value>x</Value></String>"
        "<Enumeration Name='E'>" + error + "<EnumEntry Name='A'><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>"
        "<IntReg Name='R'>" + error + "<Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>"
        "<Register Name='Raw'>" + error + "<Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></Register>"
        "<Enumeration Name='Error'><EnumEntry Name='None'><Value>0</Value></EnumEntry>"
        "<EnumEntry Name='Busy'><Value>5</Value></EnumEntry><pValue>ErrorReg</pValue></Enumeration>"
        "<IntReg Name='ErrorReg'><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>"
        "<Port Name='Device'/></RegisterDescription>");
    CMemoryPort port;
    ASSERT_TRUE(map._Connect(&port, "Device"));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The writes are kept as closures because each kind has its own interface and setter. They are
    // run twice per node, once with the error at 0 and once at 5.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"I", [&] { dynamic_cast<IInteger&>(*map._GetNode("I")).SetValue(2); }},
        {"F", [&] { dynamic_cast<IFloat&>(*map._GetNode("F")).SetValue(2.5); }},
        {"B", [&] { dynamic_cast<IBoolean&>(*map._GetNode("B")).SetValue(true); }},
        {"S", [&] { dynamic_cast<IString&>(*map._GetNode("S")).SetValue("y"); }},
        {"E", [&] { dynamic_cast<IEnumeration&>(*map._GetNode("E")).FromString("A"); }},
        {"R", [&] { dynamic_cast<IInteger&>(*map._GetNode("R")).SetValue(7); }},
        {"Raw", [&] { dynamic_cast<IRegister&>(*map._GetNode("Raw")).Set(bytes, 4); }},
    };
    for (const auto& [node, write] : writes) {
        SCOPED_TRACE(node);
        // Cleared explicitly, since the round before left the error at 5. The second write repeats
        // the same value and still has to throw, so it must not be skipped as unchanged.
        port.Store32LE(0x20, 0);
        EXPECT_NO_THROW(write());
        port.Store32LE(0x20, 5);
        EXPECT_THROW(write(), GenICam::RuntimeException);
    }
    // A command still running is not done, whatever the error node says; once done, the error tells.
    ICommand& command = dynamic_cast<ICommand&>(*map._GetNode("C"));
    // The loop ends with the error at 5, so this shows that Execute does not look at it. The
    // command register keeps the 1 that was written, hence the command counts as running and
    // IsDone answers without throwing. done starts as true so that a call without a result could
    // not pass for the expected false.
    EXPECT_NO_THROW(command.Execute());
    bool done = true;
    EXPECT_NO_THROW(done = command.IsDone());
    EXPECT_FALSE(done);
    port.Store32LE(0x40, 0);  // the device has finished
    EXPECT_THROW(command.IsDone(), GenICam::RuntimeException);
    // The error node is read anew after each write, not from a cache.
    port.Store32LE(0x20, 0);
    EXPECT_NO_THROW(dynamic_cast<IInteger&>(*map._GetNode("I")).SetValue(3));
    // The second run has no error pending. Execute puts 1 into the register again, and when the
    // device clears it IsDone returns true instead of throwing.
    EXPECT_NO_THROW(command.Execute());
    EXPECT_FALSE(command.IsDone());
    port.Store32LE(0x40, 0);
    EXPECT_TRUE(command.IsDone());
}

// An integer shown as a boolean reads and takes only the words, so that a
// settings file means the same in another GenApi.
TEST(NodeMapText, AnIntegerShownAsABooleanTakesOnlyTheWords)
{
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription><Integer Name='N'><Value>1</Value><Min>0</Min><Max>1</Max>"
                           "<Representation>Boolean</Representation></Integer></RegisterDescription>");
    auto& value = dynamic_cast<IInteger&>(*map._GetNode("N"));
    EXPECT_EQ(value.ToString(), "true");
    value.FromString("false");
    EXPECT_EQ(value.GetValue(), 0);
    EXPECT_EQ(value.ToString(), "false");
    value.FromString("true");
    EXPECT_EQ(value.GetValue(), 1);
    // Neither the numbers nor a capital letter are accepted. The value is checked after each
    // refusal, so that a text rejected late would not already have changed the node.
    for (const char* refused : {"0", "1", "True", "yes", ""}) {
        EXPECT_THROW(value.FromString(refused), GenICam::InvalidArgumentException) << refused;
        EXPECT_EQ(value.GetValue(), 1) << refused;
    }
}

// The older IEEE 1394 kinds have the interfaces the reference gives them:
// an open feature lock, a smart feature, a configuration ROM as a register
// and its keys, which refuse to be read on a bus without such a ROM. The
// reference's limits and texts for them are kept; its smart feature reads
// the port, where ours refuses as for the keys.
TEST(NodeMapOlderKinds, LoadWithTheirInterfaces)
{
    CNodeMapRef map;
    map._LoadXMLFromString(
        "<RegisterDescription>"
        "<AdvFeatureLock Name='Lock'><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><FeatureID>0x0030533B73C3</FeatureID></AdvFeatureLock>"
        "<SmartFeature Name='Smart'><FeatureID>01234567-89ab-cdef-0123-456789abcdef</FeatureID>"
        "<Address>0x44</Address><pPort>Device</pPort></SmartFeature>"
        "<ConfRom Name='Rom'><Unit>0</Unit><Address>0x50</Address><Length>8</Length><pPort>Device</pPort>"
        "<TextDesc Name='VendorText'><p1212Parser>Rom</p1212Parser><Key>0x81</Key></TextDesc>"
        "<IntKey Name='VendorKey'><p1212Parser>Rom</p1212Parser><Key>0x03</Key></IntKey></ConfRom>"
        "<Port Name='Device'/></RegisterDescription>");
    CMemoryPort port;
    ASSERT_TRUE(map._Connect(&port, "Device"));
    struct CCase {
        const char* node;
        EInterfaceType type;
        EAccessMode access;
    } cases[] = {
        {"Lock", intfIInteger, RO},       {"Smart", intfIInteger, RO}, {"Rom", intfIRegister, RO},
        {"VendorText", intfIString, RO}, {"VendorKey", intfIInteger, RO},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.node);
        INode* node = map._GetNode(c.node);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetPrincipalInterfaceType(), c.type);
        EXPECT_EQ(node->GetAccessMode(), c.access);
    }
    // The port memory at 0x40 is still zero, so the 1 is not what is stored there.
    EXPECT_EQ(dynamic_cast<IInteger&>(*map._GetNode("Lock")).GetValue(), 1);
    EXPECT_THROW(dynamic_cast<IInteger&>(*map._GetNode("Lock")).SetValue(0), GenICam::AccessException);
    // In little-endian order the lowest byte comes first, so 0x04030201 puts 1 at address 0x50.
    // The ROM can be read as raw bytes, but its text is a fixed one and does not show them.
    port.Store32LE(0x50, 0x04030201);
    auto& rom = dynamic_cast<IRegister&>(*map._GetNode("Rom"));
    EXPECT_EQ(rom.GetLength(), 8);
    uint8_t read[8] = {};
    rom.Get(read, 8);
    EXPECT_EQ(read[0], 1);
    EXPECT_EQ(rom.ToString(), "CIEEE1212Parser: -");
    uint8_t bytes[8] = {};
    // The ROM refuses writes. The keys and the smart feature report RO above and still throw when
    // read, so for these kinds the access mode alone does not promise a value.
    EXPECT_THROW(rom.Set(bytes, 8), GenICam::AccessException);
    EXPECT_THROW(dynamic_cast<IString&>(*map._GetNode("VendorText")).GetValue(), GenICam::AccessException);
    EXPECT_THROW(dynamic_cast<IInteger&>(*map._GetNode("VendorKey")).GetValue(), GenICam::AccessException);
    EXPECT_THROW(dynamic_cast<IInteger&>(*map._GetNode("Smart")).GetValue(), GenICam::AccessException);
    // Limits and representation as the reference gives them.
    const struct {
        const char* node;
        int64_t min, max;
        ERepresentation representation;
    } limits[] = {
        {"Lock", 0, std::numeric_limits<int64_t>::max(), PureNumber},
        {"Smart", 0, std::numeric_limits<int64_t>::max(), PureNumber},
        {"VendorKey", 0, 16777215, Linear},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.node);
        auto& integer = dynamic_cast<IInteger&>(*map._GetNode(l.node));
        EXPECT_EQ(integer.GetMin(), l.min);
        EXPECT_EQ(integer.GetMax(), l.max);
        EXPECT_EQ(integer.GetRepresentation(), l.representation);
    }
}

// Every kind answers as a selector; pSelected makes a selector of any kind.
// A selector selects its pSelected and the named nodes that read them
// (S1 selects S2, so Conv and SelAddr, which read S2, and SelVal, which
// reads SelAddr); what S2 selects is not S1's, and a reader of the selector
// itself (Scaled) is not selected. Cycles (C1 and C2 select each other) end.
TEST(NodeMapSelectors, EveryKindAnswersAndChainsAreFollowed)
{
    CNodeMapRef map;
    map._LoadXMLFromString(
        "<RegisterDescription>"
        "<Integer Name='S1'><Value>0</Value><pSelected>S2</pSelected></Integer>"
        "<Enumeration Name='S2'><EnumEntry Name='A'><Value>0</Value></EnumEntry><Value>0</Value>"
        "<pSelected>SelAddr</pSelected><pSelected>SelVal</pSelected></Enumeration>"
        "<IntSwissKnife Name='SelAddr'><pVariable Name='S'>S2</pVariable><Formula>S * 4</Formula></IntSwissKnife>"
        "<IntReg Name='SelVal'><pAddress>SelAddr</pAddress><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>"
        "<Boolean Name='Flag'><Value>0</Value><pSelected>Text</pSelected></Boolean>"
        "<String Name='Text'><Value>x</Value></String><Float Name='F'><Value>1</Value></Float>"
        "<Command Name='Go'><Value>0</Value><CommandValue>1</CommandValue></Command>"
        "<Category Name='Root'><pFeature>S1</pFeature></Category>"
        "<Integer Name='C1'><Value>0</Value><pSelected>C2</pSelected></Integer>"
        "<Integer Name='C2'><Value>0</Value><pSelected>C1</pSelected></Integer>"
        "<Register Name='Raw'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></Register>"
        "<SwissKnife Name='Scaled'><pVariable Name='X'>S1</pVariable><Formula>X * 2</Formula></SwissKnife>"
        "<IntConverter Name='Conv'><pVariable Name='S'>S2</pVariable><FormulaTo>FROM</FormulaTo>"
        "<FormulaFrom>TO + S</FormulaFrom><pValue>F</pValue></IntConverter>"
        "<IntReg Name='ByIndex'><pAddress>ByIndexAddress</pAddress><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>"
        "<IntSwissKnife Name='ByIndexAddress'><pVariable Name='I'>Flag</pVariable><Formula>I * 4</Formula></IntSwissKnife>"
        "<IntReg Name='Addressed'><IntSwissKnife><pVariable Name='I'>Flag</pVariable><Formula>I * 8</Formula>"
        "</IntSwissKnife><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>"
        "<Endianess>LittleEndian</Endianess></IntReg><Port Name='Device'/></RegisterDescription>");
    // Keeps the order of the list, so the comparisons below hold the order of the features as well
    // as the set.
    auto names = [](const FeatureList_t& features) {
        std::vector<std::string> listed;
        for (IValue* feature : features)
            listed.push_back(feature->GetNode()->GetName().str());
        return listed;
    };
    struct CCase {
        const char* node;
        bool selector;
        std::vector<std::string> selected, selecting;
    } cases[] = {
        {"S1", true, {"S2", "SelAddr", "Conv", "SelVal"}, {}},
        {"S2", true, {"SelAddr", "SelVal"}, {"S1"}},
        {"SelVal", false, {}, {"S2", "S1"}},
        {"Scaled", false, {}, {}},
        {"Conv", false, {}, {"S1"}},
        {"Flag", true, {"Text"}, {}},
        {"ByIndexAddress", false, {}, {}},
        {"ByIndex", false, {}, {}},
        {"Text", false, {}, {"Flag"}},
        {"F", false, {}, {}},
        {"Go", false, {}, {}},
        {"Root", false, {}, {}},
        {"Raw", false, {}, {}},
        {"EnumEntry_S2_A", false, {}, {}},
        {"Device", false, {}, {}},
        {"C1", true, {"C2"}, {"C2"}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.node);
        // The pointer is valid for each row, even for the port and the enumeration entry. Whether
        // a node really is a selector has to be asked with IsSelector.
        CSelectorPtr selector(map._GetNode(c.node));
        ASSERT_TRUE(selector.IsValid());
        EXPECT_EQ(selector->IsSelector(), c.selector);
        // One list serves both queries. The second result is compared as a whole, so the call has
        // to replace what the first one left in the list.
        FeatureList_t features;
        selector->GetSelectedFeatures(features);
        EXPECT_EQ(names(features), c.selected);
        selector->GetSelectingFeatures(features);
        EXPECT_EQ(names(features), c.selecting);
    }
}

// Lists measured on the reference: S1 selects S2 and BSel, S2 selects SelVal
// (addressed by SelAddr over S1 and S2) and MSel, BSel selects Val and S2,
// MSel selects Val2, the struct entry SE selects Val3, which ICS reads.
TEST(NodeMapSelectors, ListsOfAGeneralChain)
{
    CNodeMapRef map;
    map._LoadXMLFromString(
        "<RegisterDescription>"
        "<Integer Name='S1'><Value>0</Value><pSelected>S2</pSelected><pSelected>BSel</pSelected></Integer>"
        "<Integer Name='S2'><Value>0</Value><pSelected>SelVal</pSelected><pSelected>MSel</pSelected></Integer>"
        "<Integer Name='BSel'><Value>0</Value><pSelected>Val</pSelected><pSelected>S2</pSelected></Integer>"
        "<Integer Name='MSel'><Value>0</Value><pSelected>Val2</pSelected></Integer>"
        "<IntSwissKnife Name='SelAddr'><pVariable Name='A'>S1</pVariable><pVariable Name='B'>S2</pVariable>"
        "<Formula>A * 8 + B * 4</Formula></IntSwissKnife>"
        "<IntReg Name='SelVal'><pAddress>SelAddr</pAddress><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>"
        "<Integer Name='Val'><Value>1</Value></Integer><Integer Name='Val2'><Value>2</Value></Integer>"
        "<Integer Name='Val3'><Value>3</Value></Integer>"
        "<StructReg Comment='Bits'><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess>"
        "<StructEntry Name='SE'><Bit>0</Bit><pSelected>Val3</pSelected></StructEntry></StructReg>"
        "<IntConverter Name='ICS'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Val3</pValue>"
        "</IntConverter><Port Name='Device'/></RegisterDescription>");
    // Returns both directions for one node, first the selected and then the selecting names, in
    // the order in which the map lists them.
    auto lists = [&map](const char* node) {
        std::pair<std::vector<std::string>, std::vector<std::string>> named;
        FeatureList_t features;
        CSelectorPtr selector(map._GetNode(node));
        selector->GetSelectedFeatures(features);
        for (IValue* feature : features)
            named.first.push_back(feature->GetNode()->GetName().str());
        selector->GetSelectingFeatures(features);
        for (IValue* feature : features)
            named.second.push_back(feature->GetNode()->GetName().str());
        return named;
    };
    using CNames = std::vector<std::string>;
    const struct {
        const char* node;
        CNames selected, selecting;
    } cases[] = {
        {"S1", {"S2", "BSel", "SelAddr", "SelVal"}, {}},
        {"BSel", {"Val", "S2", "SelAddr", "SelVal"}, {"S1"}},
        {"S2", {"SelVal", "MSel"}, {"S1", "BSel"}},
        {"SE", {"Val3", "ICS"}, {}},
        {"MSel", {"Val2"}, {"S2"}},
        {"Val", {}, {"BSel"}},
        {"Val2", {}, {"MSel"}},
        {"SelAddr", {}, {"S1", "BSel"}},
        {"ICS", {}, {"SE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        auto [selected, selecting] = lists(c.node);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(selecting, c.selecting);
    }
}

TEST_F(NodeMapTest, SelectorsAndIndexedValues)
{
    // The link can be asked from both ends: LUTIndex lists LUTValue, and LUTValue lists one
    // selecting feature. Width offers the same interface and is no selector.
    ISelector& index = *Node<ISelector>("LUTIndex");
    EXPECT_TRUE(index.IsSelector());
    FeatureList_t selected;
    index.GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "LUTValue");
    FeatureList_t selecting;
    Node<ISelector>("LUTValue")->GetSelectingFeatures(selecting);
    ASSERT_EQ(selecting.size(), 1u);
    EXPECT_FALSE(Node<ISelector>("Width")->IsSelector());

    port.Store32LE(0x308, 77);
    struct CCase {
        int64_t index;
        int64_t indexed;
        uint32_t lutAddress;
    } cases[] = {{0, 10, 0x200}, {1, 4096, 0x204}, {3, 99, 0x20C}};
    // LUTValue lies at 0x200 plus four bytes per index, so index 3 leads to 0x20C. Each write uses
    // a value of its own, 1000 plus the index, so one that landed in another slot would not match.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.index);
        Int("LUTIndex").SetValue(c.index);
        EXPECT_EQ(Int("IndexedValue").GetValue(), c.indexed);
        Int("LUTValue").SetValue(1000 + c.index);
        EXPECT_EQ(port.Load32LE(c.lutAddress), uint32_t(1000 + c.index));
    }
    // The 77 was stored at 0x308 before the loop. With index 1 the address formula leads there,
    // while the address of LUTValueAll is 0x200.
    Int("LUTIndex").SetValue(1);
    EXPECT_EQ(Int("AddressByFormula").GetValue(), 77);
    EXPECT_EQ(Node<IRegister>("LUTValueAll")->GetAddress(), 0x200);
}

TEST_F(NodeMapTest, StringsAndRegisters)
{
    IString& userId = *Node<IString>("DeviceUserID");
    EXPECT_EQ(userId.GetMaxLength(), 16);
    // Seven characters in a register of 16 leave room for a terminating zero, which the comparison
    // with raw memory relies on. The text refused below has 17 characters, one too many.
    userId.SetValue("cam one");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&port.memory[0x140])), "cam one");
    EXPECT_EQ(userId.GetValue(), "cam one");
    EXPECT_THROW(userId.SetValue("seventeen chars!!"), GenICam::OutOfRangeException);
    // Fills the register to its last byte and puts a y right behind it, so a read that looked for
    // a terminator beyond the register would return a seventeenth character. The node is
    // invalidated because it would otherwise answer with the cached text.
    std::memset(&port.memory[0x140], 'x', 16);
    port.memory[0x150] = 'y';
    userId.GetNode()->InvalidateNode();
    EXPECT_EQ(userId.GetValue(), std::string(16, 'x'));  // a full register has no terminator

    IRegister& lut = *Node<IRegister>("LUTValueAll");
    EXPECT_EQ(lut.GetLength(), 16);
    uint8_t data[16];
    for (int i = 0; i < 16; ++i)
        data[i] = uint8_t(i * 3);
    lut.Set(data, 16);
    uint8_t back[16] = {};
    lut.Get(back, 16);
    EXPECT_EQ(std::memcmp(data, back, 16), 0);
    // The text is 0x and two lowercase digits per byte in address order; the last byte is 15 * 3 =
    // 45, or 2d.
    EXPECT_EQ(lut.ToString(), "0x000306090c0f1215181b1e2124272a2d");
    uint8_t big[32];
    // A buffer longer than the register is refused in both directions rather than cut to 16 bytes.
    EXPECT_THROW(lut.Get(big, 32), GenICam::OutOfRangeException);
    EXPECT_THROW(lut.Set(big, 32), GenICam::OutOfRangeException);
    EXPECT_THROW(lut.Set(nullptr, 16), GenICam::InvalidArgumentException);
    // Text that is shorter than the register is accepted. Its two bytes go to the start of the
    // register.
    lut.FromString("0x0102");
    EXPECT_EQ(port.memory[0x200], 1);
    EXPECT_EQ(port.memory[0x201], 2);
}

TEST_F(NodeMapTest, WrittenValuesReachTheirCopies)
{
    // One write reaches two registers, 0x160 and 0x164. The graph query below counts the same two
    // nodes as writing children.
    Int("InvalidatedByWidth").SetValue(99);
    EXPECT_EQ(port.Load32LE(0x160), 99u);
    EXPECT_EQ(port.Load32LE(0x164), 99u);
    NodeList_t writing;
    map._GetNode("InvalidatedByWidth")->GetChildren(writing, ctWritingChildren);
    EXPECT_EQ(writing.size(), 2u);
}

TEST_F(NodeMapTest, CommandExecutesAndReportsCompletion)
{
    ICommand& start = *Node<ICommand>("AcquisitionStart");
    // Execute writes the command value 1 into the register. The command counts as done when the
    // register no longer holds it, which the test brings about by storing 0 in place of the
    // device.
    start.Execute();
    EXPECT_EQ(port.Load32LE(0x130), 1u);
    EXPECT_FALSE(start.IsDone());
    port.Store32LE(0x130, 0);
    EXPECT_TRUE(start.IsDone());
}

// ---- caching and invalidation ------------------------------------------------

TEST_F(NodeMapTest, CachingModesDecideWhatReachesThePort)
{
    Int("Width").SetValue(640);  // WriteThrough: the written value is cached
    int reads = port.reads;
    EXPECT_EQ(Int("Width").GetValue(), 640);
    EXPECT_EQ(port.reads, reads);
    // The second argument asks to pass over the cache, which costs exactly one port read; the
    // first leaves verification off.
    EXPECT_EQ(Int("Width").GetValue(false, true), 640);
    EXPECT_EQ(port.reads, reads + 1);

    Int("OffsetXHalf").SetValue(5);  // WriteAround: read back after a write
    // The counter is taken after the write, so accesses made by the write itself are not counted.
    // The first read has to fetch the register, the second is served from the cache.
    reads = port.reads;
    Int("OffsetXHalf").GetValue();
    Int("OffsetXHalf").GetValue();
    EXPECT_EQ(port.reads, reads + 1);

    reads = port.reads;  // NoCache: every read
    Float("Temperature").GetValue();
    Float("Temperature").GetValue();
    EXPECT_EQ(port.reads, reads + 2);
}

TEST_F(NodeMapTest, WritesInvalidateDependentsOverlapsAndListedInvalidators)
{
    // Each row names a node to read, the register behind it and an action that has to make the
    // cached value stale. write gets the fixture as a parameter because the table's lambdas
    // capture nothing.
    struct CCase {
        const char* reader;
        uint32_t address;
        bool littleEndian;
        std::function<void(NodeMapTest&)> write;
    } cases[] = {
        // Another field of the same register.
        {"Height", 0x104, true, [](NodeMapTest& t) { t.Int("Binning").SetValue(2); }},
        // A register overlapping the written one.
        {"LUTValue", 0x200, true, [](NodeMapTest& t) { uint8_t d[4] = {9, 0, 0, 0}; t.Node<IRegister>("LUTValueAll")->Set(d, 4); }},
        // pInvalidator names the written node.
        {"InvalidatedByWidth", 0x160, true, [](NodeMapTest& t) { t.Int("Width").SetValue(64); }},
        // Explicit invalidation.
        {"Width", 0x100, false, [](NodeMapTest& t) { t.map._GetNode("WidthReg")->InvalidateNode(); }},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.reader);
        // Puts LUTValue at 0x200, the address its row changes.
        Int("LUTIndex").SetValue(0);
        int64_t before = Int(c.reader).GetValue();
        // The device changes the register behind the cache.
        uint32_t changed = uint32_t(before) + 8;
        // Height fills just the lower half of its word, so the upper half, with Binning in it, is
        // kept. Width is big-endian and its word is replaced as a whole.
        if (c.littleEndian)
            port.Store32LE(c.address, (port.Load32LE(c.address) & 0xFFFF0000u) | (changed & 0xFFFF));
        else
            port.Store32BE(c.address, changed);
        // The old value must still be returned here. Otherwise the cache would not be in use, and
        // the check after the action would prove nothing.
        EXPECT_EQ(Int(c.reader).GetValue(), before);
        c.write(*this);
        // Tested as different rather than equal to changed, because the row for LUTValue writes a
        // 9 over the same register.
        EXPECT_NE(Int(c.reader).GetValue(), before);
    }
}

// ---- callbacks and polling -----------------------------------------------------

struct CCounter {
    // Keeps the count and the node passed last, so a test can tell how often it was called and for
    // which node.
    void OnNode(INode* node)
    {
        ++count;
        last = node;
    }
    int count = 0;
    INode* last = nullptr;
};

TEST_F(NodeMapTest, CallbacksFireForTheNodeAndEveryDependent)
{
    CCounter width, payload, unrelated, outside;
    INode* widthNode = map._GetNode("Width");
    INode* payloadNode = map._GetNode("PayloadSize");
    // Two ways to register: the Register helper, and a callback object built by hand and passed to
    // RegisterCallback, which the test does not delete itself. The handle returned by either is
    // what is needed to remove it again.
    CallbackHandleType h1 = Register(widthNode, width, &CCounter::OnNode);
    CallbackHandleType h2 = payloadNode->RegisterCallback(
        new Member_NodeCallback<CCounter>(payloadNode, payload, &CCounter::OnNode, cbPostInsideLock));
    Register(map._GetNode("GainAbs"), unrelated, &CCounter::OnNode);
    Register(payloadNode, outside, &CCounter::OnNode, cbPostOutsideLock);

    // PayloadSize was not written, yet its callbacks fire because its value depends on Width. Each
    // callback runs once for the one write, inside or outside the lock.
    Int("Width").SetValue(128);
    EXPECT_EQ(width.count, 1);
    EXPECT_EQ(payload.count, 1);
    EXPECT_EQ(payload.last, payloadNode);
    EXPECT_EQ(outside.count, 1);
    EXPECT_EQ(unrelated.count, 0);

    // Height feeds PayloadSize but not Width, so just the payload counters move.
    Int("Height").SetValue(10);
    EXPECT_EQ(width.count, 1);
    EXPECT_EQ(payload.count, 2);

    // A handle works once: the second attempt returns false. The callback outside the lock stays
    // registered and therefore counts all three writes, 128, 10 and 256.
    EXPECT_TRUE(Deregister(h2));
    EXPECT_FALSE(Deregister(h2));
    EXPECT_TRUE(widthNode->DeregisterCallback(h1));
    Int("Width").SetValue(256);
    EXPECT_EQ(width.count, 1);
    EXPECT_EQ(payload.count, 2);
    EXPECT_EQ(outside.count, 3);
}

TEST_F(NodeMapTest, CallbackMayReadNodesAndDeregisterItself)
{
    INode* node = map._GetNode("Width");
    int64_t seen = 0;
    // The callback uses the handle to remove itself, so the variable has to exist before the
    // lambda and be captured by reference; it gets its value when Register returns. After the
    // first write the callback is gone, which is why seen stays at 96 when 100 is written.
    CallbackHandleType handle = 0;
    handle = Register(node, [&](INode* n) {
        seen = dynamic_cast<IInteger*>(n)->GetValue();
        Deregister(handle);
    });
    Int("Width").SetValue(96);
    Int("Width").SetValue(100);
    EXPECT_EQ(seen, 96);
}

TEST_F(NodeMapTest, PollInvalidatesNodesWhosePollingTimeRanOut)
{
    CCounter temperature;
    Register(map._GetNode("Temperature"), temperature, &CCounter::OnNode);
    INodeMap* nodeMap = map;
    // Temperature has a polling time of 1000. 600 is not enough, and 500 more make 1100 and fire
    // it. The following 999 do not, so the 100 left over are not carried on. A single step of 5000
    // fires it once, not five times.
    nodeMap->Poll(600);
    EXPECT_EQ(temperature.count, 0);
    nodeMap->Poll(500);
    EXPECT_EQ(temperature.count, 1);
    nodeMap->Poll(999);
    EXPECT_EQ(temperature.count, 1);
    map._Poll(5000);
    EXPECT_EQ(temperature.count, 2);
}

// What a program following callbacks is told, besides value writes.
TEST(NodeMapCallbacks, InvalidateNodesAndEntryAvailabilityFireCallbacks)
{
    CMemoryPort port;
    CNodeMapRef map;
    map._LoadXMLFromString("<RegisterDescription>"
                           "<Enumeration Name='Mode'>"
                           "<EnumEntry Name='A'><Value>0</Value></EnumEntry>"
                           "<EnumEntry Name='B'><pIsAvailable>BAvailable</pIsAvailable><Value>1</Value></EnumEntry>"
                           "<EnumEntry Name='C'><pIsAvailable>CPolled</pIsAvailable><Value>2</Value></EnumEntry>"
                           "<Value>0</Value></Enumeration>"
                           "<Integer Name='BAvailable'><Value>0</Value></Integer>"
                           "<IntReg Name='CPolled'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                           "<pPort>Device</pPort><Cachable>NoCache</Cachable><PollingTime>100</PollingTime></IntReg>"
                           "<IntSwissKnife Name='ModeTwice'><pVariable Name='M'>Mode</pVariable><Formula>M * 2</Formula></IntSwissKnife>"
                           "<Integer Name='Unrelated'><Value>0</Value></Integer>"
                           "<Port Name='Device'/>"
                           "</RegisterDescription>");
    ASSERT_TRUE(map._Connect(&port, "Device"));
    // Counters for the enumeration, a formula that reads it, the node behind an entry's
    // availability, a node linked to nothing here, and the formula once more outside the lock.
    // They are compared together after each step.
    CCounter mode, twice, available, unrelated, outside;
    Register(map._GetNode("Mode"), mode, &CCounter::OnNode);
    Register(map._GetNode("ModeTwice"), twice, &CCounter::OnNode);
    Register(map._GetNode("BAvailable"), available, &CCounter::OnNode);
    Register(map._GetNode("Unrelated"), unrelated, &CCounter::OnNode);
    Register(map._GetNode("ModeTwice"), outside, &CCounter::OnNode, cbPostOutsideLock);

    // The change travels from BAvailable to the entry B, on to Mode, which owns the entry, and on
    // to ModeTwice, which reads Mode. No value of Mode was written, but its choices changed: B is
    // readable from now on.
    dynamic_cast<IInteger&>(*map._GetNode("BAvailable")).SetValue(1);
    EXPECT_EQ((std::vector<int>{mode.count, twice.count, available.count, unrelated.count, outside.count}),
              (std::vector<int>{1, 1, 1, 0, 1}));
    EXPECT_EQ(dynamic_cast<IEnumeration&>(*map._GetNode("Mode")).GetEntryByName("B")->GetNode()->GetAccessMode(), RO);

    // CPolled has a polling time of 100, so this step makes it due. Mode and its reader are told
    // again, while BAvailable has no part in it and keeps its count.
    map._Poll(100);  // the polled availability of C
    EXPECT_EQ((std::vector<int>{mode.count, twice.count, available.count, unrelated.count, outside.count}),
              (std::vector<int>{2, 2, 1, 0, 2}));

    INodeMap* nodeMap = map;
    // Invalidating the whole map calls each registered callback once, even that of Unrelated.
    nodeMap->InvalidateNodes();
    EXPECT_EQ((std::vector<int>{mode.count, twice.count, available.count, unrelated.count, outside.count}),
              (std::vector<int>{3, 3, 2, 1, 3}));
}

TEST(NodeMapLifetime, DeregisterAfterTheMapIsGoneIsHarmless)
{
    // The counter and the handle are declared outside the block, so both outlive the map. The
    // handle then refers to a callback that no longer exists, and Deregister has to recognise that
    // and return false.
    CCounter counter;
    CallbackHandleType handle;
    {
        CNodeMapRef map;
        map._LoadXMLFromString(TestDescription);
        handle = Register(map._GetNode("Width"), counter, &CCounter::OnNode);
    }
    EXPECT_FALSE(Deregister(handle));
}

TEST_F(NodeMapTest, GraphQueriesForAffectedFeatures)
{
    // The three reading children match the three features that the payload test changes: Width,
    // Height and PixelFormat. The links can be followed in the other direction too: from Width to
    // the node that depends on it, and from PlainReg to the node whose write invalidates it.
    NodeList_t children;
    map._GetNode("PayloadSize")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(children.size(), 3u);
    NodeList_t parents;
    map._GetNode("Width")->GetChildren(parents, ctParentNodes);
    ASSERT_EQ(parents.size(), 1u);
    EXPECT_EQ(parents[0]->GetName(), "PayloadSize");
    NodeList_t invalidating;
    map._GetNode("PlainReg")->GetChildren(invalidating, ctInvalidatingChildren);
    ASSERT_EQ(invalidating.size(), 1u);
    EXPECT_EQ(invalidating[0]->GetName(), "Width");
    NodeList_t writing;
    map._GetNode("Width")->GetChildren(writing, ctWritingChildren);
    ASSERT_EQ(writing.size(), 1u);
    EXPECT_EQ(writing[0]->GetName(), "WidthReg");
}

TEST_F(NodeMapTest, ValueCacheValidityFollowsTheRegisters)
{
    IValue& width = *Node<IValue>("Width");
    // SetUp loads and connects but reads no value, so the cache starts out empty. Reading the text
    // fills it, and invalidating the register below makes Width stale as well. Temperature is not
    // cached, so it has no valid cache to report.
    EXPECT_FALSE(width.IsValueCacheValid());
    width.ToString();
    EXPECT_TRUE(width.IsValueCacheValid());
    map._GetNode("WidthReg")->InvalidateNode();
    EXPECT_FALSE(width.IsValueCacheValid());
    EXPECT_FALSE(Node<IValue>("Temperature")->IsValueCacheValid());
}

TEST(NodeMapFile, LoadsFromAFileAndReportsAMissingOne)
{
    std::string path = ProcessTempFile("genapi_description.xml");
    {
        // Binary mode keeps the line ends as they are in the string, and the block closes the file
        // before it is loaded.
        std::ofstream file(path, std::ios::binary);
        file << TestDescription;
    }
    CNodeMapRef map;
    map._LoadXMLFromFile(path.c_str());
    EXPECT_NE(map._GetNode("Width"), nullptr);
    std::remove(path.c_str());
    // The file has just been removed, so the same path now stands for a missing file. The failed
    // load also drops the map that was loaded from it before.
    EXPECT_THROW(map._LoadXMLFromFile(path.c_str()), GenICam::RuntimeException);
    EXPECT_FALSE(map._IsLoaded());
}

} // namespace

namespace {

// Writers, readers, pollers and callback registrations on one map from
// several threads: the map lock serialises them (run under ThreadSanitizer).
TEST_F(NodeMapTest, ConcurrentAccessIsSerialised)
{
    // Fixes the other two factors: ten lines of one byte per pixel make the payload ten times the
    // width.
    Int("Height").SetValue(10);
    Node<IEnumeration>("PixelFormat")->FromString("Mono8");
    std::atomic<int> calls{0};
    auto writer = [&] {
        // The widths run from 16 to 412 in steps of 4, all within the limits of Width and on its
        // grid.
        for (int i = 0; i < 500; ++i)
            Int("Width").SetValue(16 + 4 * (i % 100));
    };
    auto reader = [&] {
        for (int i = 0; i < 500; ++i) {
            int64_t payload = Int("PayloadSize").GetValue();
            // A multiple of 4 times 10 is a multiple of 40, and so is the 0 read before the first
            // write. A payload put together from a half-finished update would most likely break
            // this. The polling adds invalidations from this thread while the others write.
            EXPECT_EQ(payload % 40, 0);
            static_cast<INodeMap*>(map)->Poll(600);
        }
    };
    auto registrar = [&] {
        INode* node = map._GetNode("PayloadSize");
        for (int i = 0; i < 200; ++i) {
            // The callback can run on a writer's thread, so the counter is atomic. Its final
            // number depends on the timing of the threads, so no value is expected of it.
            CallbackHandleType handle = Register(node, [&](INode*) { ++calls; });
            Deregister(handle);
        }
    };
    std::thread threads[] = {std::thread(writer), std::thread(writer), std::thread(reader), std::thread(registrar)};
    // The lambdas refer to local variables of the test, so all threads have to end before it does.
    // After that nobody writes any more, and the two reads below belong to the same state.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Int("PayloadSize").GetValue(), Int("Width").GetValue() * 10);
}

} // namespace
