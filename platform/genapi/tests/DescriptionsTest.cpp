/*
 * Runs real device descriptions through the node map and through the schema check. The
 * descriptions are gathered from the source tree and the build; each is loaded, its ports are
 * connected to a simulated register space, and its values are brought into range before every
 * readable one is read. Other tests look at the same descriptions for selector links and child
 * order, and the content model is tried on small hand-written cases. Two cameras are examined more
 * closely, with expected numbers for exposure limit, payload size and frame rate.
 */
#include "ContentModel.h"
#include "SparsePort.h"
#include "XmlReader.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

using namespace GenApi;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error, so callers that need content
// must check for it. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Nodes without a value interface drop out through the failed cast. Commands and categories have
// one, but no value worth reading back, so they are excluded by type.
std::vector<IValue*> ValueNodes(CNodeMapRef& map)
{
    NodeList_t nodes;
    static_cast<INodeMap*>(map)->GetNodes(nodes);
    std::vector<IValue*> values;
    for (INode* node : nodes)
        if (auto* value = dynamic_cast<IValue*>(node))
            if (node->GetPrincipalInterfaceType() != intfICommand && node->GetPrincipalInterfaceType() != intfICategory)
                values.push_back(value);
    return values;
}

// Reads every readable value node; returns "name: problem" per failure.
std::vector<std::string> ReadEveryValue(CNodeMapRef& map)
{
    std::vector<std::string> failures;
    for (IValue* value : ValueNodes(map)) {
        INode* node = value->GetNode();
        EAccessMode mode = node->GetAccessMode();
        // WO, NA and NI nodes are passed over: not being readable is no failure here.
        if (mode != RO && mode != RW)
            continue;
        // Caught per node, so one failing feature does not hide the others.
        try {
            // The text is discarded; what counts is whether the read throws.
            value->ToString();
        } catch (const GenICam::GenericException& e) {
            // The name must come first and end at a colon, because the caller cuts the line there
            // to look up expected failures.
            failures.push_back(node->GetName().str() + ": " + e.what());
        }
    }
    return failures;
}

// Puts every writable value into its valid range, the way a camera starts
// from the defaults its description gives: minimum, first entry, literal.
void InitialiseFromDescription(CNodeMapRef& map)
{
    // Nodes depend on each other through limits and access modes, so a write in one pass can make
    // a node settable that failed or was not writable in the one before.
    for (int pass = 0; pass < 3; ++pass)
        for (IValue* value : ValueNodes(map)) {
            INode* node = value->GetNode();
            // The present value has to be read before it can be judged, so write-only nodes are
            // left alone.
            if (node->GetAccessMode() != RW)
                continue;
            try {
                if (auto* integer = dynamic_cast<IInteger*>(value)) {
                    int64_t current = integer->GetValue();
                    // With registers of zero and a minimum of 4, the value 0 is raised to 4. A
                    // value above the maximum also goes to the minimum; one already in range is
                    // not touched.
                    if (current < integer->GetMin() || current > integer->GetMax())
                        integer->SetValue(integer->GetMin());
                } else if (auto* number = dynamic_cast<IFloat*>(value)) {
                    double current = number->GetValue();
                    if (current < number->GetMin() || current > number->GetMax())
                        number->SetValue(number->GetMin());
                } else if (auto* flag = dynamic_cast<IBoolean*>(value)) {
                    // A raw value that is neither the on nor the off value makes GetValue throw
                    // OutOfRangeException, and writing false repairs that. Other exceptions pass
                    // on to the outer handler.
                    try {
                        flag->GetValue();
                    } catch (const GenICam::OutOfRangeException&) {
                        flag->SetValue(false);
                    }
                } else if (auto* enumeration = dynamic_cast<IEnumeration*>(value)) {
                    // Null means the raw value belongs to no entry; the first symbolic listed is
                    // then selected.
                    if (!enumeration->GetCurrentEntry()) {
                        StringList_t symbolics;
                        enumeration->GetSymbolics(symbolics);
                        if (!symbolics.empty())
                            enumeration->FromString(symbolics.front());
                    }
                }
            } catch (const GenICam::GenericException&) {
                // Depends on another value set in a later pass.
            }
        }
}

