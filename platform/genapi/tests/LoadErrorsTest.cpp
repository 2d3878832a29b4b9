/*
 * Feeds a node map descriptions that are broken, oversized, cyclic or too deeply linked, and
 * checks how the failure is reported. Most tests wrap a few XML nodes into a whole description,
 * load it through a CNodeMapRef and look for fixed fragments in the exception text, so the wording
 * of those messages is part of what is held here. A load that fails has to leave the reference
 * without a map, while a fault inside one formula or register shows up when that node is used. No
 * device is needed: one test connects a stub port that reads as zeros.
 */
#include "TempFile.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace GenApi;

namespace {

// The port comes after the body, so a <pPort>Device</pPort> in the body points forward to a node
// defined later. With an empty body the result is still a complete description that holds just the
// port.
std::string Wrap(const std::string& body)
{
    return "<?xml version=\"1.0\"?><RegisterDescription>" + body + "<Port Name=\"Device\"/></RegisterDescription>";
}

// The children of a complete four-byte register. A case that uses them can fail just on what it
// adds or leaves out, such as the <LSB> lacking in MaskedIntReg 'M'.
const std::string Reg = "<Address>0</Address><Length>4</Length><pPort>Device</pPort>";

TEST(LoadErrors, FailuresNameTheNodeAndTheProblem)
{
    // Each string in expected has to occur somewhere in the error description; their order and the
    // text between them are free. Most rows ask for the node's kind and name first and then the
    // element or value at fault, so that an author can find the place in a long description.
    struct CCase {
        std::string xml;
        std::vector<const char*> expected;
    } cases[] = {
        {"<RegisterDescription><Integer Name='A'><Value>1</Value></Integer>", {"is not closed"}},
        {"<Other/>", {"<Other>", "RegisterDescription"}},
        {Wrap("<Widget Name='W'/>"), {"'W'", "<Widget>", "not supported"}},
        {Wrap("<Integer Name='A'><Value>1</Value><Colour>red</Colour></Integer>"), {"Integer 'A'", "<Colour>", "not supported"}},
        {Wrap("<Integer Name='A'><Value>x1</Value></Integer>"), {"Integer 'A'", "<Value>", "'x1'", "not an integer"}},
        {Wrap("<Integer Name='A'><pValue>Missing</pValue></Integer>"), {"Integer 'A'", "<pValue>", "'Missing'"}},
        {Wrap("<Integer Name='A'><Min>0</Min></Integer>"), {"Integer 'A'", "no <Value>"}},
        {Wrap("<Integer Name='A'><Value>1</Value></Integer><Integer Name='A'><Value>2</Value></Integer>"), {"Integer 'A'", "twice"}},
        {Wrap("<Integer><Value>1</Value></Integer>"), {"<Integer>", "no Name"}},
        {Wrap("<IntReg Name='R'><Address>0</Address><Length>4</Length></IntReg>"), {"IntReg 'R'", "<pPort>"}},
        {Wrap("<IntReg Name='R'><Address>0</Address><pPort>Device</pPort></IntReg>"), {"IntReg 'R'", "<Length>"}},
        {Wrap("<IntReg Name='R'><Address>0</Address><Length>4</Length><pPort>X</pPort></IntReg><Integer Name='X'><Value>0</Value></Integer>"),
         {"IntReg 'R'", "'X' is not a port"}},
        {Wrap("<MaskedIntReg Name='M'>" + Reg + "</MaskedIntReg>"), {"MaskedIntReg 'M'", "<LSB>"}},
        {Wrap("<IntReg Name='R'>" + Reg + "<Sign>Maybe</Sign></IntReg>"), {"IntReg 'R'", "<Sign>", "'Maybe'"}},
        {Wrap("<Integer Name='A'><pValue>B</pValue></Integer><Integer Name='B'><pValue>A</pValue></Integer>"), {"cycle"}},
        {Wrap("<IntSwissKnife Name='S'><pVariable Name='X'>S</pVariable><Formula>X</Formula></IntSwissKnife>"), {"cycle", "'S'"}},
        {Wrap("<Enumeration Name='E'><EnumEntry><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>"), {"Enumeration 'E'", "without Name"}},
        {Wrap("<Enumeration Name='E'><EnumEntry Name='A'/><EnumEntry Name='A'/><Value>0</Value></Enumeration>"), {"Enumeration 'E'", "'A' twice"}},
        {Wrap("<Converter Name='C'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom></Converter>"), {"Converter 'C'", "<pValue>"}},
        {Wrap("<SwissKnife Name='S'><Unit>ms</Unit></SwissKnife>"), {"SwissKnife 'S'", "<Formula>"}},
        {Wrap("<IntConverter Name='C'><FormulaTo>FROM</FormulaTo><pValue>V</pValue></IntConverter><Integer Name='V'><Value>0</Value></Integer>"),
         {"IntConverter 'C'", "<FormulaFrom>"}},
        {Wrap("<Boolean Name='B'><Value>0</Value><OnValue>0</OnValue></Boolean>"), {"Boolean 'B'", "OnValue"}},
        {Wrap("<Command Name='C'><Value>0</Value></Command>"), {"Command 'C'", "CommandValue"}},
        {Wrap("<Category Name='C'><pFeature>Nope</pFeature></Category>"), {"Category 'C'", "'Nope'"}},
        {Wrap("<Integer Name='A'><Visibility>Everyone</Visibility><Value>1</Value></Integer>"), {"Integer 'A'", "<Visibility>"}},
    };
    // A new map reference for each row keeps one failed load from influencing the next.
    // ADD_FAILURE does not leave the loop, so a row that loads by mistake is reported and the rows
    // after it still run.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.xml);
        CNodeMapRef map;
        try {
            map._LoadXMLFromString(c.xml.c_str());
            ADD_FAILURE() << "loaded";
        } catch (const GenICam::GenericException& e) {
            for (const char* part : c.expected)
                EXPECT_NE(std::string(e.GetDescription()).find(part), std::string::npos)
                    << "'" << part << "' missing in: " << e.what();
        }
        EXPECT_FALSE(map._IsLoaded());
    }
}

