// The 69-byte request header and the two packet methods, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RequestData.h"
#include "TestSupport.h"
#include "USBTypes.h"

using namespace GenICam::USB;

namespace {

// Copies only the first 69 bytes, so data that a buffered packet places behind the header does not
// affect the comparison.
std::vector<uint8_t> Header(const CRequestData& request) {
    return std::vector<uint8_t>(request.GetBuffer(), request.GetBuffer() + SINGLE_TRANSFER_SIZE);
}

// Builds a header from pairs of offset and bytes over a zeroed block. Comparing all 69 bytes thus
// also proves that the unnamed fields are zero. The copy has no bounds check, so each offset plus
// its size must stay within 69; an address at 29 fills bytes 29 to 36.
std::vector<uint8_t> Expected(std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> fields) {
    std::vector<uint8_t> bytes(SINGLE_TRANSFER_SIZE, 0);
    for (const auto& field : fields) std::copy(field.second.begin(), field.second.end(), bytes.begin() + field.first);
    return bytes;
}

// Lays a pointer out as eight bytes, lowest first. Widening to 64 bits keeps the shifts valid and
// leaves the upper four bytes zero where pointers have 32 bits.
std::vector<uint8_t> AddressBytes(const void* pointer) {
    std::vector<uint8_t> bytes(8);
    const uint64_t address = reinterpret_cast<uintptr_t>(pointer);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(address >> (8 * i));
    return bytes;
}

TEST(RequestHeader, DirectPacketCarriesEndpointTimeoutAndBufferAddressOnly) {
    CRequestData request;
    std::vector<uint8_t> data(1024);
    uint32_t length = 1024;
    request.SetBulkHeader(0x83, 500);
    request.GenerateDirectDataPacket(data.data(), &length);
    // 500 is 0x01F4, stored as F4 01 at offset 8. The fields at 21 and 25, which a buffered packet
    // fills, must stay zero here.
    EXPECT_EQ(Expected({{8, {0xF4, 0x01, 0, 0}}, {12, {0x83}}, {29, AddressBytes(data.data())}}), Header(request));
    // The packet stays at 69 bytes however large the buffer is, because only the buffer's address
    // is sent.
    EXPECT_EQ(SINGLE_TRANSFER_SIZE, request.GetPacketLength());
    EXPECT_EQ(1024u, request.GetRequestedLength());
}

TEST(RequestHeader, BufferedPacketPutsDataBehindTheHeader) {
    CRequestData request;
    // The first eight bytes are a USB setup packet: GET_DESCRIPTOR for string 3, language 0x0409,
    // length 4. The last four land at offset 8, where the bulk header keeps its timeout.
    const uint8_t setup[12] = {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0x04, 0x00, 1, 0, 0, 0};
    uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    uint32_t length = 4;
    request.SetHeader(setup, 0);
    request.GenerateBufferedPacket(data, &length);
    // Offset 21 holds where the data starts, 69, and offset 25 its length, 4. The address of the
    // caller's buffer is filled in as well, although the data is copied.
    EXPECT_EQ(Expected({{0, {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0x04, 0x00, 1, 0, 0, 0}},
                        {21, {69, 0, 0, 0}},
                        {25, {4, 0, 0, 0}},
                        {29, AddressBytes(data)}}),
              Header(request));
    EXPECT_EQ(0, std::memcmp(request.GetBuffer() + SINGLE_TRANSFER_SIZE, data, 4));
    // 69 header bytes plus 4 data bytes give a packet of 73.
    EXPECT_EQ(SINGLE_TRANSFER_SIZE + 4, request.GetPacketLength());
}

TEST(RequestHeader, NewHeaderClearsWhatTheLastRequestLeft) {
    CRequestData request;
    // All twelve bytes are nonzero, so anything that survives into the next header shows up in the
    // comparison.
    const uint8_t setup[12] = {0xC0, 0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint32_t length = 0;
    request.SetHeader(setup, 0x81);
    request.GenerateBufferedPacket(nullptr, &length);
    // With a timeout of 0, the endpoint address at offset 12 is the only nonzero byte allowed to
    // remain.
    request.SetBulkHeader(0x01, 0);
    EXPECT_EQ(Expected({{12, {0x01}}}), Header(request));
}

TEST(RequestHeader, ControlRequestWithoutDataIsTheBareHeader) {
    CRequestData request;
    uint32_t length = 0;
    // Null data is accepted when the length is 0, as a control request may have no data stage.
    request.GenerateBufferedPacket(nullptr, &length);
    EXPECT_EQ(SINGLE_TRANSFER_SIZE, request.GetPacketLength());
    EXPECT_EQ(69u, request.GetDataOffset());
}

// One row of the size table: the packet method, the requested length, and whether the call must
// succeed.
struct SIZE_CASE {
    bool Direct;
    uint32_t Length;
    bool Accepted;
};

class RequestSizeLimits : public ::testing::TestWithParam<SIZE_CASE> {};

TEST_P(RequestSizeLimits, AcceptsUpToTheMethodsLimit) {
    const SIZE_CASE c = GetParam();
    CRequestData request;
    // Static, so the buffer of about 4 MiB is allocated once for all rows. The extra byte backs
    // the row that asks for 4194305 bytes.
    static std::vector<uint8_t> data(MAX_DIRECT_REQUEST_SIZE + 1);
    uint32_t length = c.Length;
    // Both branches below run the same call through this lambda, which captures by reference and
    // so uses this row's length.
    auto generate = [&] {
        if (c.Direct)
            request.GenerateDirectDataPacket(data.data(), &length);
        else
            request.GenerateBufferedPacket(data.data(), &length);
    };
    if (c.Accepted) {
        EXPECT_NO_THROW(generate());
        EXPECT_EQ(c.Length, request.GetRequestedLength());
    } else if (c.Direct) {
        EXPECT_TL_ERROR(generate(), -1009,
                        "Internal Error: The requestsize must less than 4194304 in Direct method request");
    } else {
        EXPECT_TL_ERROR(generate(), -1009,
                        "Internal Error: The requestsize must less than 16384 in buffered method request");
    }
}

// The rows sit on each side of the limits, which are themselves allowed: 4194304 bytes for direct
// and 16384 for buffered. Zero is refused for direct but accepted for buffered, where a request
// without data is legal.
INSTANTIATE_TEST_SUITE_P(Table, RequestSizeLimits,
                         ::testing::Values(SIZE_CASE{true, 0, false}, SIZE_CASE{true, 1, true},
                                           SIZE_CASE{true, 4194304, true}, SIZE_CASE{true, 4194305, false},
                                           SIZE_CASE{false, 0, true}, SIZE_CASE{false, 16384, true},
                                           SIZE_CASE{false, 16385, false}));

TEST(RequestHeader, MissingArgumentsAreRefused) {
    CRequestData request;
    uint8_t byte = 0;
    // A valid length of 1 leaves the null pointer as the only reason for each refusal.
    uint32_t length = 1;
    EXPECT_TL_ERROR(request.GenerateDirectDataPacket(nullptr, &length), -1009, "The Request Parameter is invalid");
    EXPECT_TL_ERROR(request.GenerateDirectDataPacket(&byte, nullptr), -1009, "The Request Parameter is invalid");
    EXPECT_TL_ERROR(request.GenerateBufferedPacket(&byte, nullptr), -1009, "The Request Parameter is invalid");
}

}  // namespace
