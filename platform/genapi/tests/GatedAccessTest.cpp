/*
 * Checks what access mode a node reports when the nodes behind its conditions, bounds or value
 * cannot themselves be read. Both tests load the same XML text, each into its own node map. The
 * first compares GetAccessMode with a table, then uses each node expected to be NA or NI and
 * requires an error that names that node. The second stores the map in a feature bag and compares
 * the resulting text, so it depends on the Streamable flags and the category order in the XML.
 */
#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace GenApi;

namespace {

// Conditions and bounds naming nodes that cannot be read, beside ones that can.
const char* const GatedDescription = R"XML(<RegisterDescription>
  <Category Name="Root"><pFeature>Settings</pFeature><pFeature>GatedCategory</pFeature></Category>
  <Category Name="Settings">
    <pFeature>Plain</pFeature><pFeature>GatedByNA</pFeature><pFeature>GatedByNI</pFeature>
    <pFeature>MinNA</pFeature><pFeature>GatedByKnife</pFeature>
  </Category>
  <Category Name="GatedCategory"><pIsAvailable>NAInt</pIsAvailable><pFeature>InGatedCategory</pFeature></Category>

  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="One"><Value>1</Value></Integer>
  <Integer Name="NAInt"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>
  <Integer Name="NIInt"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></Integer>
  <Integer Name="WOInt"><ImposedAccessMode>WO</ImposedAccessMode><Value>1</Value></Integer>
  <IntSwissKnife Name="KnifeOverNA"><pVariable Name="A">NAInt</pVariable><Formula>A = 1</Formula></IntSwissKnife>
  <IntSwissKnife Name="KnifeOverNI"><pVariable Name="A">NIInt</pVariable><Formula>A = 0</Formula></IntSwissKnife>
  <Enumeration Name="EnumOverNA"><EnumEntry Name="On"><Value>1</Value></EnumEntry><pValue>NAInt</pValue></Enumeration>
  <Boolean Name="BoolOverNA"><pValue>NAInt</pValue></Boolean>

  <Integer Name="Plain"><Streamable>Yes</Streamable><Value>3</Value></Integer>
  <Integer Name="GatedByOne"><pIsAvailable>One</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="LockedByOne"><pIsLocked>One</pIsLocked><Value>3</Value></Integer>
  <Integer Name="GatedByNA"><Streamable>Yes</Streamable><pIsAvailable>NAInt</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="LockedByNA"><pIsLocked>NAInt</pIsLocked><Value>3</Value></Integer>
  <Integer Name="ImplementedByNA"><pIsImplemented>NAInt</pIsImplemented><Value>3</Value></Integer>
  <Integer Name="GatedByNI"><Streamable>Yes</Streamable><pIsAvailable>NIInt</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="GatedByWO"><pIsAvailable>WOInt</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="LockedByWO"><pIsLocked>WOInt</pIsLocked><Value>3</Value></Integer>
  <Integer Name="GatedByKnife"><Streamable>Yes</Streamable><pIsAvailable>KnifeOverNA</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="GatedByKnifeOverNI"><pIsAvailable>KnifeOverNI</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="GatedByGated"><pIsAvailable>GatedByNA</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="GatedByEnum"><pIsAvailable>EnumOverNA</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="GatedByBool"><pIsAvailable>BoolOverNA</pIsAvailable><Value>3</Value></Integer>
  <Integer Name="MinNA"><Streamable>Yes</Streamable><Value>3</Value><pMin>NAInt</pMin></Integer>
  <Integer Name="MaxNA"><Value>3</Value><pMax>NAInt</pMax></Integer>
  <Float Name="FloatMaxNA"><Value>3</Value><pMax>NAInt</pMax></Float>
  <Integer Name="InGatedCategory"><Streamable>Yes</Streamable><Value>3</Value></Integer>
  <Command Name="CommandGatedByNA"><pIsAvailable>NAInt</pIsAvailable><pValue>Plain</pValue><CommandValue>1</CommandValue></Command>
</RegisterDescription>)XML";

