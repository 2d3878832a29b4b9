// The one-call buffer record against the buffer's single answers, for every producer's buffers:
// each field holds what its command answers, and its valid bit says whether the command succeeded.
// And the record a new-buffer event sends along when asked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gentl/GenTL.h"

namespace ZvTest {

template <typename T>
uint64_t AsNumber(T value) {
    return static_cast<uint64_t>(value);
}
inline uint64_t AsNumber(void* value) { return reinterpret_cast<uintptr_t>(value); }

// A buffer's query, through the exports or straight to the buffer.
using BUFFER_QUERY = std::function<GC_ERROR(BUFFER_INFO_CMD, INFO_DATATYPE*, void*, size_t*)>;

inline ZV_BUFFER_RECORD ExpectRecordAgreesWithSingleAnswers(const BUFFER_QUERY& query) {
    ZV_BUFFER_RECORD record{};
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof(record);
    EXPECT_EQ(query(BUFFER_INFO_ZV_RECORD, &type, &record, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(size, sizeof(record));
    EXPECT_EQ(record.Magic, ZV_BUFFER_RECORD_MAGIC);
    EXPECT_EQ(record.Size, sizeof(record));
    const auto expectField = [&](BUFFER_INFO_CMD command, uint64_t field, size_t width) {
        SCOPED_TRACE(command);
        uint64_t single = 0;
        size_t singleSize = width;
        INFO_DATATYPE singleType = INFO_DATATYPE_UNKNOWN;
        const bool answered = query(command, &singleType, &single, &singleSize) == GC_ERR_SUCCESS;
        EXPECT_EQ((record.Valid >> command & 1u) != 0, answered);
        EXPECT_EQ(field, answered ? single : 0);
    };
#define ZV_EXPECT_FIELD(command, name) expectField(command, AsNumber(record.name), sizeof(record.name));
    ZV_BUFFER_RECORD_FIELDS(ZV_EXPECT_FIELD)
#undef ZV_EXPECT_FIELD
    return record;
}

// EventGetData of the stream's new-buffer event, and a query of any buffer of the stream.
using EVENT_TAKE = std::function<GC_ERROR(void*, size_t*)>;
using STREAM_BUFFER_QUERY = std::function<GC_ERROR(BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE*, void*, size_t*)>;

// Takes two filled buffers: the first asking for the record to come along, which it does and is
// the buffer's own; the second in as large a buffer without asking, which gets the event data
// alone, as a standard consumer expects. Returns the two buffers.
inline std::vector<BUFFER_HANDLE> ExpectRecordSentAlongOnlyWhenAsked(const EVENT_TAKE& take,
                                                                    const STREAM_BUFFER_QUERY& query) {
    ZV_NEW_BUFFER_EVENT asking{};
    asking.Record.Magic = ZV_BUFFER_RECORD_MAGIC;
    size_t size = sizeof(asking);
    EXPECT_EQ(take(&asking, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof(asking));
    ZV_BUFFER_RECORD own{};
    size_t ownSize = sizeof(own);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(query(asking.Data.BufferHandle, BUFFER_INFO_ZV_RECORD, &type, &own, &ownSize), GC_ERR_SUCCESS);
    EXPECT_EQ(std::memcmp(&asking.Record, &own, sizeof(own)), 0);
    EXPECT_TRUE(own.Valid >> BUFFER_INFO_SIZE_FILLED & 1u);

    ZV_NEW_BUFFER_EVENT plain{};
    size = sizeof(plain);
    EXPECT_EQ(take(&plain, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, sizeof(EVENT_NEW_BUFFER_DATA));
    EXPECT_EQ(plain.Record.Magic, 0u);
    return {asking.Data.BufferHandle, plain.Data.BufferHandle};
}

}  // namespace ZvTest
