// Every element the GenApi 1.1 schema allows in a node kind must load: one
// small description per kind and element, built from the schema's table.
#include "MemoryPort.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

// Words splits this on whitespace, so a literal continued on the next line must end in a space;
// without the one after pIsAvailable, that name and pIsLocked would fuse into a single unknown
// element. Group, IntKey, SmartFeature and TextDesc leave this list out of their rows.
const char* const Common =
    "Extension ToolTip Description DisplayName Visibility DocuURL IsDeprecated EventID pIsImplemented pIsAvailable "
    "pIsLocked pBlockPolling ImposedAccessMode pError pAlias pCastAlias";
// Has no leading or trailing space, so a row that joins it to other text must add the separators
// itself. MaskedIntReg spells out its own list because its row has no pLength.
const char* const RegisterElements =
    "Streamable Address IntSwissKnife pAddress pIndex Length pLength AccessMode pPort Cachable PollingTime pInvalidator";

// The schema's child elements of each node kind (see the GenApi 1.1 schema).
const std::map<std::string, std::string>& SchemaElements()
{
    // Each key is a node kind and each value a space-separated list, and the load test builds one
    // description per word. The Group row is read differently: its words are node kinds to nest
    // inside a group, not elements to sample. A new name also needs an entry in Sample, unless a
    // reference to Helper or the plain word "text" is valid content for it.
    static const std::map<std::string, std::string> table = {
        {"AdvFeatureLock", std::string(Common) + " Streamable Address IntSwissKnife pAddress pIndex Length pLength "
                                                 "AccessMode pPort Cachable PollingTime pInvalidator FeatureID Timeout"},
        {"Boolean", std::string(Common) + " pInvalidator Streamable Value pValue OnValue OffValue pSelected"},
        {"Category", std::string(Common) + " pInvalidator pFeature"},
        {"Command", std::string(Common) + " pInvalidator Value pValue CommandValue pCommandValue PollingTime"},
        {"ConfRom", std::string(Common) + " pInvalidator Unit Address IntSwissKnife pAddress Length pPort TextDesc IntKey"},
        {"Converter", std::string(Common) + " pInvalidator Streamable pVariable Constant Expression FormulaTo FormulaFrom "
                                            "pValue Unit Representation DisplayNotation DisplayPrecision Slope IsLinear"},
        {"EnumEntry", std::string(Common) + " pInvalidator Value NumericValue Symbolic IsSelfClearing"},
        {"Enumeration", std::string(Common) + " pInvalidator Streamable EnumEntry Value pValue pSelected PollingTime"},
        {"Float", std::string(Common) + " pInvalidator Streamable Value pValue pIndex ValueIndexed pValueIndexed "
                                        "ValueDefault pValueDefault Min pMin Max pMax Inc pInc Unit Representation "
                                        "DisplayNotation DisplayPrecision"},
        {"FloatReg", std::string(Common) + " " + RegisterElements + " Endianess Unit Representation DisplayNotation DisplayPrecision"},
        {"Group", "Node Category Integer IntReg MaskedIntReg Boolean Command Enumeration Float FloatReg String StringReg "
                  "Register Converter IntConverter SwissKnife IntSwissKnife Port ConfRom TextDesc IntKey AdvFeatureLock "
                  "SmartFeature Group StructReg"},
        {"IntConverter", std::string(Common) + " pInvalidator Streamable pVariable Constant Expression FormulaTo "
                                               "FormulaFrom pValue Unit Representation Slope"},
        {"IntKey", "p1212Parser Key"},
        {"IntReg", std::string(Common) + " " + RegisterElements + " Sign Endianess Unit Representation pSelected"},
        {"IntSwissKnife", std::string(Common) + " pInvalidator Streamable pVariable Constant Expression Formula Unit Representation"},
        {"Integer", std::string(Common) + " pInvalidator Streamable Value pValueCopy pValue pIndex ValueIndexed "
                                          "pValueIndexed ValueDefault pValueDefault Min pMin Max pMax Inc pInc Unit "
                                          "Representation ValidValueSet pSelected"},
        {"MaskedIntReg", std::string(Common) + " Streamable Address IntSwissKnife pAddress pIndex Length AccessMode pPort "
                                               "Cachable PollingTime pInvalidator Bit LSB MSB Sign Endianess Unit "
                                               "Representation pSelected"},
        {"Node", std::string(Common) + " pInvalidator"},
        {"Port", std::string(Common) + " pInvalidator ChunkID pChunkID SwapEndianess CacheChunkData"},
        {"Register", std::string(Common) + " " + RegisterElements},
        {"SmartFeature", "FeatureID Address IntSwissKnife pAddress pPort pIsImplemented pIsAvailable"},
        {"String", std::string(Common) + " pInvalidator Streamable Value pValue"},
        {"StringReg", std::string(Common) + " " + RegisterElements},
        {"StructEntry", std::string(Common) + " pInvalidator AccessMode Cachable PollingTime Streamable Bit LSB MSB Sign "
                                              "Unit Representation pSelected"},
        {"StructReg", std::string(Common) + " " + RegisterElements + " Endianess StructEntry"},
        {"SwissKnife", std::string(Common) + " pInvalidator Streamable pVariable Constant Expression Formula Unit "
                                             "Representation DisplayNotation DisplayPrecision"},
        {"TextDesc", "p1212Parser Key"},
    };
    // The table is a function-local static, built on the first call, so the reference stays valid
    // for later callers.
    return table;
}

