// The embedded register descriptions against the registers their modules create.
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

#include "Description/LocalDescription.h"
#include "ProducerFixture.h"

using namespace GenICam::Client;

namespace {

// One register node as the XML file declares it, in the form that is compared with a
// REGISTER_LAYOUT entry.
struct DECLARED_REGISTER {
    std::string name;
    uint64_t address;
    size_t length;
    ACCESS access;
    std::string port;
};

struct DESCRIPTION_FILE {
    std::string text;
    std::vector<DECLARED_REGISTER> registers;
};

// The text between <name> and </name> in a node, or empty.
std::string Element(const std::string& node, const std::string& name) {
    const size_t begin = node.find("<" + name + ">");
    if (begin == std::string::npos) return std::string();
    // The 2 stands for the angle brackets: in "<Length>4</Length>" the name has 6 characters, so
    // the text starts at 8 and ends before the closing tag at 9.
    const size_t from = begin + name.size() + 2;
    return node.substr(from, node.find("</" + name + ">", from) - from);
}

// The value of an attribute (a whole name: "MajorVersion" does not match "SchemaMajorVersion").
std::string Attribute(const std::string& tag, const std::string& name) {
    size_t begin = tag.find(name + "=\"");
    // A match counts only at the start of the tag or after white space. In SchemaMajorVersion="1"
    // MajorVersion="2" the search for MajorVersion first hits position 6, after a letter, and
    // moves on to 23. The cast is needed because isspace is undefined for negative char values.
    while (begin != std::string::npos && begin > 0 && !std::isspace(static_cast<unsigned char>(tag[begin - 1])))
        begin = tag.find(name + "=\"", begin + 1);
    if (begin == std::string::npos) return std::string();
    const size_t from = begin + name.size() + 2;
    return tag.substr(from, tag.find('"', from) - from);
}

// The registers of a description: every node with an address, its name and body.
DESCRIPTION_FILE ReadDescription(const char* file) {
    DESCRIPTION_FILE description;
    std::ifstream stream(std::string(ZV_DESCRIPTION_DIR) + "/" + file, std::ios::binary);
    description.text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    const std::string& text = description.text;
    // A register node of another kind would go unseen here, so a new kind used in the XML files
    // has to be added to this list.
    for (const std::string kind : {"IntReg", "StringReg", "MaskedIntReg", "Register", "FloatReg"}) {
        // The trailing space keeps "<Register " from matching the root element,
        // RegisterDescription. It also means that a node's first attribute must follow on the same
        // line after a space.
        const std::string open = "<" + kind + " ";
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const size_t close = text.find("</" + kind + ">", at);
            const std::string node = text.substr(at, close - at);
            const std::string mode = Element(node, "AccessMode");
            // A missing or unknown mode becomes 0, which the register test rejects by name.
            const ACCESS access = mode == "RO" ? ACCESS{RO} : mode == "WO" ? ACCESS{WO} : mode == "RW" ? ACCESS{RW} : ACCESS{0};
            // The name is taken from the opening tag alone, so attributes of child elements cannot
            // be picked up. Base 0 lets an address be written in hexadecimal with 0x, while a
            // length is read as decimal: "0x40" would give 0. A node without an address or length
            // makes the conversion throw, which fails the test.
            description.registers.push_back({Attribute(node.substr(0, node.find('>')), "Name"),
                                             std::stoull(Element(node, "Address"), nullptr, 0),
                                             std::stoul(Element(node, "Length")), access, Element(node, "pPort")});
        }
    }
    return description;
}

struct KIND_FILE {
    uint32_t kind;
    const char* file;
    const char* port;
};

// Ties each module kind to its XML file and to the port name that the file's registers must use.
const KIND_FILE kFiles[] = {{XML_SYSTEM, "TLSystem.xml", "TLPort"},
                            {XML_INTERFACE, "TLInterface.xml", "InterfacePort"},
                            {XML_DEVICE, "TLDevice.xml", "DevicePort"},
                            {XML_DATASTREAM, "TLDataStream.xml", "StreamPort"}};

}  // namespace