// Each gated node's access is worked out without reading what cannot be
// read; the node then refuses its own use, naming itself.
TEST(GatedAccess, ConditionsAndBoundsThatCannotBeReadGiveTheNodesAccess)
{
    CNodeMapRef map;
    map._LoadXMLFromString(GatedDescription);
    // An unreadable condition is not treated as false: LockedByNA is NA rather than writable, and
    // ImplementedByNA is NA rather than NI. NI passes through formulas as well: KnifeOverNI's
    // formula is A = 0, yet it is NI because NIInt is, and so is GatedByKnifeOverNI. GatedCategory
    // stays RO although its own condition names NAInt.
    const std::pair<const char*, EAccessMode> rows[] = {
        {"GatedByOne", RW},        {"LockedByOne", RO},       {"GatedByNA", NA},        {"LockedByNA", NA},
        {"ImplementedByNA", NA},   {"GatedByNI", NI},         {"GatedByWO", NA},        {"LockedByWO", NA},
        {"KnifeOverNA", NA},       {"GatedByKnife", NA},      {"KnifeOverNI", NI},      {"GatedByKnifeOverNI", NI},
        {"GatedByGated", NA},      {"GatedByEnum", NA},       {"GatedByBool", NA},      {"MinNA", NA},
        {"MaxNA", NA},             {"FloatMaxNA", NA},        {"GatedCategory", RO},    {"CommandGatedByNA", NA},
    };
    for (auto [name, expected] : rows) {
        SCOPED_TRACE(name);
        INode* node = map._GetNode(name);
        // A null node ends the whole test here, since the lines below dereference it.
        ASSERT_NE(node, nullptr);
        EAccessMode mode = RW;
        try {
            // Working out the mode must not throw, even when the condition is unreadable. If it
            // does, the row is reported and skipped, so the initial RW is never compared.
            mode = node->GetAccessMode();
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(mode, expected);
        // Only nodes expected to be NA or NI go on to the refusal checks. A category has no value
        // of its own to read or write, so it is left out whatever its mode.
        if (expected == RW || expected == RO || node->GetPrincipalInterfaceType() == intfICategory)
            continue;
        auto* value = dynamic_cast<IValue*>(node);
        // For GatedByNA the message must contain "'GatedByNA' is not". An error that names only
        // the condition's node, NAInt, fails the check.
        const std::string own = "'" + std::string(name) + "' is not";
        auto* command = dynamic_cast<ICommand*>(node);
        try {
            // A command is tried by executing it, the other nodes by reading their value as text.
            if (command)
                command->Execute();
            else
                value->ToString();
            // Reached only when the use went through without an exception.
            ADD_FAILURE() << "used";
        } catch (const GenICam::AccessException& e) {
            EXPECT_NE(std::string(e.what()).find(own), std::string::npos) << e.what();
        }
        // Writing must be refused as well as reading. The text "3" is a plain number, so the
        // expected exception is about access and not about parsing.
        if (!command)
            EXPECT_THROW(value->FromString("3"), GenICam::AccessException);
    }
}

// The settings bag leaves out what is not available and keeps the rest,
// a feature of an unavailable category included.
TEST(GatedAccess, TheSettingsBagSkipsFeaturesGatedByUnreadableNodes)
{
    CNodeMapRef map;
    map._LoadXMLFromString(GatedDescription);
    CFeatureBag bag;
    // Storing must skip unavailable features instead of passing on their access errors.
    ASSERT_NO_THROW(bag.StoreToBag(map));
    std::ostringstream text;
    text << bag;
    // Of the streamable features, GatedByNA, GatedByNI, MinNA and GatedByKnife drop out. Plain
    // comes first because Root lists Settings before GatedCategory.
    EXPECT_EQ(text.str(), "Plain\t3\nInGatedCategory\t3\n");
}

} // namespace