// A formula that does not compile sinks only its node: the description
// loads, the node fails when used with a GenICam error naming the formula.
// The name table compares names only where their hashes meet: two names of
// one hash must stay two nodes, each link finding its own, and a second
// definition of either is still refused.
TEST(LoadErrors, NamesOfOneHashStayApart)
{
    // Finds two names that share the low 32 bits of their hash by trying N0, N1, N2 and so on
    // until emplace meets a taken key. With a well spread hash this takes about 80,000 names, by
    // the birthday rule. The pair has to be searched for at run time because std::hash gives
    // different values in different standard libraries.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    for (int i = 0; second.empty(); ++i) {
        std::string name = "N" + std::to_string(i);
        auto [at, added] = seen.emplace(static_cast<uint32_t>(std::hash<std::string_view>()(name)), name);
        // emplace leaves the stored entry alone when the key exists, so at->second is still the
        // earlier name and name is the later one. Setting second ends the loop.
        if (!added) {
            first = at->second;
            second = name;
        }
    }
    auto integer = [](const std::string& name, int value) {
        return "<Integer Name='" + name + "'><Value>" + std::to_string(value) + "</Value></Integer>";
    };
    // The formula tells the two links apart: with 1 and 2 behind them the sum is 1 * 10 + 2 = 12.
    // Links that both ended at one node would give 11 or 22, and swapped links 21.
    const std::string sum = "<IntSwissKnife Name='Sum'><pVariable Name='A'>" + first + "</pVariable><pVariable Name='B'>" + second +
                            "</pVariable><Formula>A * 10 + B</Formula></IntSwissKnife>";
    CNodeMapRef map;
    map._LoadXMLFromString(Wrap(sum + integer(first, 1) + integer(second, 2)).c_str());
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode(first.c_str()))->GetValue(), 1);
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode(second.c_str()))->GetValue(), 2);
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode("Sum"))->GetValue(), 12);
    // The third definition repeats one of the colliding names, once the earlier and once the
    // later. Both are tried because a lookup that stops at the first entry of a hash would notice
    // the repeat of just one of them.
    for (const std::string& twice : {first, second}) {
        try {
            map._LoadXMLFromString(Wrap(integer(first, 1) + integer(second, 2) + integer(twice, 3)).c_str());
            ADD_FAILURE() << twice << " defined twice loaded";
        } catch (const GenICam::GenericException& e) {
            EXPECT_NE(std::strstr(e.GetDescription(), ("Integer '" + twice + "': is defined twice").c_str()), nullptr) << e.GetDescription();
        }
    }
}

