// The header's named GenTL codes are the standard's, its version is the suite's, and its feature
// list lacks the frame rate, as the README says.
#include "ZvIAPI.h"
#include "gentl/GenTL.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Pasting and quoting the bare name pairs each constant with its GenTL counterpart: GC_ERR_IO
// compares ZV_GC_ERR_IO with GC_ERR_IO. The casts compare plain numbers whatever types the two
// headers use, and a mismatch stops the build with the name as message.
#define ZV_SAME_AS_GENTL(name) static_assert(int(ZV_##name) == int(name), #name)
ZV_SAME_AS_GENTL(GC_ERR_ERROR);
ZV_SAME_AS_GENTL(GC_ERR_NOT_INITIALIZED);
ZV_SAME_AS_GENTL(GC_ERR_NOT_IMPLEMENTED);
ZV_SAME_AS_GENTL(GC_ERR_RESOURCE_IN_USE);
ZV_SAME_AS_GENTL(GC_ERR_ACCESS_DENIED);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_HANDLE);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_ID);
ZV_SAME_AS_GENTL(GC_ERR_NO_DATA);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_PARAMETER);
ZV_SAME_AS_GENTL(GC_ERR_IO);
ZV_SAME_AS_GENTL(GC_ERR_TIMEOUT);
ZV_SAME_AS_GENTL(GC_ERR_ABORT);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_BUFFER);
ZV_SAME_AS_GENTL(GC_ERR_NOT_AVAILABLE);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_ADDRESS);
ZV_SAME_AS_GENTL(GC_ERR_BUFFER_TOO_SMALL);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_INDEX);
ZV_SAME_AS_GENTL(GC_ERR_PARSING_CHUNK_DATA);
ZV_SAME_AS_GENTL(GC_ERR_INVALID_VALUE);
ZV_SAME_AS_GENTL(GC_ERR_RESOURCE_EXHAUSTED);
ZV_SAME_AS_GENTL(GC_ERR_OUT_OF_MEMORY);
ZV_SAME_AS_GENTL(GC_ERR_BUSY);
#undef ZV_SAME_AS_GENTL

TEST(HeaderVersion, IsTheSuitesVersion)
{
    EXPECT_EQ(std::string(ZV_IAPI_VERSION), ZV_SUITE_VERSION);
    EXPECT_EQ(std::to_string(ZV_IAPI_VERSION_MAJOR) + "." + std::to_string(ZV_IAPI_VERSION_MINOR) + "." +
                  std::to_string(ZV_IAPI_VERSION_PATCH) + "." + std::to_string(ZV_IAPI_VERSION_TWEAK),
              ZV_IAPI_VERSION);
}
TEST(HeaderFeatureList, CannotReachTheFrameRate)
{
    std::set<std::string> names;
// The list macro applies this to its entries, so the set follows the header without a second list
// to maintain.
#define ZV_FEATURE_NAME_(name, id) names.insert(#name);
    ZV_FEATURE_LIST(ZV_FEATURE_NAME_)
#undef ZV_FEATURE_NAME_
    EXPECT_EQ(1u, names.count("AcquisitionMode"));
    // The AcquisitionMode check above proves the set was filled; without it, these zero counts
    // would also pass on an empty list.
    EXPECT_EQ(0u, names.count("AcquisitionFrameRate"));
    EXPECT_EQ(0u, names.count("AcquisitionFrameRateEnable"));
}
}  // namespace
