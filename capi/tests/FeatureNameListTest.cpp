#include "FeatureNameList.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct FEATURE_ROW
{
    uint32_t id;
    const char* name;
};

class FeatureNameListTest : public ::testing::Test
{
protected:
    CFeatureNameList m_list;
};

// Identifiers that share an index differ only in their type bits, and the two
// acquisition commands must be found because ZVSendCommand looks them up first.
TEST_F(FeatureNameListTest, FindsNamesOfSelectedIdentifiers)
{
    const FEATURE_ROW rows[] = {
        {0x50000000, "DeviceVendorName"},      {0x50000005, "DeviceHardWareVersion"},
        {0x50000007, "DeviceUserID"},          {0x100003EE, "Width"},
        {0x300003F6, "PixelFormat"},           {0x100007D0, "PayloadSize"},
        {0x70000BB9, "AcquisitionStart"},      {0x70000BBA, "AcquisitionStop"},
        {0x20000BC1, "ExposureTime"},          {0x20000BC3, "TriggerFilterRaisingEdge"},
        {0x10000FA9, "LineStatusAll"},         {0x20001393, "Gain"},
        {0x1000177C, "AutoGainValueMin"},      {0x2000177C, "AutoGainMin"},
        {0x1000177F, "AutoShutterValueMax"},   {0x2000177F, "AutoExposureTimeMax"},
        {0x60001775, "UserData"},              {0x30001B5B, "UserSetDefault"},
        {0x10001F4C, "EventBlockNotEmptyTimestamp"}, {0x60002329, "LUTValueAll"},
        {0x40002711, "ChunkModeActive"},       {0x13000001, "DeviceCommandRetryCount"},
        {0x14000000, "StreamAnnouncedBufferCount"}, {0x3400000D, "ResendMode"},
        {0x14000012, "MaxNumQueueBuffer"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m_list.GetFeatureName(row.id), row.name) << std::hex << row.id;
}

TEST_F(FeatureNameListTest, RefusesIdentifiersOutsideTheTable)
{
    const uint32_t absent[] = {
        0,          0x80000000, 0xFFFFFFFF,
        0x140003EE, // Width moved to the data-stream level
        0x200003EE, // Width with the float type
        0x000003EE, // Width without type bits
        0x10001773, // gap between VBlanking and UserData
        0x40002710, // chunk data starts at index 10001
        0x14000013, // one past the data-stream features
        0x11000000, 0x12000000, // no transport-layer or interface features
    };
    for (uint32_t id : absent)
        EXPECT_FALSE(m_list.GetFeatureName(id).has_value()) << std::hex << id;
}

// Every published constant must be found under its own name: a duplicated value
// in the header would hand one of the two names to both.
TEST_F(FeatureNameListTest, EveryPublishedIdentifierHasItsOwnName)
{
    std::set<uint32_t> ids;
#define ZV_CHECK_FEATURE_(name, id)                               \
    EXPECT_EQ(m_list.GetFeatureName(ZV_FEATURE_##name), #name);   \
    ids.insert(id);
    ZV_FEATURE_LIST(ZV_CHECK_FEATURE_)
#undef ZV_CHECK_FEATURE_
    EXPECT_EQ(ids.size(), 156u);
}

// The typed functions route by the type and level bits; the table holds only the
// seven types and the camera, local device and stream levels.
TEST(FeatureIdentifierBits, TypeAndLevelOfEveryIdentifierAreServed)
{
#define ZV_CHECK_BITS_(name, id)                                                     \
    EXPECT_GE(ZV_FEATURE_TYPE_OF(id), unsigned(ZV_FEATURE_TYPE_INT)) << #name;      \
    EXPECT_LE(ZV_FEATURE_TYPE_OF(id), unsigned(ZV_FEATURE_TYPE_COMMAND)) << #name;  \
    EXPECT_TRUE(ZV_FEATURE_LEVEL_OF(id) == ZV_FEATURE_LEVEL_REMOTE_DEV               \
                || ZV_FEATURE_LEVEL_OF(id) == ZV_FEATURE_LEVEL_DEV                  \
                || ZV_FEATURE_LEVEL_OF(id) == ZV_FEATURE_LEVEL_DS) << #name;
    ZV_FEATURE_LIST(ZV_CHECK_BITS_)
#undef ZV_CHECK_BITS_
    EXPECT_EQ(ZV_FEATURE_TYPE_OF(0x2000177Cu), unsigned(ZV_FEATURE_TYPE_FLOAT));
    EXPECT_EQ(ZV_FEATURE_LEVEL_OF(0x3400000Du), unsigned(ZV_FEATURE_LEVEL_DS));
}
}