// Loads one node with a faulty formula beside a sound integer, then uses the faulty node through
// its text interface. The load has to succeed, the use has to fail with the node's name, the
// formula and the problem in the message, and the neighbour has to go on working.
TEST(LoadErrors, AFormulaThatDoesNotCompileFailsOnlyItsNode)
{
    struct CCase {
        std::string node;
        const char* formula;
        const char* problem;
        bool whenWritten;  // a converter's FormulaTo serves writes only
    } cases[] = {
        {"<IntSwissKnife Name='Bad'><Formula>1 +</Formula></IntSwissKnife>", "1 +", "unexpected end", false},
        {"<IntSwissKnife Name='Bad'><pVariable Name='A'>Good</pVariable><Formula>A ? 1</Formula></IntSwissKnife>", "A ? 1",
         "':' expected", false},
        {"<IntSwissKnife Name='Bad'><pVariable Name='A'>Good</pVariable><Formula>A + C</Formula></IntSwissKnife>", "A + C",
         "unknown name 'C'", false},
        {"<SwissKnife Name='Bad'><Formula>(1</Formula></SwissKnife>", "(1", "')' expected", false},
        {"<IntConverter Name='Bad'><FormulaTo>FROM * 10</FormulaTo><FormulaFrom>0.1 * TO</FormulaFrom><pValue>Good</pValue></IntConverter>",
         "0.1 * TO", "not an integer", false},
        {"<Converter Name='Bad'><FormulaTo>FROM *</FormulaTo><FormulaFrom>TO</FormulaFrom><pValue>Good</pValue></Converter>",
         "FROM *", "unexpected end", true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.node);
        CNodeMapRef map;
        // ASSERT rather than EXPECT: without a loaded map the lookups below would throw and hide
        // which formula was at fault.
        ASSERT_NO_THROW(map._LoadXMLFromString(Wrap(c.node + "<Integer Name='Good'><Value>5</Value></Integer>").c_str()));
        auto* good = dynamic_cast<IInteger*>(map._GetNode("Good"));
        auto* bad = dynamic_cast<IValue*>(map._GetNode("Bad"));
        ASSERT_TRUE(good && bad);
        // The converter with the broken FormulaTo has a sound FormulaFrom, so reading it would
        // succeed; a write is needed to reach the fault. The other rows fail on a read. An
        // exception that is not a RuntimeException is not caught here and fails the test.
        try {
            if (c.whenWritten)
                bad->FromString("1");
            else
                bad->ToString();
            ADD_FAILURE() << "used";
        } catch (const GenICam::RuntimeException& e) {
            for (const char* part : {"'Bad'", c.formula, c.problem})
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << "'" << part << "' missing in: " << e.what();
        }
        // This matters for the converter row: its write must fail before the target is touched, so
        // Good still holds the 5 from the description. Writing 6 afterwards shows that the failure
        // left the map usable.
        EXPECT_EQ(good->GetValue(), 5);  // nothing written
        good->SetValue(6);
        EXPECT_EQ(good->GetValue(), 6);
    }
}

TEST(LoadErrors, ReferenceChainsAreBounded)
{
    // Written head first or tail first: the length is found either way.
    auto chain = [](int length, bool headFirst) {
        std::vector<std::string> nodes;
        // Builds length links and one end node. For length 2 that is N0 to N1, N1 to N2, and N2
        // holding 7, so reading N0 has to pass through the whole chain.
        for (int i = 0; i < length; ++i)
            nodes.push_back("<Integer Name='N" + std::to_string(i) + "'><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>");
        nodes.push_back("<Integer Name='N" + std::to_string(length) + "'><Value>7</Value></Integer>");
        // Head first, each link names a node that is yet to come; reversed, each names one already
        // defined. A length check done while parsing could work for one order and miss the other.
        if (!headFirst)
            std::reverse(nodes.begin(), nodes.end());
        std::string body;
        for (const std::string& node : nodes)
            body += node;
        return Wrap(body);
    };
    CNodeMapRef map;
    // The parity picks the order: 50 and 400 are written head first, 999 tail first.
    for (int length : {50, 400, 999}) {
        map._LoadXMLFromString(chain(length, length % 2 == 0).c_str());
        EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode("N0"))->GetValue(), 7) << length;
    }
    EXPECT_THROW(map._LoadXMLFromString(chain(20000, true).c_str()), GenICam::RuntimeException);
    EXPECT_THROW(map._LoadXMLFromString(chain(20000, false).c_str()), GenICam::RuntimeException);

    // Knives reading knives: each link adds its formula's own nesting to the recursion of a read.
    auto knives = [](int length, int nesting) {
        std::string body;
        // The nesting is wrapped around V + 1, so nesting 1 gives ABS(V + 1). ABS changes nothing
        // on these positive values, hence each knife adds one to the next and K0 reads as the
        // number of links.
        std::string formula = "V + 1";
        for (int level = 0; level < nesting; ++level)
            formula = "ABS(" + formula + ")";
        for (int i = 0; i < length; ++i)
            body += "<IntSwissKnife Name='K" + std::to_string(i) + "'><pVariable Name='V'>K" + std::to_string(i + 1) +
                    "</pVariable><Formula>" + formula + "</Formula></IntSwissKnife>";
        return Wrap(body + "<Integer Name='K" + std::to_string(length) + "'><Value>0</Value></Integer>");
    };
    map._LoadXMLFromString(knives(400, 1).c_str());
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode("K0"))->GetValue(), 400);
    map._LoadXMLFromString(knives(22, 900).c_str());  // near the bound: 22 links of 902 levels
    EXPECT_EQ(dynamic_cast<IInteger*>(map._GetNode("K0"))->GetValue(), 22);
    // 22 links of 902 levels come to 19,844 and stay under the bound of 20,000; 50 such links come
    // to 45,100. Neither the chain nor the formula is refused on its own account, it is their
    // product that counts.
    try {
        map._LoadXMLFromString(knives(50, 900).c_str());
        ADD_FAILURE() << "loaded";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_NE(std::string(e.what()).find("nested more than 20000 levels deep"), std::string::npos) << e.what();
    }
}

