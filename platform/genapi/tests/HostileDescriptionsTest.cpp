// Descriptions that once crashed, never finished, or gave wrong values,
// loaded from a file the way a customer's program loads a camera's file.
#include "MemoryPort.h"
#include "TempFile.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

using namespace GenApi;

namespace {

std::string Wrap(const std::string& body)
{
    // The port name has to match the one given to _Connect and the pPort entries of the registers
    // in the cases.
    return "<?xml version='1.0'?><RegisterDescription ModelName='Hostile' VendorName='Zorvin'>" + body +
           "<Port Name='Device'/></RegisterDescription>";
}

// Level 0 reads a register that is never cached; level i reads level i-1 twice.
std::string DoublingSwissKnives(int levels)
{
    // Without caching, a read of L0 goes to the port, so the port's read counter shows how often
    // the chain really evaluated its input.
    std::string body = "<IntReg Name='L0'><Address>0</Address><Length>4</Length><pPort>Device</pPort>"
                       "<Cachable>NoCache</Cachable></IntReg>";
    // Each level doubles the one below, so level n yields the register times 2^n. Evaluating both
    // variables separately at each level would also read L0 2^n times, which for 40 levels would
    // never finish.
    for (int i = 1; i <= levels; ++i)
        body += "<IntSwissKnife Name='L" + std::to_string(i) + "'><pVariable Name='A'>L" + std::to_string(i - 1) +
                "</pVariable><pVariable Name='B'>L" + std::to_string(i - 1) + "</pVariable><Formula>A + B</Formula></IntSwissKnife>";
    return Wrap(body);
}

// Each converter adds one to the one below; the bottom has range 0..10.
std::string ConverterChain(int levels)
{
    // C0 carries the only explicit limits; the converters above have to derive theirs from it
    // through their formulas.
    std::string body = "<Float Name='C0'><pValue>Raw</pValue><Min>0</Min><Max>10</Max></Float>"
                       "<IntReg Name='Raw'><Address>0</Address><Length>4</Length><pPort>Device</pPort>"
                       "<Cachable>NoCache</Cachable></IntReg>";
    // Reading Ci gives C0 + i, and writing v to Ci hands v - i down to C0. The range of Ci is
    // therefore i to 10 + i.
    for (int i = 1; i <= levels; ++i)
        body += "<Converter Name='C" + std::to_string(i) + "'><FormulaTo>FROM - 1</FormulaTo><FormulaFrom>TO + 1</FormulaFrom>"
                "<pValue>C" + std::to_string(i - 1) + "</pValue></Converter>";
    return Wrap(body);
}

std::string FlatSum(int terms)
{
    std::string formula = "1";
    // Starts at 1 because the formula already holds the first term, so 201 terms make 200
    // additions and the sum equals the number of terms.
    for (int i = 1; i < terms; ++i)
        formula += " + 1";
    return Wrap("<IntSwissKnife Name='Sum'><Formula>" + formula + "</Formula></IntSwissKnife>");
}

template <class T>
T& Get(CNodeMapRef& map, const char* name)
{
    // The cast fails both for an unknown name and for a node without interface T, and both end in
    // the same exception. The test loop catches it and reports it against the current case. The
    // reference points into the map and must not outlive it.
    auto* node = dynamic_cast<T*>(map._GetNode(name));
    if (!node)
        throw std::runtime_error(std::string("no node ") + name);
    return *node;
}

// The description loads; the node whose formula does not compile fails when
// read, naming the problem, and no other node is hurt.
std::function<void(CNodeMapRef&, CMemoryPort&)> FailsWhenRead(const char* node, const char* problem)
{
    // The lambda keeps the two pointers, not copies of the text, so callers must pass strings that
    // live as long as the case table, such as literals.
    return [node, problem](CNodeMapRef& map, CMemoryPort&) {
        try {
            Get<IInteger>(map, node).GetValue();
            ADD_FAILURE() << node << " was read";
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
        }
    };
}

struct CHostileCase {
    const char* what;
    std::string xml;
    const char* loadError;  // expected in the error, or null when the file must load
    // Runs only after the description has loaded and the port is connected, so it may be null when
    // loadError is set.
    std::function<void(CNodeMapRef&, CMemoryPort&)> check;
};

const std::vector<CHostileCase>& Cases()
{
    // Built once, on the first call, so the returned reference stays valid for the rest of the
    // program.
    static const std::vector<CHostileCase> cases = {
        {"copies that copy back", Wrap("<Integer Name='A'><Value>1</Value><pValueCopy>B</pValueCopy></Integer>"
                                       "<Integer Name='B'><Value>2</Value><pValueCopy>A</pValueCopy></Integer>"),
         "cycle", nullptr},
        {"a copy that refuses the value", Wrap("<Integer Name='A'><Value>1</Value><pValueCopy>B</pValueCopy></Integer>"
                                               "<Integer Name='B'><Value>2</Value><Max>5</Max></Integer>"),
         nullptr,
         [](CNodeMapRef& map, CMemoryPort&) {
             // B allows at most 5, so 9 is refused by the copy although A itself has no such
             // limit. Afterwards neither node may have changed: A is still 1 and B still 2.
             EXPECT_THROW(Get<IInteger>(map, "A").SetValue(9), GenICam::OutOfRangeException);
             EXPECT_EQ(Get<IInteger>(map, "A").GetValue(), 1);
             EXPECT_EQ(Get<IInteger>(map, "B").GetValue(), 2);
             // 4 is within B's limit, so the same write now reaches both nodes.
             Get<IInteger>(map, "A").SetValue(4);
             EXPECT_EQ(Get<IInteger>(map, "B").GetValue(), 4);
         }},
        {"forty swiss knives reading the one below twice", DoublingSwissKnives(40), nullptr,
         [](CNodeMapRef& map, CMemoryPort& port) {
             port.Store32LE(0, 3);
             // Reset so that only the read below is counted.
             port.reads = 0;
             EXPECT_EQ(Get<IInteger>(map, "L40").GetValue(), int64_t{3} << 40);
             EXPECT_EQ(port.reads, 1);  // each input once per read
             // Changes the register behind the map's back. A result remembered from the previous
             // read would still give 3 * 2^40 instead of 2^40.
             port.Store32LE(0, 1);
             EXPECT_EQ(Get<IInteger>(map, "L40").GetValue(), int64_t{1} << 40);
         }},
        {"limits of forty converters", ConverterChain(40), nullptr,
         [](CNodeMapRef& map, CMemoryPort&) {
             // Forty steps of + 1 move the range 0..10 of C0 to 40..50.
             EXPECT_DOUBLE_EQ(Get<IFloat>(map, "C40").GetMin(), 40.0);
             EXPECT_DOUBLE_EQ(Get<IFloat>(map, "C40").GetMax(), 50.0);
             // Going down, forty steps of - 1 turn 45 into 5, which lies within C0's own range.
             Get<IFloat>(map, "C40").SetValue(45.0);
             EXPECT_DOUBLE_EQ(Get<IFloat>(map, "C0").GetValue(), 5.0);
         }},
        {"a decimal constant beyond 64 bits",
         Wrap("<IntSwissKnife Name='S'><Formula>18446744073709551616</Formula></IntSwissKnife>"), nullptr,
         FailsWhenRead("S", "64 bits")},
        {"a decimal and a hexadecimal constant beyond the largest integer",
         Wrap("<IntSwissKnife Name='S'><Formula>18446744073709551615 = 0xFFFFFFFFFFFFFFFF</Formula></IntSwissKnife>"),
         nullptr, [](CNodeMapRef& map, CMemoryPort&) { EXPECT_EQ(Get<IInteger>(map, "S").GetValue(), 1); }},
        {"a flat sum of 201 terms", FlatSum(201), nullptr,
         [](CNodeMapRef& map, CMemoryPort&) { EXPECT_EQ(Get<IInteger>(map, "Sum").GetValue(), 201); }},
        {"a fraction in an integer formula", Wrap("<IntSwissKnife Name='S'><Formula>2.5 * 4</Formula></IntSwissKnife>"),
         nullptr, FailsWhenRead("S", "not an integer")},
        {"a fraction in an integer converter",
         Wrap("<IntConverter Name='C'><FormulaTo>FROM / 0.1</FormulaTo><FormulaFrom>0.1 * TO</FormulaFrom><pValue>V</pValue></IntConverter>"
              "<Integer Name='V'><Value>10</Value></Integer>"),
         nullptr, FailsWhenRead("C", "not an integer")},
        {"a fractional constant of an integer formula",
         Wrap("<IntSwissKnife Name='S'><Constant Name='K'>0.5</Constant><Formula>K * 4</Formula></IntSwissKnife>"),
         nullptr, FailsWhenRead("S", "not an integer")},
        {"a single-precision float register", Wrap("<FloatReg Name='F'><Address>0</Address><Length>4</Length><pPort>Device</pPort></FloatReg>"),
         nullptr,
         [](CNodeMapRef& map, CMemoryPort&) {
             auto& value = Get<IFloat>(map, "F");
             // A four-byte register holds a single-precision value, so its limits are those of
             // float although the interface works in double.
             EXPECT_EQ(value.GetMax(), double(FLT_MAX));
             EXPECT_EQ(value.GetMin(), -double(FLT_MAX));
             EXPECT_THROW(value.SetValue(1e300), GenICam::OutOfRangeException);
             // 1.5e38 is below FLT_MAX, about 3.4e38. It is compared as float because storing it
             // in four bytes rounds it.
             value.SetValue(1.5e38);
             EXPECT_FLOAT_EQ(float(value.GetValue()), 1.5e38f);
         }},
        {"an index without offset steps by the register",
         Wrap("<IntReg Name='Table'><Address>0x100</Address><pIndex>I</pIndex><Length>8</Length><pPort>Device</pPort></IntReg>"
              "<Integer Name='I'><Value>2</Value></Integer>"),
         nullptr,
         [](CNodeMapRef& map, CMemoryPort& port) {
             // With no offset given, the index is multiplied by the register's length: 0x100 + 2 *
             // 8 = 0x110.
             port.Store32LE(0x110, 77);
             EXPECT_EQ(Get<IInteger>(map, "Table").GetValue(), 77);
             // Changing the index must move the register at once: the write goes to 0x100 + 3 * 8
             // = 0x118.
             Get<IInteger>(map, "I").SetValue(3);
             Get<IInteger>(map, "Table").SetValue(5);
             EXPECT_EQ(port.Load32LE(0x118), 5u);
         }},
    };
    return cases;
}

TEST(HostileDescriptions, RefusedOrWorkingNeverStuckOrCrashed)
{
    const std::string path = ProcessTempFile("zv_genapi_hostile.xml");
    for (const CHostileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // The stream is a temporary, closed at the end of this statement, so the text is
        // completely written before the map opens the file. Truncation removes what the previous
        // case left.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.xml;
        // A new map and port for each case keep values and memory contents from carrying over to
        // the next.
        CNodeMapRef map;
        CMemoryPort port;
        try {
            map._LoadXMLFromFile(path.c_str());
            // Loading counts as a failure when the case expects an error.
            EXPECT_EQ(c.loadError, nullptr) << "loaded";
        } catch (const GenICam::GenericException& e) {
            if (c.loadError)
                EXPECT_NE(std::string(e.what()).find(c.loadError), std::string::npos) << e.what();
            else
                ADD_FAILURE() << e.what();
            // After a refused load there is nothing to connect or check, whether or not the error
            // was the expected one.
            continue;
        }
        ASSERT_TRUE(map._Connect(&port, "Device"));
        try {
            c.check(map, port);
        } catch (const std::exception& e) {
            // Keeps an exception from one case's check from stopping the cases after it.
            ADD_FAILURE() << e.what();
        }
    }
    std::remove(path.c_str());
}

} // namespace
