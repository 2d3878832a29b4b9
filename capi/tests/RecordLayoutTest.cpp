// The public records as a C++ program sees them: the same offsets as in C, and
// plain data that may be copied and zero-filled byte by byte.
#include "RecordLayoutChecks.h"

#include <type_traits>

namespace
{
template <typename Record>
constexpr bool IsPlainRecord = std::is_standard_layout_v<Record> && std::is_trivially_copyable_v<Record>;

static_assert(IsPlainRecord<ZV_OPEN_PARAM>);
static_assert(IsPlainRecord<ZV_DEVICE_BASE_INFO>);
static_assert(IsPlainRecord<ZV_DEVICE_IP_INFO>);
static_assert(IsPlainRecord<ZV_FRAME_DATA>);
static_assert(IsPlainRecord<ZV_FRAME_CALLBACK_PARAM>);
static_assert(IsPlainRecord<ZV_INT_RANGE>);
static_assert(IsPlainRecord<ZV_FLOAT_RANGE>);
static_assert(IsPlainRecord<ZV_ENUM_DESCRIPTION>);

// The interface's scalar widths.
static_assert(sizeof(ZV_STATUS) == 4 && std::is_signed_v<ZV_STATUS>);
static_assert(sizeof(ZV_FEATURE_ID) == 4 && std::is_unsigned_v<ZV_FEATURE_ID>);
static_assert(sizeof(ZV_DEV_HANDLE) == sizeof(void*));
}
