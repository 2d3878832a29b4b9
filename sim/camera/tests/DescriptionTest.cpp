/*
 * Holds the XML description a simulated camera serves against the camera itself. Each test gets a
 * fresh camera, parses its description into a tree and indexes the top-level nodes by name. Some
 * tests stay within the XML, checking its bytes, header, names and references; the others take
 * addresses, lengths and values from the nodes and try them on the camera's registers, on the
 * chunks of a real frame or on the event record layout. A change to the register map, the chunks
 * or the XML alone therefore shows up here as a mismatch.
 */
#include <gtest/gtest.h>
#include <mbedtls/sha1.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "CameraAccess.h"
#include "TinyXml.h"

using namespace ZvSim;
using namespace ZvSimTest;

namespace {

const std::set<std::string> REGISTER_KINDS = {"IntReg", "MaskedIntReg", "FloatReg", "StringReg", "Register"};

// Text that is empty or all white space gives an empty string. Past that check a non-blank
// character exists, so the search for the last one cannot fail.
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Returns the 20 raw digest bytes, not hex text. The length is passed explicitly because a digest
// may contain zero bytes, which would end a C string early.
std::string Sha1(const std::string& bytes) {
    unsigned char digest[20];
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 20);
}

// The root owns the tree, while the map and the results of NodesOf hold plain pointers into it.
// They stay valid only as long as the root is neither replaced nor changed.
class DescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = CTinyXml::Parse(camera.DescriptionXml());
        // A top-level element without a Name makes at() throw and fails the test. Of two nodes
        // with the same name the map keeps the later one, so the uniqueness test walks the
        // children itself.
        for (const auto& node : root->Children)
            nodes[node->Attributes.at("Name")] = node.get();
    }

    // Looks only at the direct children of the root and keeps document order; nodes nested deeper
    // are not found.
    std::vector<const XML_ELEMENT*> NodesOf(const std::set<std::string>& kinds) const {
        std::vector<const XML_ELEMENT*> found;
        for (const auto& node : root->Children)
            if (kinds.count(node->Name))
                found.push_back(node.get());
        return found;
    }

    // Base 0 lets the XML use either notation: "0x10" gives 16 and "16" gives 16, but a leading
    // zero alone would be read as octal. Text that does not start with a number throws and fails
    // the test.
    static uint64_t Number(const XML_ELEMENT& node, const char* child) {
        return std::stoull(Trim(node.ChildText(child)), nullptr, 0);
    }

    CSimCamera camera{SmallSensor()};
    std::unique_ptr<XML_ELEMENT> root;
    std::map<std::string, const XML_ELEMENT*> nodes;
};