TEST(LoadErrors, AnOversizedDescriptionIsRefusedBeforeItIsRead)
{
    // A sparse file: its size is what counts, not its bytes.
    const std::string path = ProcessTempFile("zv_genapi_oversized.xml");
    {
        // The inner block closes the stream before the load, so the file has its full size on disk
        // by then. It starts with a valid description, and the last byte is written at offset
        // 67,108,864, which makes the file one byte longer than 64 MiB.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << Wrap("");
        file.seekp(64 * 1024 * 1024);
        file << ' ';
    }
    CNodeMapRef map;
    try {
        map._LoadXMLFromFile(path.c_str());
        ADD_FAILURE() << "loaded";
    } catch (const GenICam::GenericException& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds the limit"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(map._IsLoaded());
    // The checks above are EXPECT and ADD_FAILURE, which do not return, so the file is removed
    // after a failed check too.
    std::remove(path.c_str());
}

TEST(LoadErrors, AFailedLoadDropsThePreviousMap)
{
    CNodeMapRef map;
    // Holds two different answers apart: a reference without a map throws AccessException on a
    // lookup, while a loaded map that lacks the name returns null. After the broken load the first
    // applies to A, after the load of B the second.
    map._LoadXMLFromString(Wrap("<Integer Name='A'><Value>1</Value></Integer>").c_str());
    EXPECT_NE(map._GetNode("A"), nullptr);
    EXPECT_THROW(map._LoadXMLFromString("<broken"), GenICam::GenericException);
    EXPECT_THROW(map._GetNode("A"), GenICam::AccessException);
    map._LoadXMLFromString(Wrap("<Integer Name='B'><Value>1</Value></Integer>").c_str());
    EXPECT_EQ(map._GetNode("A"), nullptr);
    EXPECT_NE(map._GetNode("B"), nullptr);
}

TEST(LoadErrors, RuntimeFaultsOfDescriptionsAreErrorsNotCrashes)
{
    // Each of these nodes loads and fails when read: Div divides 10 by 0, Wide has nine bytes
    // where a 64-bit integer holds eight, Dyn takes its length of -1 from Len, and Bits reaches
    // for bit 12 in a register of one byte, which ends at bit 7.
    CNodeMapRef map;
    map._LoadXMLFromString(Wrap(
        "<IntSwissKnife Name='Div'><pVariable Name='Z'>Zero</pVariable><Formula>10 / Z</Formula></IntSwissKnife>"
        "<Integer Name='Zero'><Value>0</Value></Integer>"
        "<IntReg Name='Wide'><Address>0</Address><Length>9</Length><pPort>Device</pPort></IntReg>"
        "<IntReg Name='Dyn'><Address>0</Address><pLength>Len</pLength><pPort>Device</pPort></IntReg>"
        "<Integer Name='Len'><Value>-1</Value></Integer>"
        "<MaskedIntReg Name='Bits'><Address>0</Address><Length>1</Length><pPort>Device</pPort><LSB>0</LSB><MSB>12</MSB></MaskedIntReg>").c_str());
    // The stub takes any address and raises no error itself, so an exception in the loop below
    // comes from the node map.
    struct CPort : IPort {
        EAccessMode GetAccessMode() const override { return RW; }
        void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, size_t(length)); }
        void Write(const void*, int64_t, int64_t) override {}
    } port;
    // Without a port the registers would refuse the read as not available, and their faulty
    // lengths and bits would not be what is tested.
    map._Connect(&port);
    const char* names[] = {"Div", "Wide", "Dyn", "Bits"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        try {
            dynamic_cast<IInteger*>(map._GetNode(name))->GetValue();
            ADD_FAILURE() << "read";
        } catch (const GenICam::GenericException& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

} // namespace
