// Every node kind through the editor factory, the node value reader and the node value writer.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <memory>

#include "EditorTestSupport.h"
#include "ViewerTestSupport.h"
#include "featurecontrols/FeatureWidgetFactory.h"
#include "featurewindow/GenApiNodeReader.h"
#include "featurewindow/GenApiNodeWriter.h"
#include "mainwindow/MainSpace.h"

namespace {

// Put into an error string before a call, so that finding it again proves the callee did not
// assign the string at all. An empty start value could not tell "left alone" from "cleared".
const char* const kUntouched = "(untouched)";
// For texts whose wording comes from elsewhere, such as GenApi: ExpectText then asks just for some
// text and does not fix the words.
const char* const kAnyText = "(any non-empty text)";

// Compares by content, so the marker works as a table entry like any other string. An expected ""
// demands an empty text, and any other value an exact match.
void ExpectText(const QString& actual, const char* expected, const char* what) {
    if (QString(expected) == kAnyText) {
        EXPECT_FALSE(actual.isEmpty()) << what;
    } else {
        EXPECT_EQ(actual, QString(expected)) << what;
    }
}

// One row holds what the factory, the reader and the writer should do with a single node, in that
// order. portWrites covers the writer's step alone, since the counter is cleared just before it.
struct NODE_KIND_CASE {
    const char* node;
    const char* editor;        // class name, or "" for none
    const char* factoryError;  // error text after CreateWidget
    const char* valueText;
    const char* readError;
    QVariant written;
    bool writeResult;
    const char* writeError;
    int portWrites;
};

// Pairs of rows show when the port is touched. Grid starts at 5, so writing 45 costs one write,
// while writing 5 succeeds with none. A failed write does not always bring a text: "seven" for
// FullRange returns false and leaves the error alone, while "x" for Half sets "Write failed".
// Likewise Wide and HexValue get no editor but also no factory error, so a caller cannot take an
// untouched error to mean that an editor exists.
TEST(NodeKinds, FactoryReaderAndWriterPerKind) {
    const std::vector<NODE_KIND_CASE> cases = {
        {"Grid", "CIntegerNodeEditor", kUntouched, "5", "", qlonglong(45), true, kUntouched, 1},
        {"Grid", "CIntegerNodeEditor", kUntouched, "5", "", qlonglong(5), true, kUntouched, 0},
        {"FullRange", "CIntegerNodeEditor", kUntouched, "7", "", qlonglong(-2147483648LL), true, kUntouched, 1},
        {"FullRange", "CIntegerNodeEditor", kUntouched, "7", "", QString("seven"), false, kUntouched, 0},
        {"Wide", "", kUntouched, "1", "", qlonglong(4294967296LL), true, kUntouched, 1},
        {"HexValue", "", kUntouched, "0xff", "", qlonglong(255), true, kUntouched, 0},
        {"Address", "CIPv4NodeEditor", kUntouched, "192.168.0.1", "", QString("192.168.0.2"), true, kUntouched, 1},
        // A text that is no address is a failed edit, not a silent success.
        {"Address", "CIPv4NodeEditor", kUntouched, "192.168.0.1", "", QString("192.168.0"), false, "Write failed", 0},
        {"Address", "CIPv4NodeEditor", kUntouched, "192.168.0.1", "", QString("192.168..1"), false, "Write failed", 0},
        {"Address", "CIPv4NodeEditor", kUntouched, "192.168.0.1", "", QString("192.168.0.256"), false, "Write failed", 0},
        {"GevCurrentSubnetMask", "CIPv4NodeEditor", kUntouched, "255.255.255.0", "", QString("255.255.0.0"), true, kUntouched, 1},
        {"GevMACAddress", "", kUntouched, "01-23-45-67-89-AB", "", qlonglong(0x0123456789ABLL), true, kUntouched, 0},
        {"Half", "CFloatNodeEditor", kUntouched, "2.5000 (ms)", "", 3.5, true, kUntouched, 1},
        {"Half", "CFloatNodeEditor", kUntouched, "2.5000 (ms)", "", QString("x"), false, "Write failed", 0},
        {"Fine", "CFloatNodeEditor", kUntouched, "0.0000", "", 0.000004, true, kUntouched, 1},
        {"Free", "CNoIncFloatNodeEditor", kUntouched, "1.5000", "", 1000.0, true, kUntouched, 1},
        {"Flag", "CBoolNodeEditor", kUntouched, "false", "", true, true, kUntouched, 1},
        {"Flag", "CBoolNodeEditor", kUntouched, "false", "", false, true, kUntouched, 0},
        {"Mode", "CEnumNodeEditor", kUntouched, "Low", "", QString("High"), true, kUntouched, 1},
        {"Mode", "CEnumNodeEditor", kUntouched, "Low", "", QString("Nope"), false, "Write failed", 0},
        {"Fire", "CCommandNodeEditor", kUntouched, "{Command}", "", QVariant(), true, kUntouched, 0},
        {"Text", "CStringNodeEditor", kUntouched, "ab", "", QString("abcd"), true, kUntouched, 1},
        // Longer than the node holds: refused, never cut to a name nobody typed.
        {"Text", "CStringNodeEditor", kUntouched, "ab", "", QString("abcdef"), false,
         "The bytes of the current string has exceeded the maximum", 0},
        {"Raw", "", "Failed to create widgets: unsupported type of node", "{Register}", "", QVariant(1), false, kUntouched, 0},
        {"Root", "", "Failed to create widgets: unsupported type of node", "", "", QVariant(1), false, kUntouched, 0},
        {"Unimplemented", "", kAnyText, "Not Implemented", "", qlonglong(3), false, kAnyText, 0},
        {"Unavailable", "", kAnyText, "Not Available", "", qlonglong(3), false, kAnyText, 0},
        {"WriteOnly", "", kAnyText, "", "", qlonglong(3), false, kAnyText, 0},
        {"ReadOnly", "CIntegerNodeEditor", kUntouched, "0", "", qlonglong(3), false, kAnyText, 0},
        {"Unreadable", "", kAnyText, "", kAnyText, qlonglong(3), false, kAnyText, 0},
    };
    for (const NODE_KIND_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " <- " + c.written.toString().toStdString());
        // A fresh map for each row, so the expected value texts always refer to the starting table
        // and no row sees what another has written.
        CEditorNodeMap map;
        GenApi::INode* node = map.Node(c.node);
        ASSERT_NE(node, nullptr);

        QString factoryError = kUntouched;
        std::unique_ptr<CFeatureWidget> editor(CFeatureWidgetFactory().CreateWidget(node, factoryError));
        // Takes the name from the object's real class, so a base class pointer is enough. A
        // missing editor becomes "", which is how the table writes it.
        EXPECT_EQ(QString(editor ? editor->metaObject()->className() : ""), QString(c.editor));
        ExpectText(factoryError, c.factoryError, "factory error");
        // The flag is shared by the whole process, so one left cleared here would spoil later
        // editor creations.
        EXPECT_TRUE(MainSpace::IsConstructSuccess());
        // The editor goes before the reader and writer run, so that it cannot refresh or write
        // while their results and the port writes are checked.
        editor.reset();

        // Starts empty, unlike the other two error strings, so here a reader that clears the text
        // and one that leaves it alone look the same.
        QString readError;
        EXPECT_EQ(CGenApiNodeReader().GetValueString(node, readError), QString(c.valueText));
        ExpectText(readError, c.readError, "read error");

        map.port.writes = 0;
        QString writeError = kUntouched;
        EXPECT_EQ(CGenApiNodeWriter(node).WriteDataToNode(c.written, writeError), c.writeResult);
        ExpectText(writeError, c.writeError, "write error");
        EXPECT_EQ(map.port.writes, c.portWrites);
    }
}