TEST_F(DescriptionTest, ServedBytesAreTheFileAndTheirSha1) {
    // Binary mode keeps line endings as they are, since the comparison and the hash are over exact
    // bytes.
    std::ifstream file(ZV_SIMCAM_XML_PATH, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string xml = camera.DescriptionXml();
    EXPECT_EQ(contents.str(), xml);
    EXPECT_EQ(Sha1(xml), std::string(reinterpret_cast<const char*>(camera.DescriptionSha1()), 20));
}

TEST_F(DescriptionTest, CorruptedBytesStayWellFormedButMissTheSha1) {
    const std::string intact = camera.DescriptionXml();
    // The damage must keep both the size and the XML syntax intact, so that only a client
    // comparing the hash can notice it.
    camera.CorruptDescription(true);
    const std::string corrupt = camera.DescriptionXml();
    EXPECT_EQ(intact.size(), corrupt.size());
    EXPECT_NE(Sha1(corrupt), std::string(reinterpret_cast<const char*>(camera.DescriptionSha1()), 20));
    EXPECT_NO_THROW(CTinyXml::Parse(corrupt));
    camera.ClearFaults();
    EXPECT_EQ(intact, camera.DescriptionXml());
}

TEST_F(DescriptionTest, RootCarriesTheSchemaHeader) {
    ASSERT_EQ("RegisterDescription", root->Name);
    // Attributes are fetched with at(), so a missing one throws and fails the test rather than
    // comparing as empty.
    const auto& a = root->Attributes;
    EXPECT_EQ("http://www.genicam.org/GenApi/Version_1_1", a.at("xmlns"));
    EXPECT_EQ("http://www.w3.org/2001/XMLSchema-instance", a.at("xmlns:xsi"));
    EXPECT_EQ(1u, a.count("xsi:schemaLocation"));
    const DESCRIPTION_VERSION schema = CSimCamera::DescriptionSchemaVersion();
    const DESCRIPTION_VERSION file = CSimCamera::DescriptionFileVersion();
    EXPECT_EQ(std::to_string(schema.Major), a.at("SchemaMajorVersion"));
    EXPECT_EQ(std::to_string(schema.Minor), a.at("SchemaMinorVersion"));
    EXPECT_EQ(std::to_string(schema.SubMinor), a.at("SchemaSubMinorVersion"));
    EXPECT_EQ(std::to_string(file.Major), a.at("MajorVersion"));
    EXPECT_EQ(std::to_string(file.Minor), a.at("MinorVersion"));
    EXPECT_EQ(std::to_string(file.SubMinor), a.at("SubMinorVersion"));
    for (const char* name : {"ModelName", "VendorName", "StandardNameSpace", "ToolTip", "ProductGuid", "VersionGuid"})
        EXPECT_FALSE(a.at(name).empty()) << name;
    // A GUID in its usual text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(36u, a.at("ProductGuid").size());
    EXPECT_NE(a.at("ProductGuid"), a.at("VersionGuid"));
}

TEST_F(DescriptionTest, NamesAreUniqueAndEveryReferenceResolves) {
    // Nodes and the entries' map names (EnumEntry_<enumeration>_<entry>) share one name space. An
    // entry's own name is its symbolic value, the name other GenApi readers set it by.
    std::set<std::string> names;
    for (const auto& node : root->Children) {
        const std::string& owner = node->Attributes.at("Name");
        EXPECT_TRUE(names.insert(owner).second) << owner;
        for (const auto& child : node->Children)
            if (child->Name == "EnumEntry") {
                const std::string& entry = child->Attributes.at("Name");
                EXPECT_EQ(Trim(child->ChildText("Symbolic")), entry) << owner;
                EXPECT_TRUE(names.insert("EnumEntry_" + owner + "_" + entry).second) << owner << " " << entry;
            }
    }
    // A std::function because the lambda calls itself for the children. The owner's name is passed
    // down only to say in a failure which top-level node holds the broken reference.
    std::function<void(const XML_ELEMENT&, const std::string&)> check = [&](const XML_ELEMENT& element,
                                                                           const std::string& owner) {
        // References are recognised by spelling, a small p followed by a capital as in pValue or
        // pPort. The size test comes first because the second character is read.
        const bool isPointer = element.Name.size() > 1 && element.Name[0] == 'p' && isupper(element.Name[1]);
        if (isPointer) {
            EXPECT_EQ(1u, nodes.count(Trim(element.Text))) << owner << " " << element.Name << " -> " << element.Text;
        }
        for (const auto& child : element.Children)
            check(*child, owner);
    };
    for (const auto& node : root->Children)
        check(*node, node->Attributes.at("Name"));
    EXPECT_EQ(1u, nodes.count("Root"));
    EXPECT_EQ(1u, nodes.count("Device"));
}

TEST_F(DescriptionTest, FeatureRegistersLieInTheBlockAndAnswerAsDescribed) {
    int checked = 0;
    for (const XML_ELEMENT* node : NodesOf(REGISTER_KINDS)) {
        // Registers on other ports are addressed within a chunk or an event, not in the camera's
        // register space; two later tests cover those.
        if (Trim(node->ChildText("pPort")) != "Device")
            continue;
        const std::string name = node->Attributes.at("Name");
        const uint64_t address = Number(*node, "Address");
        const uint64_t length = Number(*node, "Length");
        EXPECT_GE(address, camera.FeatureBase()) << name;
        // The sum is one past the last byte, so a register may end exactly at the end of the
        // block.
        EXPECT_LE(address + length, camera.FeatureBase() + camera.FeatureSize()) << name;
        if (node->Child("Endianess")) {
            EXPECT_EQ("LittleEndian", Trim(node->ChildText("Endianess"))) << name;
        }

        // Writing back the value just read offers the register content it already has, so the
        // answer depends on the access mode. Whatever is not described as RW must be refused as
        // write protected.
        std::vector<uint8_t> value(length);
        ASSERT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(address, value.data(), length)) << name;
        const std::string access = Trim(node->ChildText("AccessMode"));
        const int expected = access == "RW" ? ACCESS_SUCCESS : ACCESS_WRITE_PROTECT;
        EXPECT_EQ(expected, camera.WriteRegisters(address, value.data(), length)) << name << " " << access;
        ++checked;
    }
    // Without this, a wrong port name or kind list would skip every node and the test would pass
    // having checked nothing.
    EXPECT_GT(checked, 40);
}

TEST_F(DescriptionTest, EnumerationEntriesAreValuesTheCameraTakes) {
    for (const XML_ELEMENT* node : NodesOf({"Enumeration"})) {
        // An enumeration has no address of its own; it is reached through the register its pValue
        // names.
        const XML_ELEMENT* reg = nodes.at(Trim(node->ChildText("pValue")));
        if (Trim(reg->ChildText("pPort")) != "Device")
            continue;
        const uint64_t address = Number(*reg, "Address");
        for (const auto& entry : node->Children) {
            if (entry->Name != "EnumEntry")
                continue;
            // WriteU32 adds the feature base itself, so it is taken off the absolute address from
            // the XML.
            const uint32_t value = uint32_t(Number(*entry, "Value"));
            EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, uint32_t(address - camera.FeatureBase()), value))
                << entry->Attributes.at("Name");
        }
    }
}

