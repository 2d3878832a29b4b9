// A generated description of 5,000 features (Integer, Float over a converter, Enumeration,
// Boolean and IntSwissKnife per group) over a port of zeros, for the benchmarks that need a
// large node map.
#pragma once

#include <GenApi/GenApi.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZvBench {

// Groups also fixes the size of CZeroPort's memory, so a map that is connected to that port must
// come from a description of at most this many groups.
constexpr int Groups = 1000;  // five features each

// The name and extra go into the XML as they are, so extra must be complete elements that may
// follow pPort.
inline std::string Register(const std::string& name, int address, const char* extra = "")
{
    return "<IntReg Name='" + name + "'><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>" + extra + "</IntReg>\n";
}

// Integer, Float over a converter, Enumeration, Boolean and IntSwissKnife per
// group; described, each feature has a tool tip and a description as well; leveled, the
// groups take the visibilities beginner, expert and guru in turn.
inline std::string LargeDescription(bool described = false, bool leveled = false, int groups = Groups)
{
    static const char* const levels[] = {"Beginner", "Expert", "Guru"};
    int group = 0;
    // The lambda holds group by reference: the loop must set it before the first call for a group,
    // or the visibility would be the previous group's.
    auto texts = [described, leveled, &group](const std::string& name) {
        std::string text = described ? "<ToolTip>What " + name + " sets</ToolTip><Description>The " + name +
                                           " of the device, in the unit it states.</Description>"
                                     : std::string();
        return leveled ? text + "<Visibility>" + levels[group % 3] + "</Visibility>" : text;
    };
    std::string features, nodes;
    for (int g = 0; g < groups; ++g) {
        group = g;
        std::string n = std::to_string(g);
        // Each group owns 32 bytes, of which its four registers take the first 16: group 2 starts
        // at 64 and has them at 64, 68, 72 and 76.
        int base = g * 32;
        // These prefixes must match the feature names built below, since the category refers to
        // its features by name.
        for (const char* kind : {"Int", "Float", "Enum", "Bool", "Sum"})
            features += "<pFeature>" + std::string(kind) + n + "</pFeature>";
        // With Min 0 and Inc 2 only even values are valid, such as 42.
        nodes += "<Integer Name='Int" + n + "'>" + texts("Int" + n) + "<pValue>IntReg" + n + "</pValue><Min>0</Min><Max>100000</Max><Inc>2</Inc></Integer>\n";
        nodes += Register("IntReg" + n, base);
        nodes += "<Float Name='Float" + n + "'>" + texts("Float" + n) + "<pValue>Conv" + n + "</pValue><Min>0</Min><Max>1000</Max><Unit>ms</Unit></Float>\n";
        // FormulaTo applies on writing, FormulaFrom on reading: 2.5 is stored as 250 and read back
        // as 2.5.
        nodes += "<Converter Name='Conv" + n + "'><FormulaTo>FROM * 100</FormulaTo><FormulaFrom>TO / 100</FormulaFrom><pValue>FloatReg" + n + "</pValue></Converter>\n";
        nodes += Register("FloatReg" + n, base + 4);
        nodes += "<Enumeration Name='Enum" + n + "'>" + texts("Enum" + n) + "<EnumEntry Name='Off'><Value>0</Value></EnumEntry><EnumEntry Name='Once'><Value>1</Value></EnumEntry><EnumEntry Name='Continuous'><Value>2</Value></EnumEntry><pValue>EnumReg" + n + "</pValue></Enumeration>\n";
        nodes += Register("EnumReg" + n, base + 8);
        nodes += "<Boolean Name='Bool" + n + "'>" + texts("Bool" + n) + "<pValue>BoolReg" + n + "</pValue></Boolean>\n";
        nodes += "<MaskedIntReg Name='BoolReg" + n + "'><Address>" + std::to_string(base + 12) + "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>3</Bit></MaskedIntReg>\n";
        // The greater-than sign is escaped for XML. With A = 42 and B = 2 the formula gives 85,
        // with B = 0 it gives 84.
        nodes += "<IntSwissKnife Name='Sum" + n + "'>" + texts("Sum" + n) + "<pVariable Name='A'>Int" + n + "</pVariable><pVariable Name='B'>Enum" + n + "</pVariable><Formula>A * 2 + (B &gt; 0 ? 1 : 0)</Formula></IntSwissKnife>\n";
    }
    return "<?xml version='1.0'?><RegisterDescription ModelName='Bench' VendorName='Zorvin'>"
           "<Category Name='Root'>" + features + "</Category>\n" + nodes + "<Port Name='Device'/></RegisterDescription>";
}

// Plain memory that starts as zeros; what a node writes is what later reads return.
class CZeroPort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // The address is a direct index with no range check, so address plus length must stay within
    // the 32,000 bytes.
    void Read(void* buffer, int64_t address, int64_t length) override { std::memcpy(buffer, &m_memory[address], length); }
    void Write(const void* buffer, int64_t address, int64_t length) override { std::memcpy(&m_memory[address], buffer, length); }

private:
    // The 32 here must equal the address step per group in LargeDescription.
    std::vector<uint8_t> m_memory = std::vector<uint8_t>(Groups * 32, 0);
};

}  // namespace ZvBench