TEST(NodeKinds, WrittenValuesLandInTheRegisters) {
    CEditorNodeMap map;
    QString error;
    ASSERT_TRUE(CGenApiNodeWriter(map.Node("Address")).WriteDataToNode(QString("10.1.2.3"), error));
    EXPECT_EQ(map.port.Load32LE(0x1C), 0x0A010203u);
    // A string longer than the node takes is refused and leaves the register as it was.
    EXPECT_FALSE(CGenApiNodeWriter(map.Node("Text")).WriteDataToNode(QString("wxyz!"), error));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.port.memory.data() + 0x60), 2), "ab");
    ASSERT_TRUE(CGenApiNodeWriter(map.Node("Text")).WriteDataToNode(QString("wxyz"), error));
    // A text of exactly four bytes fills the register to the end and leaves no room for a
    // terminating zero, so the comparison takes a fixed length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.port.memory.data() + 0x60), 4), "wxyz");
    ASSERT_TRUE(CGenApiNodeWriter(map.Node("Mode")).WriteDataToNode(QString("High"), error));
    EXPECT_EQ(map.port.Load32LE(0x4C), 255u);
}

TEST(NodeKinds, UnitSuffix) {
    // The leading blank is part of the suffix, so it can be put right behind a number, as in
    // "2.5000 (ms)". Without a unit nothing at all is added.
    EXPECT_EQ(FormatUnitSuffix("us"), QString(" (us)"));
    EXPECT_EQ(FormatUnitSuffix(""), QString());
}