// Features that need what a register space of zeros cannot give, by file.
const std::set<std::string>& ExpectedUnreadable(const std::string& file)
{
    // Keyed by bare file name, without the folder. Both this map and the empty set below are
    // static, so the returned reference stays valid.
    static const std::map<std::string, std::set<std::string>> expected = {
        // A chunk of zeros names no pixel format.
        {"ZvSimCamera.xml", {"ChunkPixelFormat"}},
        {"ZvSimCameraGigE.xml", {"ChunkPixelFormat"}},
        // The USB2 device type has one entry, Custom (1).
        {"USB2Device.xml", {"DeviceType"}},
    };
    static const std::set<std::string> none;
    auto found = expected.find(file);
    return found == expected.end() ? none : found->second;
}

// Every description the suite serves: the producers' module descriptions,
// the simulated camera's and the GigE one generated from it at build time.
std::vector<fs::path> SuiteDescriptions()
{
    const fs::path source = ZV_SOURCE_DIR;
    std::vector<fs::path> paths;
    for (const char* folder : {"producer", "sim/camera"}) {
        // A missing folder is skipped, since iterating over it would throw.
        if (!fs::exists(source / folder))
            continue;
        // The extension is not enough: the content must hold a RegisterDescription element, which
        // keeps other XML files out.
        for (const auto& entry : fs::recursive_directory_iterator(source / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".xml" &&
                ReadFile(entry.path()).find("<RegisterDescription") != std::string::npos)
                paths.push_back(entry.path());
    }
    // Added without looking whether it exists. If the build did not produce it, ReadFile returns
    // an empty string and the tests fail on that path.
    paths.push_back(ZV_GIGE_DESCRIPTION);
    return paths;
}

TEST(Descriptions, EveryDescriptionOfTheSuiteLoadsAndReads)
{
    for (const fs::path& path : SuiteDescriptions()) {
        SCOPED_TRACE(path.string());
        CNodeMapRef map;
        // A description that does not load is reported, and the loop goes on with the next one.
        try {
            map._LoadXMLFromString(ReadFile(path).c_str());
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // One port object serves every port node of the map, so registers with equal addresses
        // share their bytes even when their ports differ.
        CSparsePort port;
        NodeList_t nodes;
        static_cast<INodeMap*>(map)->GetNodes(nodes);
        for (INode* node : nodes)
            if (dynamic_cast<IPort*>(node))
                map._Connect(&port, node->GetName());
        // Has to come before the read: an untouched register may hold a value outside its node's
        // range, which would be reported as a failure.
        InitialiseFromDescription(map);
        const std::set<std::string>& expected = ExpectedUnreadable(path.filename().string());
        for (const std::string& failure : ReadEveryValue(map))
            if (!expected.count(failure.substr(0, failure.find(':'))))
                ADD_FAILURE() << failure;
    }
}

// Consumers ask any node for its selectors: every node answers, and each
// feature a selector selects names that selector among its selecting ones.
TEST(Descriptions, EveryNodeOfTheSuiteAnswersAsASelector)
{
    // Compares the nodes behind the features, because a feature is held as IValue and the selector
    // as INode.
    auto listed = [](const FeatureList_t& features, const INode* node) {
        return std::any_of(features.begin(), features.end(), [node](IValue* f) { return f->GetNode() == node; });
    };
    for (const fs::path& path : SuiteDescriptions()) {
        SCOPED_TRACE(path.string());
        CNodeMapRef map;
        map._LoadXMLFromString(ReadFile(path).c_str());
        NodeList_t nodes;
        static_cast<INodeMap*>(map)->GetNodes(nodes);
        for (INode* node : nodes) {
            SCOPED_TRACE(node->GetName().str());
            CSelectorPtr selector(node);
            // Fatal on purpose, as the lines below dereference the selector.
            ASSERT_TRUE(selector.IsValid());
            FeatureList_t selected, selecting;
            EXPECT_NO_THROW(selector->GetSelectedFeatures(selected));
            // IsSelector and the list must agree: true exactly when something is selected.
            EXPECT_EQ(selector->IsSelector(), !selected.empty());
            for (IValue* feature : selected) {
                CSelectorPtr(feature->GetNode())->GetSelectingFeatures(selecting);
                EXPECT_TRUE(listed(selecting, node)) << feature->GetNode()->GetName();
            }
        }
    }
    // A fixed case beside the general rule, which would also hold if no description had a selector
    // at all.
    CNodeMapRef system;
    system._LoadXMLFromString(ReadFile(fs::path(ZV_SOURCE_DIR) / "producer/u3v_tl/xml/TLSystem.xml").c_str());
    FeatureList_t selecting;
    CSelectorPtr(system._GetNode("InterfaceID"))->GetSelectingFeatures(selecting);
    ASSERT_EQ(selecting.size(), 1u);
    EXPECT_EQ(selecting[0]->GetNode()->GetName(), "InterfaceSelector");
}

// The check itself: orders and counts the schema allows and refuses.
TEST(Descriptions, ContentModelFollowsTheSchemaSequences)
{
    // Several cases come in pairs that differ in one detail. IntReg without Endianess is refused,
    // while StringReg needs none; MaskedIntReg takes LSB with MSB but not LSB alone; "Min Max"
    // fails for Integer because a value is required before the limits.
    struct CCase {
        const char* kind;
        const char* children;
        bool accepted;
    } cases[] = {
        {"Integer", "ToolTip Streamable Value Min Max Inc", true},
        {"Integer", "Value Min Max Inc Streamable", false},
        {"Integer", "pValueCopy pValue pValueCopy pSelected pSelected", true},
        {"Integer", "pSelected pValue", false},
        {"Integer", "Value pValue", false},
        {"Integer", "Min Max", false},
        {"Integer", "pIndex ValueIndexed pValueIndexed ValueDefault", true},
        {"Integer", "pIndex ValueDefault", false},
        {"IntReg", "Address pAddress Length AccessMode pPort pInvalidator Endianess", true},
        {"IntReg", "pInvalidator Address Length AccessMode pPort Endianess", false},
        {"IntReg", "Address Length AccessMode pPort", false},
        {"StringReg", "Address Length AccessMode pPort pInvalidator pInvalidator", true},
        {"MaskedIntReg", "Address Length AccessMode pPort LSB MSB Endianess", true},
        {"MaskedIntReg", "Address Length AccessMode pPort LSB Endianess", false},
        {"Enumeration", "EnumEntry EnumEntry pValue pSelected PollingTime", true},
        {"Enumeration", "pValue EnumEntry", false},
        {"Converter", "pVariable Constant FormulaTo FormulaFrom pValue Unit", true},
        {"Converter", "FormulaFrom FormulaTo pValue", false},
        {"Command", "pValue CommandValue", true},
        {"Command", "pValue", false},
        {"ConfRom", "Unit Address Length pPort IntKey Unit Address Length pPort", true},
        {"Group", "Integer Integer Category Integer", true},
        {"Group", "Integer pFeature", false},
        {"Node", "pInvalidator ToolTip", false},
        {"Category", "Description pFeature pFeature", true},
        {"Boolean", "pValue OnValue OffValue Extra", false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + ": " + c.children);
        std::istringstream words(c.children);
        // Splits the list at white space. The names below are views into these strings, so owned
        // must stay alive and unchanged until Accepts returns.
        std::vector<std::string> owned{std::istream_iterator<std::string>(words), {}};
        std::vector<std::string_view> names(owned.begin(), owned.end());
        EXPECT_EQ(CContentModel::Schema().Accepts(c.kind, names), c.accepted);
    }
}

// Our loader takes children in any order; consumers that validate against the
// schema refuse the whole description when one node breaks it.
TEST(Descriptions, EveryDescriptionOfTheSuiteKeepsTheSchemaOrder)
{
    for (const fs::path& path : SuiteDescriptions()) {
        SCOPED_TRACE(path.string());
        std::string text = ReadFile(path);
        // An unreadable file arrives here as an empty string, and the test stops before parsing
        // it.
        ASSERT_FALSE(text.empty());
        // The tree points into both text and decoded, so they are declared before root and
        // destroyed after it.
        CTextArena decoded;
        CXmlElement root = CXmlReader::Parse(text, decoded);
        for (const std::string& violation : CContentModel::Schema().Violations(root))
            ADD_FAILURE() << violation;
    }
}

// A frame-rate limit that is on with a rate of zero: the exposure limit must
// still be worked out, whichever branch a reader evaluates.
TEST(Descriptions, SimulatedCameraExposureLimitSurvivesARateOfZero)
{
    CNodeMapRef map;
    map._LoadXMLFromString(ReadFile(fs::path(ZV_SOURCE_DIR) / "sim/camera/ZvSimCamera.xml").c_str());
    CSparsePort port;
    ASSERT_TRUE(map._Connect(&port, "Device"));
    // The limit must be switched on, or the rate would have no influence on the exposure.
    dynamic_cast<IInteger&>(*map._GetNode("AcquisitionFrameRateEnableReg")).SetValue(1);
    dynamic_cast<IFloat&>(*map._GetNode("AcquisitionFrameRateReg")).SetValue(0.0);
    // A rate of zero has no frame period to divide out, so the limit has to be the fixed 10000000,
    // and the float feature below must report the same maximum.
    EXPECT_EQ(dynamic_cast<IInteger&>(*map._GetNode("ExposureTimeRawMax")).GetValue(), 10000000);
    EXPECT_DOUBLE_EQ(dynamic_cast<IFloat&>(*map._GetNode("ExposureTime")).GetMax(), 10000000.0);
    // With a usable rate the limit follows it: 1000000 / 50 = 20000.
    dynamic_cast<IFloat&>(*map._GetNode("AcquisitionFrameRateReg")).SetValue(50.0);
    EXPECT_EQ(dynamic_cast<IInteger&>(*map._GetNode("ExposureTimeRawMax")).GetValue(), 20000);
}

// Gets the XML out of the installed aravis library with the gresource tool. A missing library, a
// missing tool or an extraction without output all give an empty string, which the test takes as a
// reason to skip.
std::string ExtractFakeCameraDescription()
{
    const char* library = "/usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0";
    if (!fs::exists(library) || !fs::exists("/usr/bin/gresource"))
        return "";
    std::string command = std::string("/usr/bin/gresource extract ") + library + " /org/aravis/arv-fake-camera.xml 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string text;
    char buffer[4096];
    size_t count;
    // fread may return fewer bytes than the buffer holds, so exactly count bytes are appended;
    // zero ends the loop.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, count);
    pclose(pipe);
    return text;
}

// Read-only registers hold what the sensor reports, not what the description
// gives; store them big-endian at the address the description names.
void StoreSensorRegister(const std::string& text, CSparsePort& port, const std::string& name, uint32_t value)
{
    // Plain text search, not parsing. The quotes on both sides keep a longer name that merely
    // contains this one from matching.
    size_t node = text.find("Name=\"" + name + "\"");
    // A failed ASSERT returns from this helper alone; the calling test goes on, already marked as
    // failed.
    ASSERT_NE(node, std::string::npos) << name;
    // Takes the first Address after the name, so the node must have a literal one of its own.
    size_t address = text.find("<Address>", node);
    ASSERT_NE(address, std::string::npos) << name;
    // 9 is the length of "<Address>". The number ends at the following '<', and base 0 accepts
    // decimal as well as 0x notation.
    int64_t where = std::stoll(text.substr(address + 9, 16), nullptr, 0);
    // 2048 is 0x800 and is stored as 00 00 08 00.
    uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    port.Write(bytes, where, 4);
}

TEST(Descriptions, FakeGigECameraDescriptionReadsEveryFeature)
{
    std::string text = ExtractFakeCameraDescription();
    if (text.empty())
        GTEST_SKIP() << "aravis fake camera description not available";
    CNodeMapRef map;
    map._LoadXMLFromString(text.c_str());
    CSparsePort port;
    // Stored before the values are initialised, so limits worked out from the sensor size see 2048
    // and not zero.
    StoreSensorRegister(text, port, "SensorWidthRegister", 2048);
    StoreSensorRegister(text, port, "SensorHeightRegister", 2048);
    ASSERT_TRUE(map._Connect(&port, "Device"));
    InitialiseFromDescription(map);
    std::vector<std::string> failures = ReadEveryValue(map);
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;

    auto* width = dynamic_cast<IInteger*>(map._GetNode("Width"));
    auto* height = dynamic_cast<IInteger*>(map._GetNode("Height"));
    auto* payload = dynamic_cast<IInteger*>(map._GetNode("PayloadSize"));
    auto* format = dynamic_cast<IEnumeration*>(map._GetNode("PixelFormat"));
    // Each cast gives null for a missing node or one of another type, so this has to hold before
    // the pointers are used.
    ASSERT_TRUE(width && height && payload && format);
    width->SetValue(640);
    height->SetValue(480);
    format->FromString("Mono8");
    // Mono8 takes one byte per pixel, so the payload is 640 * 480 = 307200 bytes.
    EXPECT_EQ(payload->GetValue(), 640 * 480);
    auto* rate = dynamic_cast<IFloat*>(map._GetNode("AcquisitionFrameRate"));
    ASSERT_NE(rate, nullptr);
    rate->SetValue(25.0);
    // The rate must survive the way to the registers and back, apart from floating-point rounding.
    EXPECT_DOUBLE_EQ(rate->GetValue(), 25.0);
}

} // namespace
