// The three embedded descriptions against the registers their modules create, and loaded into
// node maps over the live modules.
#include <gtest/gtest.h>

#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "Description/LocalDescription.h"
#include "GigESystem.h"
#include "System/TL.h"

using namespace GenICam::Client;

namespace {

// One register as the XML text states it. The address and length are already numbers, while access
// keeps the raw AccessMode text, which the test searches for a W.
struct DECLARED_REGISTER {
    std::string name;
    uint64_t address;
    size_t length;
    std::string access;
};

// Cuts out the text between the first opening tag and its closing tag, or gives an empty string if
// the tag is absent. For "<Length>4</Length>" the content starts at 0 + 6 + 2 = 8, the 2 being the
// angle brackets. An absent Address or Length therefore makes the number conversion in Registers
// throw instead of passing as zero.
std::string Element(const std::string& node, const std::string& name) {
    const size_t begin = node.find("<" + name + ">");
    if (begin == std::string::npos) return std::string();
    const size_t from = begin + name.size() + 2;
    return node.substr(from, node.find("</" + name + ">", from) - from);
}

// A file that cannot be opened gives an empty string, which then fails the version search and the
// register count. Binary mode keeps the line ends as they are, which matters for the version texts
// with their line breaks.
std::string ReadFile(const std::string& file) {
    std::ifstream stream(std::string(ZV_DESCRIPTION_DIR) + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Makes one pass per node kind, so the result holds the IntReg nodes before the StringReg nodes,
// not the order of the file.
std::vector<DECLARED_REGISTER> Registers(const std::string& text) {
    std::vector<DECLARED_REGISTER> registers;
    for (const std::string kind : {"IntReg", "StringReg"}) {
        const std::string open = "<" + kind + " Name=\"";
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            // The node ends at its own closing tag, so Element cannot pick up a field of the next
            // register.
            const std::string node = text.substr(at, text.find("</" + kind + ">", at) - at);
            const size_t nameAt = open.size();
            // Base 0 lets the address be written in hex with 0x; the length is read as decimal.
            registers.push_back({node.substr(nameAt, node.find('"', nameAt) - nameAt),
                                 std::stoull(Element(node, "Address"), nullptr, 0), std::stoul(Element(node, "Length")),
                                 Element(node, "AccessMode")});
        }
    }
    return registers;
}

struct KIND_FILE {
    uint32_t kind;
    const char* file;
    // The expected count also catches a register declared twice, which the address set in the test
    // would hide.
    size_t registers;
    // Compared as exact text, with line breaks and the two-space indent, so reformatting the XML
    // header fails the test too.
    const char* version;
};

const KIND_FILE kFiles[] = {{XML_SYSTEM, "TLSystem.xml", 22, "MajorVersion=\"1\"\n  MinorVersion=\"0\"\n  SubMinorVersion=\"2\""},
                            {XML_INTERFACE, "TLInterface.xml", 28, "MajorVersion=\"1\"\n  MinorVersion=\"0\"\n  SubMinorVersion=\"9\""},
                            {XML_DEVICE, "TLDevice.xml", 21, "MajorVersion=\"1\"\n  MinorVersion=\"0\"\n  SubMinorVersion=\"3\""},
                            {XML_DATASTREAM, "TLDataStream.xml", 30, "MajorVersion=\"1\"\n  MinorVersion=\"0\"\n  SubMinorVersion=\"0\""}};

// GenApi access to an in-process module's port.
class CModulePort : public GenApi::IPort {
public:
    explicit CModulePort(ICommonBase& module) : m_module(module) {}
    // Offers full access for the whole port, so a limit seen through a node map comes from the
    // nodes.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override {
        // ReadData takes the size by pointer, so the length needs a local copy; the size that
        // comes back is not used.
        size_t size = static_cast<size_t>(length);
        m_module.ReadData(static_cast<uint64_t>(address), buffer, &size);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        m_module.WriteData(static_cast<uint64_t>(address), buffer, &size);
    }

private:
    // Not owned: the module has to outlive this port and the node map connected to it.
    ICommonBase& m_module;
};

// Leaves the list untouched, so the system finds no interface whatever network cards the host has.
class CNoAdapters : public INICAdapter {
public:
    void GetInterfaceList(std::vector<NICAdapterRecord>&) override {}
};

}  // namespace

TEST(GigEDescriptions, DeclareExactlyTheModulesRegisters) {
    for (const KIND_FILE& entry : kFiles) {
        SCOPED_TRACE(entry.file);
        const LOCAL_DESCRIPTION& layout = *FindLocalDescription(entry.kind);
        const std::string text = ReadFile(entry.file);
        EXPECT_NE(text.find(entry.version), std::string::npos);
        const std::vector<DECLARED_REGISTER> declared = Registers(text);
        EXPECT_EQ(declared.size(), entry.registers);
        std::set<uint64_t> addresses;
        for (const DECLARED_REGISTER& reg : declared) {
            addresses.insert(reg.address);
            const REGISTER_LAYOUT* match = nullptr;
            for (size_t i = 0; i < layout.registerCount; ++i)
                if (layout.registers[i].address == reg.address) match = &layout.registers[i];
            // Stops the test here because the next checks dereference match.
            ASSERT_NE(match, nullptr) << reg.name;
            EXPECT_EQ(match->size, reg.length) << reg.name;
            // The map serves at least what the description declares (write-only ones read back).
            EXPECT_EQ(reg.access.find('W') != std::string::npos, (match->access & WO) != 0) << reg.name;
            // A register may end exactly at mapAddress but not reach into it.
            EXPECT_LE(reg.address + reg.length, layout.mapAddress) << reg.name;
        }
        // The opposite direction: each register of the layout must be declared. On a set the count
        // is 0 or 1, so this proves presence.
        for (size_t i = 0; i < layout.registerCount; ++i)
            EXPECT_EQ(addresses.count(layout.registers[i].address), 1u) << std::hex << layout.registers[i].address;
    }
}

TEST(GigEDescriptions, TheSystemNodeMapReadsTheLiveModule) {
    CTL tl(std::make_unique<CGigESystem>([] { return std::make_shared<CNoAdapters>(); }));
    GenApi::CNodeMapRef map("TLSystem");
    map._LoadXMLFromString(ReadFile("TLSystem.xml").c_str());
    CModulePort port(tl);
    ASSERT_TRUE(map._Connect(&port, "TLPort"));
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("GenTLVersionMinor"))->GetValue(), 3);
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("GevVersionMinor"))->GetValue(), 2);
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("InterfaceCount"))->GetValue(), 0);
    EXPECT_EQ(GenApi::CEnumerationPtr(map._GetNode("TLType"))->GetIntValue(), 2);
    // With an interface count of 0 there is nothing to select, and the selector reports NA.
    EXPECT_EQ(GenApi::CIntegerPtr(map._GetNode("InterfaceSelector"))->GetAccessMode(), GenApi::NA);
    // The other three are loaded without a port, which proves that GenApi accepts the XML, not
    // that its registers can be read.
    for (const char* file : {"TLInterface.xml", "TLDevice.xml", "TLDataStream.xml"}) {
        GenApi::CNodeMapRef other;
        EXPECT_NO_THROW(other._LoadXMLFromString(ReadFile(file).c_str())) << file;
    }
}