TEST_F(DescriptionTest, PixelFormatsCarryTheirPfncValues) {
    // In these codes bits 16 to 23 are the bits a pixel occupies: 0x08 for the 8-bit formats, 0x10
    // for the 10- and 12-bit ones, which take two bytes. Whole maps are compared, so an extra
    // entry fails as well as a missing one.
    const std::map<std::string, uint32_t> expected = {
        {"Mono8", 0x01080001},    {"Mono10", 0x01100003},    {"Mono12", 0x01100005},
        {"BayerRG8", 0x01080009}, {"BayerRG10", 0x0110000D}, {"BayerRG12", 0x01100011}};
    for (const char* feature : {"PixelFormat", "ChunkPixelFormat"}) {
        std::map<std::string, uint32_t> found;
        for (const auto& entry : nodes.at(feature)->Children)
            if (entry->Name == "EnumEntry")
                found[Trim(entry->ChildText("Symbolic"))] = uint32_t(Number(*entry, "Value"));
        EXPECT_EQ(expected, found) << feature;
    }
}

TEST_F(DescriptionTest, ChunkPortsMatchTheChunksOfAFrame) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_MODE_ACTIVE, 1));
    // The enable register acts on the chunk selected at that moment, so each selection must come
    // before its enable.
    for (const auto& entry : nodes.at("ChunkSelector")->Children) {
        if (entry->Name != "EnumEntry")
            continue;
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_SELECTOR, uint32_t(Number(*entry, "Value"))));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_ENABLE, 1));
    }
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_START));
    // The size is asked for after the chunks are enabled, because their data and tags count
    // towards the payload.
    std::vector<uint8_t> block(camera.PayloadSize());
    FRAME_INFO info;
    ASSERT_EQ(block.size(), camera.NextFrame(block.data(), block.size(), info, 2000));

    // Chunk id -> length, walking the little-endian tags back from the end.
    std::map<uint32_t, uint32_t> lengths;
    // The last 8 bytes before the end are a tag, id then length, and the length covers only the
    // data in front of it. A chunk with 4 data bytes thus moves the end back by 12, onto the end
    // of the chunk before.
    for (size_t end = block.size(); end >= 8;) {
        uint32_t id, length;
        std::memcpy(&id, &block[end - 8], 4);
        std::memcpy(&length, &block[end - 4], 4);
        lengths[id] = length;
        end -= 8 + length;
    }
    std::map<std::string, uint32_t> portIds;
    for (const XML_ELEMENT* port : NodesOf({"Port"}))
        if (port->Child("ChunkID"))
            portIds[port->Attributes.at("Name")] = uint32_t(std::stoul(Trim(port->ChildText("ChunkID")), nullptr, 16));
    EXPECT_EQ(lengths.size() - 1, portIds.size());  // every chunk but the image has a port

    // A register on a chunk port is addressed from the start of that chunk's data, so an 8-byte
    // value at address 0 needs a chunk of at least 8 bytes.
    for (const XML_ELEMENT* node : NodesOf(REGISTER_KINDS)) {
        const auto port = portIds.find(Trim(node->ChildText("pPort")));
        if (port == portIds.end())
            continue;
        ASSERT_EQ(1u, lengths.count(port->second)) << port->first;
        EXPECT_LE(Number(*node, "Address") + Number(*node, "Length"), lengths.at(port->second))
            << node->Attributes.at("Name");
    }
}

TEST_F(DescriptionTest, EventPortMatchesTheEventRecord) {
    const XML_ELEMENT* port = nodes.at("EventExposureEndPort");
    EXPECT_EQ(uint32_t(EVENT_ID_EXPOSURE_END), std::stoul(Trim(port->ChildText("EventID")), nullptr, 16));
    // Port address 0 is the start of: reserved (2), event id (2), timestamp (8), data.
    const std::map<std::string, std::pair<uint64_t, uint64_t>> fields = {
        {"EventExposureEnd", {2, 2}}, {"EventExposureEndTimestamp", {4, 8}}, {"EventExposureEndFrameID", {12, 8}}};
    for (const auto& field : fields) {
        const XML_ELEMENT* node = nodes.at(field.first);
        EXPECT_EQ("EventExposureEndPort", Trim(node->ChildText("pPort")));
        EXPECT_EQ(field.second.first, Number(*node, "Address")) << field.first;
        EXPECT_EQ(field.second.second, Number(*node, "Length")) << field.first;
    }
}

}  // namespace