std::vector<std::string> Words(const std::string& text)
{
    // Extraction with >> skips runs of whitespace, so doubled or trailing spaces yield no empty
    // words. Sample depends on that when it looks at element[0].
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// Elements that stand in for one another: a sample of one replaces the
// kind's required element of the same group.
const std::vector<std::set<std::string>> Alternatives = {
    {"Value", "pValue", "pIndex", "ValueIndexed", "pValueIndexed", "ValueDefault", "pValueDefault", "pValueCopy"},
    {"CommandValue", "pCommandValue"},
    {"Address", "IntSwissKnife", "pAddress"},
    {"Length", "pLength"},
    {"Bit", "LSB", "MSB"},
};

// Decides whether the sample makes a required element superfluous, by searching the sample's text
// for opening tags. With the sample "<LSB>0</LSB><MSB>3</MSB>" and the required name Bit, the
// shared group matches on LSB and the answer is true. An empty sample replaces nothing.
bool Replaces(const std::string& sample, const std::string& required)
{
    // Both tag endings, '>' and a space before attributes, are part of the search. They stop Value
    // from matching "<ValueIndexed", while the leading '<' stops it from matching the end of
    // "<CommandValue>".
    for (const auto& group : Alternatives)
        if (group.count(required))
            for (const std::string& name : group)
                if (sample.find("<" + name + ">") != std::string::npos || sample.find("<" + name + " ") != std::string::npos)
                    return true;
    // Matches the tag only without attributes, so "<EnumEntry Name='B'>" does not replace the
    // required entry A. The enumeration then holds both entries, and the sample's Value of 2
    // selects B.
    return sample.find("<" + required + ">") != std::string::npos;
}

// Node cuts this at each '|' and can drop one piece at a time: a pLength sample removes Length but
// keeps Address and pPort.
const char* const Reg = "<Address>0x10</Address>|<Length>4</Length>|<pPort>Device</pPort>";

// What a kind needs to be complete, one element per '|'.
std::string Required(const std::string& kind)
{
    // A piece must start directly with its tag, because Node takes the element name from the
    // character after '<'. Attributes and nested elements are fine as long as they contain no '|'.
    static const std::map<std::string, std::string> required = {
        {"Integer", "<Value>1</Value>"},
        {"Float", "<Value>1.5</Value>"},
        {"Boolean", "<Value>1</Value>"},
        {"Command", "<Value>0</Value>|<CommandValue>1</CommandValue>"},
        {"Enumeration", "<EnumEntry Name='A'><Value>1</Value></EnumEntry>|<Value>1</Value>"},
        {"EnumEntry", "<Value>1</Value>"},
        {"String", "<Value>abc</Value>"},
        {"IntReg", Reg}, {"FloatReg", Reg}, {"StringReg", Reg}, {"Register", Reg}, {"ConfRom", Reg},
        {"AdvFeatureLock", Reg}, {"SmartFeature", "<Address>0x10</Address>|<pPort>Device</pPort>"},
        {"MaskedIntReg", std::string(Reg) + "|<Bit>1</Bit>"},
        {"StructReg", std::string(Reg) + "|<StructEntry Name='T'><Bit>1</Bit></StructEntry>"},
        {"StructEntry", "<Bit>1</Bit>"},
        {"IntSwissKnife", "<Formula>1</Formula>"}, {"SwissKnife", "<Formula>1.5</Formula>"},
        {"Converter", "<FormulaTo>FROM</FormulaTo>|<FormulaFrom>TO</FormulaFrom>|<pValue>Helper</pValue>"},
        {"IntConverter", "<FormulaTo>FROM</FormulaTo>|<FormulaFrom>TO</FormulaFrom>|<pValue>Helper</pValue>"},
        {"TextDesc", "<p1212Parser>Helper</p1212Parser>|<Key>0x1</Key>"},
        {"IntKey", "<p1212Parser>Helper</p1212Parser>|<Key>0x1</Key>"},
    };
    // Kinds with no entry, such as Category, Node and Port, are complete without children. They
    // get an empty string, which makes the loop in Node run zero times.
    auto found = required.find(kind);
    return found == required.end() ? "" : found->second;
}

// A schema-valid use of the element in the kind.
std::string Sample(const std::string& kind, const std::string& element)
{
    // Holds the cases where the shared sample would not suit the kind. A String's pValue must name
    // a string node, so it points at HelperText. An Enumeration's pValue points at Helper2, which
    // holds 0, and therefore brings along an entry with the value 0.
    static const std::map<std::string, std::string> byKind = {
        {"Float:Value", "<Value>2.5</Value>"},
        {"Float:Inc", "<Inc>0.5</Inc>"},
        {"Float:ValueIndexed", "<pIndex>Helper</pIndex><ValueIndexed Index='4'>2.5</ValueIndexed><ValueDefault>1</ValueDefault>"},
        {"String:Value", "<Value>text</Value>"},
        {"String:pValue", "<pValue>HelperText</pValue>"},
        {"Boolean:pValue", "<pValue>Helper2</pValue>"},
        {"Command:Value", "<Value>0</Value>"},
        {"Enumeration:pValue", "<pValue>Helper2</pValue><EnumEntry Name='Zero'><Value>0</Value></EnumEntry>"},
        {"Enumeration:Value", "<Value>1</Value>"},
        {"Enumeration:EnumEntry", "<EnumEntry Name='B'><Value>2</Value></EnumEntry><Value>2</Value>"},
        {"SwissKnife:Formula", "<Formula>2.5</Formula>"},
        {"IntKey:p1212Parser", "<p1212Parser>Helper</p1212Parser>"},
        {"TextDesc:p1212Parser", "<p1212Parser>Helper</p1212Parser>"},
    };
    // Some samples carry companions because the element means nothing alone: LSB comes with MSB,
    // and ValueIndexed with pIndex and ValueDefault. Index='4' equals the value of Helper, so the
    // read picks the indexed entry and not the default.
    static const std::map<std::string, std::string> byElement = {
        {"Extension", "<Extension><Vendor Note='any'>1</Vendor></Extension>"},
        {"Visibility", "<Visibility>Expert</Visibility>"},
        {"DocuURL", "<DocuURL>http://example.com/doc</DocuURL>"},
        {"IsDeprecated", "<IsDeprecated>Yes</IsDeprecated>"},
        {"EventID", "<EventID>9001</EventID>"},
        {"ImposedAccessMode", "<ImposedAccessMode>RO</ImposedAccessMode>"},
        {"Streamable", "<Streamable>Yes</Streamable>"},
        {"Value", "<Value>1</Value>"},
        {"pValueCopy", "<pValueCopy>Helper2</pValueCopy><pValue>Helper</pValue>"},
        {"pIndex", "<pIndex>Helper</pIndex><ValueDefault>1</ValueDefault>"},
        {"ValueIndexed", "<pIndex>Helper</pIndex><ValueIndexed Index='4'>2</ValueIndexed><ValueDefault>1</ValueDefault>"},
        {"pValueIndexed", "<pIndex>Helper</pIndex><pValueIndexed Index='4'>Helper</pValueIndexed><ValueDefault>1</ValueDefault>"},
        {"ValueDefault", "<pIndex>Helper</pIndex><ValueDefault>2</ValueDefault>"},
        {"pValueDefault", "<pIndex>Helper</pIndex><pValueDefault>Helper</pValueDefault>"},
        {"Min", "<Min>0</Min>"}, {"Max", "<Max>100</Max>"}, {"Inc", "<Inc>1</Inc>"},
        {"Unit", "<Unit>ms</Unit>"},
        {"Representation", "<Representation>Linear</Representation>"},
        {"DisplayNotation", "<DisplayNotation>Fixed</DisplayNotation>"},
        {"DisplayPrecision", "<DisplayPrecision>3</DisplayPrecision>"},
        {"ValidValueSet", "<ValidValueSet>1;2;3</ValidValueSet>"},
        {"OnValue", "<OnValue>1</OnValue>"}, {"OffValue", "<OffValue>0</OffValue>"},
        {"CommandValue", "<CommandValue>1</CommandValue>"},
        {"PollingTime", "<PollingTime>1000</PollingTime>"},
        {"EnumEntry", "<EnumEntry Name='B'><Value>2</Value></EnumEntry>"},
        {"NumericValue", "<NumericValue>1.5</NumericValue>"},
        {"Symbolic", "<Symbolic>Other</Symbolic>"},
        {"IsSelfClearing", "<IsSelfClearing>Yes</IsSelfClearing>"},
        {"pVariable", "<pVariable Name='V'>Helper</pVariable>"},
        {"Constant", "<Constant Name='C'>2</Constant>"},
        {"Expression", "<Expression Name='X'>1 + 1</Expression>"},
        {"Formula", "<Formula>3</Formula>"},
        {"FormulaTo", "<FormulaTo>FROM</FormulaTo>"}, {"FormulaFrom", "<FormulaFrom>TO</FormulaFrom>"},
        {"Slope", "<Slope>Varying</Slope>"}, {"IsLinear", "<IsLinear>Yes</IsLinear>"},
        {"Address", "<Address>0x20</Address>"},
        {"IntSwissKnife", "<IntSwissKnife><Formula>0x20</Formula></IntSwissKnife>"},
        {"Length", "<Length>4</Length>"},
        {"AccessMode", "<AccessMode>RO</AccessMode>"},
        {"pPort", "<pPort>Device</pPort>"},
        {"Cachable", "<Cachable>NoCache</Cachable>"},
        {"Sign", "<Sign>Signed</Sign>"}, {"Endianess", "<Endianess>BigEndian</Endianess>"},
        {"Bit", "<Bit>2</Bit>"}, {"LSB", "<LSB>0</LSB><MSB>3</MSB>"}, {"MSB", "<MSB>3</MSB><LSB>0</LSB>"},
        {"StructEntry", "<StructEntry Name='Other'><Bit>2</Bit></StructEntry>"},
        {"ChunkID", "<ChunkID>12345678</ChunkID>"},
        {"SwapEndianess", "<SwapEndianess>Yes</SwapEndianess>"},
        {"CacheChunkData", "<CacheChunkData>Yes</CacheChunkData>"},
        {"FeatureID", "<FeatureID>01234567-89ab-cdef-0123-456789abcdef</FeatureID>"},
        {"Timeout", "<Timeout>100</Timeout>"},
        {"TextDesc", "<TextDesc Name='Text'><p1212Parser>Helper</p1212Parser><Key>0x81</Key></TextDesc>"},
        {"IntKey", "<IntKey Name='Key'><p1212Parser>Helper</p1212Parser><Key>0x17</Key></IntKey>"},
        {"p1212Parser", "<p1212Parser>Helper</p1212Parser>"},
        {"Key", "<Key>0x2</Key>"},
    };
    // A register's index needs no table of values.
    if (element == "pIndex" && Required(kind).find("<pPort>") != std::string::npos)
        return "<pIndex>Helper</pIndex>";
    // The order of lookups matters: the entry for the kind must win over the shared one.
    // Float:Value gives 2.5 here, where the shared sample would give 1. The register case above
    // has to return even earlier, or the shared pIndex sample would put a ValueDefault into a
    // register.
    auto special = byKind.find(kind + ":" + element);
    if (special != byKind.end())
        return special->second;
    auto common = byElement.find(element);
    if (common != byElement.end())
        return common->second;
    // A 'p' followed by a capital marks a reference to another node, so pMin becomes
    // "<pMin>Helper</pMin>". References that need another target or an attribute, such as pPort
    // and pVariable, must be in the tables above. p1212Parser has a digit after the 'p' and would
    // miss this test, so it is listed there too. The cast is needed because isupper is undefined
    // for negative char values.
    if (element[0] == 'p' && element.size() > 1 && std::isupper(static_cast<unsigned char>(element[1])))
        return "<" + element + ">Helper</" + element + ">";
    // ToolTip, Description and DisplayName end up here, as they take free text. An element that
    // needs a number or a fixed word must have a table entry, or it would receive "text".
    return "<" + element + ">text</" + element + ">";
}

// Builds a complete node named T, the name LoadAndRead looks up. The required pieces come first,
// less those the sample replaces, and the sample follows. For MaskedIntReg with an LSB sample,
// Address, Length and pPort stay and Bit is dropped.
std::string Node(const std::string& kind, const std::string& sample)
{
    std::string body;
    std::string required = Required(kind);
    size_t start = 0;
    while (start < required.size()) {
        // The last piece has no '|' after it, so its end becomes the length of the string. The
        // step to end + 1 then moves past the end and stops the loop.
        size_t end = required.find('|', start);
        if (end == std::string::npos)
            end = required.size();
        std::string element = required.substr(start, end - start);
        // Takes the text between '<' and the first space or '>'. In "<Length>4</Length>" the '>'
        // is at index 7, so six characters from index 1 give "Length"; in "<EnumEntry Name='A'>"
        // the space ends the name.
        std::string name = element.substr(1, element.find_first_of(" >") - 1);
        if (!Replaces(sample, name))
            body += element;
        start = end + 1;
    }
    return "<" + kind + " Name='T'>" + body + sample + "</" + kind + ">";
}

// Puts the node where the schema lets it stand.
std::string Placed(const std::string& kind, const std::string& sample)
{
    // An entry can only stand inside an enumeration, so T is wrapped in E. E has the value 1,
    // which matches the entry's default Value; that default is left out when the sample brings its
    // own.
    if (kind == "EnumEntry")
        return "<Enumeration Name='E'><EnumEntry Name='T'>" + sample + (Replaces(sample, "Value") ? "" : "<Value>1</Value>") +
               "</EnumEntry><Value>1</Value></Enumeration>";
    // The wrapping register has a Comment but no Name, which leaves T to the entry under test. The
    // default Bit is omitted when the sample has Bit, LSB or MSB, since these describe the same
    // bit field.
    if (kind == "StructEntry")
        return std::string("<StructReg Comment='S'>") + "<Address>0x10</Address><Length>4</Length><pPort>Device</pPort>" +
               "<StructEntry Name='T'>" + sample + (Replaces(sample, "Bit") ? "" : "<Bit>1</Bit>") + "</StructEntry></StructReg>";
    // All other kinds may stand directly under the description or a group.
    return Node(kind, sample);
}

std::string Description(const std::string& nodes)
{
    // Samples depend on these helper nodes by name and value: Helper is 4, Helper2 is 0,
    // HelperText is a string, and Device is the port that LoadAndRead connects. Changing Helper
    // from 4 would break the match with Index='4'. Nodes passed in must not reuse these names, and
    // they refer forward to the helpers, which stand after them.
    return "<?xml version='1.0'?><RegisterDescription ModelName='Schema' VendorName='Zorvin'>" + nodes +
           "<Integer Name='Helper'><Value>4</Value></Integer><Integer Name='Helper2'><Value>0</Value></Integer>"
           "<String Name='HelperText'><Value>abc</Value></String><Port Name='Device'/></RegisterDescription>";
}

// The kinds whose value lies on the IEEE 1394 bus refuse a read anywhere else.
bool ReadsThe1394Bus(const std::string& xml)
{
    // The closing quote after T limits the match to the node under test. A ConfRom whose sample
    // nests "<TextDesc Name='Text'" is therefore still read.
    for (const char* kind : {"<TextDesc Name='T'", "<IntKey Name='T'", "<SmartFeature Name='T'"})
        if (xml.find(kind) != std::string::npos)
            return true;
    return false;
}

// Loads, then reads the node under test when it has a readable value.
std::string LoadAndRead(const std::string& xml)
{
    // Returns the exception's message on failure and an empty string on success, so callers
    // compare with "". Load, connect and read share one try block, and a GenericException from any
    // of them counts as a failure.
    CNodeMapRef map;
    CMemoryPort port;
    try {
        // Loading comes before connecting, because the port is found by its name "Device" among
        // the loaded nodes.
        map._LoadXMLFromString(xml.c_str());
        map._Connect(&port, "Device");
        // With no node called T there is nothing to read, and the successful load and connect are
        // the whole result.
        INode* node = map._GetNode("T");
        if (!node)
            return "";
        // Asked inside the try block, since working out the mode may evaluate referenced nodes and
        // throw.
        EAccessMode mode = node->GetAccessMode();
        auto* value = dynamic_cast<IValue*>(node);
        // The cast gives null for a node without a value interface, and the mode check keeps
        // write-only or unavailable nodes from being read. Commands are left out as well. The text
        // from ToString is discarded; the call is there to make the node evaluate its value,
        // formulas and references included.
        if (value && (mode == RO || mode == RW) && node->GetPrincipalInterfaceType() != intfICommand &&
            !ReadsThe1394Bus(xml))
            value->ToString();
    } catch (const GenICam::GenericException& e) {
        // The message is copied into the returned string before the exception object goes away.
        // Exceptions of other types are not caught and reach the test framework.
        return e.what();
    }
    return "";
}

TEST(SchemaElements, EveryAllowedElementOfEveryKindLoads)
{
    for (const auto& [kind, elements] : SchemaElements()) {
        for (const std::string& element : Words(elements)) {
            // For Group the word is itself a kind, placed with an empty sample so that it consists
            // of its required pieces alone. For other kinds the word is an element, and Sample
            // supplies its content.
            std::string xml;
            if (kind == "Group")
                xml = Description("<Group Comment='G'>" + Placed(element, "") + "</Group>");
            else
                xml = Description(Placed(kind, Sample(kind, element)));
            std::string failure = LoadAndRead(xml);
            // EXPECT lets the loops go on after a failure, so one run reports every failing pair
            // together with the description that caused it.
            EXPECT_EQ(failure, "") << kind << " with <" << element << ">: " << xml;
        }
    }
}

// The forms that once made the whole file fail, each doing its job.
TEST(SchemaElements, FormsThatOnceFailedTheFileWork)
{
    CNodeMapRef map;
    // The temporary string from Description lives until the end of this full statement, so the
    // pointer from c_str() is valid throughout the load.
    map._LoadXMLFromString(Description(
        "<String Name='Alias'><pValue>HelperText</pValue></String>"
        "<String Name='UserName'><pValue>UserNameReg</pValue></String>"
        "<StringReg Name='UserNameReg'><Address>0x40</Address><Length>8</Length><pPort>Device</pPort></StringReg>"
        "<Boolean Name='On'><Value>true</Value><OnValue>5</OnValue><OffValue>7</OffValue></Boolean>"
        "<Boolean Name='Off'><Value>false</Value></Boolean>"
        "<Node Name='Plain'><ToolTip>no value</ToolTip></Node>"
        "<Integer Name='Listed'><Value>2</Value><Min>1</Min><Max>3</Max><ValidValueSet>1;3</ValidValueSet></Integer>"
        "<Port Name='ChunkPort'><pChunkID>ChunkKey</pChunkID></Port>"
        "<Integer Name='ChunkKey'><Value>0x4711</Value></Integer>"
        "<IntReg Name='ChunkValue'><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>")
                               .c_str());
    CMemoryPort port;
    // ASSERT stops the test here, because the register and string checks below need the connected
    // port.
    ASSERT_TRUE(map._Connect(&port, "Device"));

    // Casting to a reference throws std::bad_cast if the node lacks the interface, so a node of
    // the wrong type ends the test at the cast.
    auto& alias = dynamic_cast<IString&>(*map._GetNode("Alias"));
    EXPECT_EQ(alias.GetValue(), "abc");
    // Alias has only a pValue, so the write must arrive in HelperText, which is checked next.
    alias.SetValue("xyz");
    EXPECT_EQ(dynamic_cast<IString&>(*map._GetNode("HelperText")).GetValue(), "xyz");
    auto& userName = dynamic_cast<IString&>(*map._GetNode("UserName"));
    // UserName has no length of its own; the 8 comes through pValue from the Length of
    // UserNameReg.
    EXPECT_EQ(userName.GetMaxLength(), 8);
    userName.SetValue("cam1");
    // Looks at the port's memory directly, at the register's address 0x40. Comparing as a C string
    // also requires a zero byte right after the four characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&port.memory[0x40])), "cam1");
    // The text has 13 characters against a maximum of 8. It must be refused whole and not cut to
    // fit, so the next read still gives "cam1".
    EXPECT_THROW(userName.SetValue("much too long"), GenICam::OutOfRangeException);
    EXPECT_EQ(userName.GetValue(), "cam1");

    // The Value literal gives the logical state and is not compared with OnValue: "true" reads as
    // true although on is coded as 5 and off as 7.
    EXPECT_TRUE(dynamic_cast<IBoolean&>(*map._GetNode("On")).GetValue());
    EXPECT_FALSE(dynamic_cast<IBoolean&>(*map._GetNode("Off")).GetValue());

    INode* plain = map._GetNode("Plain");
    ASSERT_NE(plain, nullptr);
    // A bare Node offers no value interface, so the base interface is its principal one, while
    // common properties such as the tooltip still work.
    EXPECT_EQ(plain->GetPrincipalInterfaceType(), intfIBase);
    EXPECT_EQ(plain->GetToolTip(), "no value");

    auto& listed = dynamic_cast<IInteger&>(*map._GetNode("Listed"));
    // 3 is within Min and Max and also in the list 1;3. The 4 tried next is above Max and missing
    // from the list.
    listed.SetValue(3);
    EXPECT_THROW(listed.SetValue(4), GenICam::OutOfRangeException);

    // Declared after the map it attaches to, so it is destroyed first.
    CChunkAdapterGeneric adapter;
    adapter.AttachNodeMap(map);
    uint8_t buffer[8] = {0, 0, 0, 0, 42, 0, 0, 0};
    // Describes one chunk with ID 0x4711 at offset 4 and 4 bytes long. ChunkPort gets the same ID
    // through pChunkID from ChunkKey, which ties the port to this chunk.
    SingleChunkData_t chunks[] = {{0x4711, 4, 4}};
    adapter.AttachBuffer(buffer, chunks, 1);
    // The register's address 0 counts from the start of the chunk, so it reads buffer[4] to
    // buffer[7]. The bytes 42, 0, 0, 0 give 42 in little-endian order.
    EXPECT_EQ(dynamic_cast<IInteger&>(*map._GetNode("ChunkValue")).GetValue(), 42);
    // Ends the adapter's use of the local buffer before that goes out of scope.
    adapter.DetachBuffer();
}

// Elements outside a kind's schema type stay refused.
TEST(SchemaElements, ElementsTheSchemaForbidsAreRefused)
{
    // Node adds the required elements of the kind around each extra, except where the extra
    // belongs to the same group of alternatives.
    const std::pair<const char*, const char*> forbidden[] = {
        {"Integer", "<Formula>1</Formula>"},
        {"String", "<Min>0</Min>"},
        {"Node", "<Value>1</Value>"},
        {"Port", "<Address>0</Address>"},
        {"Category", "<Value>1</Value>"},
        {"Boolean", "<Inc>1</Inc>"},
        {"IntReg", "<DisplayPrecision>2</DisplayPrecision>"},
        {"Float", "<pValueCopy>Helper2</pValueCopy>"},
        {"ConfRom", "<Sign>Signed</Sign>"},
        {"TextDesc", "<Value>1</Value>"},
        {"SmartFeature", "<ToolTip>x</ToolTip>"},
    };
    for (const auto& [kind, extra] : forbidden) {
        // Calls Node directly, without Placed, so a row for EnumEntry or StructEntry would lack
        // the parent it needs.
        std::string xml = Description(Node(kind, extra));
        // Any GenericException text passes, whichever step raised it. TextDesc and SmartFeature
        // are not read by LoadAndRead, so their refusal has to come before the value is read.
        EXPECT_NE(LoadAndRead(xml), "") << xml;
    }
}

} // namespace
