/*
 * Pins the record sizes and some field offsets to fixed numbers in C++, then checks four sizes
 * against functions built as C, so both languages read the header alike.
 */
#include <gentl/GenTL.h>

#include <gtest/gtest.h>

// Each sizeof is evaluated by the C compiler; C linkage lets these declarations find the unmangled
// definitions.
extern "C" size_t ZvGenTLStackEntrySizeFromC(void);
extern "C" size_t ZvGenTLChunkSizeFromC(void);
extern "C" size_t ZvGenTLBufferRecordSizeFromC(void);
extern "C" size_t ZvGenTLNewBufferEventSizeFromC(void);

// Records cross the producer/consumer boundary by layout; a wrong size breaks every peer.
TEST(GenTLAbi, RecordLayoutsMatchThePublishedSizes)
{
    EXPECT_EQ(sizeof(EVENT_NEW_BUFFER_DATA), 16u);
    EXPECT_EQ(sizeof(PORT_REGISTER_STACK_ENTRY), 24u);
    EXPECT_EQ(sizeof(SINGLE_CHUNK_DATA), 24u);
    EXPECT_EQ(ZvGenTLStackEntrySizeFromC(), sizeof(PORT_REGISTER_STACK_ENTRY));
    EXPECT_EQ(ZvGenTLChunkSizeFromC(), sizeof(SINGLE_CHUNK_DATA));
    EXPECT_EQ(offsetof(SINGLE_CHUNK_DATA, ChunkLength), 16u);
    EXPECT_EQ(sizeof(ZV_BUFFER_RECORD), 144u);
    EXPECT_EQ(ZvGenTLBufferRecordSizeFromC(), sizeof(ZV_BUFFER_RECORD));
    EXPECT_EQ(offsetof(ZV_BUFFER_RECORD, BufferSize), 16u);
    EXPECT_EQ(sizeof(ZV_NEW_BUFFER_EVENT), 160u);
    EXPECT_EQ(ZvGenTLNewBufferEventSizeFromC(), sizeof(ZV_NEW_BUFFER_EVENT));
    // The 144-byte record starting at 16 ends exactly at the event's 160 bytes.
    EXPECT_EQ(offsetof(ZV_NEW_BUFFER_EVENT, Record), 16u);
}