TEST(NodeKinds, FeatureNameTests) {
    // Spellings in mixed, lower and upper case have to match alike. The names below must not:
    // "IPAddres" is one letter short, and GevMACAddress is an address of another kind.
    for (const char* name : {"GevCurrentIPAddress", "gevcurrentsubnetmask", "GevCurrentDefaultGateWay", "IPADDRESS"}) {
        EXPECT_TRUE(IsIPFeatureName(name)) << name;
    }
    for (const char* name : {"Width", "GevMACAddress", "IPAddres"}) {
        EXPECT_FALSE(IsIPFeatureName(name)) << name;
    }
    EXPECT_TRUE(IsMACFeatureName("GevMacAddress"));
    EXPECT_FALSE(IsMACFeatureName("GevCurrentIPAddress"));
}

// Nodes that read the same register affect each other; the node itself, categories and invisible
// nodes are left out, and a node sharing two children is listed twice.
TEST(NodeKinds, AffectedFeatures) {
    CEditorNodeMap map;
    // FullReg is also used by Unimplemented, Unavailable and Hidden, and the last drops out as
    // invisible. The register node itself is not listed either.
    std::vector<std::string> names = GetAffectedFeatureNames(map.Node("FullRange"));
    // Sorted so that the comparison does not depend on the order in which the features are found.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Unavailable", "Unimplemented"}));
    EXPECT_TRUE(GetAffectedFeatureNames(map.Node("Half")).empty());
    names = GetAffectedFeatureNames(map.Node("Pair"));
    std::sort(names.begin(), names.end());
    // Pair reads GridReg and TopReg. Grid and Top each share one of them and appear once, while
    // PairToo is found through both and appears twice, so callers that need unique names have to
    // remove duplicates.
    EXPECT_EQ(names, (std::vector<std::string>{"Grid", "PairToo", "PairToo", "Top"}));
}

// A constructor that reported failure through the process-wide flag: the editor is dropped, its
// text is the error, and the next creation starts with the flag set again.
TEST(NodeKinds, ConstructionFailureDropsTheEditor) {
    CEditorNodeMap map;
    // Sets up the state a failing constructor would leave behind, without needing an editor that
    // really fails. The bool editor itself is built normally in the call below.
    MainSpace::SetConstructSuccess(false);
    MainSpace::SetConstructErrorText("Failed to create bool editor");
    QString error;
    EXPECT_EQ(CFeatureWidgetFactory().CreateWidget(map.Node("Flag"), error), nullptr);
    EXPECT_EQ(error, QString("Failed to create bool editor"));
    // The failed call has to clean up after itself. Flag and text belong to the process, so
    // leftovers would make the next editor, of whatever kind, look like a failure too.
    EXPECT_TRUE(MainSpace::IsConstructSuccess());
    EXPECT_TRUE(MainSpace::GetConstructErrorText().isEmpty());
    // The same node again, this time without a reported failure, shows that the earlier one does
    // not stick to the node or the factory.
    std::unique_ptr<CFeatureWidget> editor(CFeatureWidgetFactory().CreateWidget(map.Node("Flag"), error));
    EXPECT_NE(editor, nullptr);
}

}  // namespace