// Compares in both directions: each declared register must exist in the module's layout with equal
// size and access, and each layout entry must be declared in the file.
TEST(RegisterDescriptions, DeclareExactlyTheModulesRegisters) {
    for (const KIND_FILE& entry : kFiles) {
        SCOPED_TRACE(entry.file);
        const LOCAL_DESCRIPTION& layout = *FindLocalDescription(entry.kind);
        const DESCRIPTION_FILE description = ReadDescription(entry.file);
        // A file that cannot be opened reads as empty text; without this check the loop over its
        // registers would pass with nothing compared.
        ASSERT_FALSE(description.registers.empty());
        // A set, so several nodes may share one address and still count once; each of them must
        // then match the register's full size and access.
        std::set<uint64_t> declared;
        for (const DECLARED_REGISTER& reg : description.registers) {
            declared.insert(reg.address);
            const REGISTER_LAYOUT* match = nullptr;
            for (size_t i = 0; i < layout.registerCount; ++i)
                if (layout.registers[i].address == reg.address) match = &layout.registers[i];
            ASSERT_NE(match, nullptr) << reg.name << " has no register";
            EXPECT_EQ(match->size, reg.length) << reg.name;
            EXPECT_EQ(match->access, reg.access) << reg.name;
            EXPECT_NE(reg.access, 0u) << reg.name;
        }
        for (size_t i = 0; i < layout.registerCount; ++i)
            EXPECT_EQ(declared.count(layout.registers[i].address), 1u) << std::hex << layout.registers[i].address;
        // Registers end below the description itself.
        for (const DECLARED_REGISTER& reg : description.registers) EXPECT_LE(reg.address + reg.length, layout.mapAddress);
    }
}

TEST(RegisterDescriptions, HeaderMatchesTheURLAndTheSchema) {
    for (const KIND_FILE& entry : kFiles) {
        SCOPED_TRACE(entry.file);
        const LOCAL_DESCRIPTION& layout = *FindLocalDescription(entry.kind);
        const DESCRIPTION_FILE description = ReadDescription(entry.file);
        // Cuts out the root's opening tag, so that the attribute checks cannot be met by a later
        // node.
        const std::string root = description.text.substr(0, description.text.find('>', description.text.find("<RegisterDescription")));
        EXPECT_EQ(Attribute(root, "SchemaMajorVersion"), "1");
        EXPECT_EQ(Attribute(root, "SchemaMinorVersion"), "1");
        EXPECT_EQ(Attribute(root, "MajorVersion"), std::to_string(layout.versionMajor));
        EXPECT_EQ(Attribute(root, "MinorVersion"), std::to_string(layout.versionMinor));
        EXPECT_EQ(Attribute(root, "SubMinorVersion"), std::to_string(layout.versionSubMinor));
        EXPECT_EQ(Attribute(root, "ModelName"), "USB3VisionTL");
        EXPECT_NE(root.find("xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""), std::string::npos);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(std::string(layout.urlName).rfind("ZvU3VTL_", 0), 0u);
        // Every register reaches the module through the description's one port.
        for (const DECLARED_REGISTER& reg : description.registers) EXPECT_EQ(reg.port, entry.port) << reg.name;
        EXPECT_NE(description.text.find("<Port Name=\"" + std::string(entry.port) + "\""), std::string::npos);
    }
}

// The live system module: every declared register answers port access as its description says.
TEST_F(ProducerTest, SystemRegistersAnswerAsDeclared) {
    OpenSystem();
    // The loop's reference to the registers member keeps the whole temporary description alive
    // until the loop ends.
    for (const DECLARED_REGISTER& reg : ReadDescription("TLSystem.xml").registers) {
        SCOPED_TRACE(reg.name);
        std::string bytes(reg.length, '\0');
        size_t size = reg.length;
        const GC_ERROR read = api.GCReadPort(m_tl, reg.address, &bytes[0], &size);
        // Access is tested as bits here, so a read-write register must be readable too; only a
        // register without the RO bit has to refuse.
        EXPECT_EQ(read, (reg.access & RO) ? GC_ERR_SUCCESS : GC_ERR_ACCESS_DENIED);
        // Equality, not a bit test: a read-write register must not be expected to refuse the
        // write.
        if (reg.access == RO) {
            size = reg.length;
            EXPECT_EQ(api.GCWritePort(m_tl, reg.address, bytes.data(), &size), GC_ERR_ACCESS_DENIED);
        }
        if (reg.access & WO) {
            // The write is four bytes whatever length the node declares, so a writable register in
            // this file has to accept a 32-bit zero.
            const uint32_t zero = 0;
            size = sizeof(zero);
            EXPECT_EQ(api.GCWritePort(m_tl, reg.address, &zero, &size), GC_ERR_SUCCESS);
        }
    }
}
