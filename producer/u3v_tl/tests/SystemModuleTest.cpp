// The system module through the exported functions: information, interface list, registers,
// URL and port information.
#include <mbedtls/sha1.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ProducerFixture.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a caller has to
// check for emptiness before comparing anything with it.
std::string FileBytes(const std::string& path) {
    // Binary mode keeps line ends as they are on disk; the size and the SHA-1 computed from this
    // string depend on every byte.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The expected length, hash and contents are taken from this file, so an edit of the XML needs no
// new numbers here. Its version does: that is written out in the URL test.
const std::string kSystemDescription = std::string(ZV_DESCRIPTION_DIR) + "/TLSystem.xml";

// The reply of one information query as raw bytes, so strings, integers, booleans and hashes
// compare the same way. When the size query fails, bytes stays empty and result holds that
// failure.
struct INFO_REPLY {
    GC_ERROR result;
    INFO_DATATYPE type;
    std::string bytes;
};

// Asks twice, as a consumer does: first without a buffer to learn the size, then with a buffer of
// exactly that size. For "U3V" the first call gives 4 and the second fills four bytes, terminator
// included.
template <typename Query>
INFO_REPLY Ask(Query&& query) {
    // The type starts at -1, which none of the expected types equals, so a query that leaves it
    // unwritten fails the comparison.
    INFO_REPLY reply{0, -1, {}};
    size_t size = 0;
    reply.result = query(&reply.type, nullptr, &size);
    if (reply.result != GC_ERR_SUCCESS) return reply;
    reply.bytes.assign(size, '\0');
    reply.result = query(&reply.type, &reply.bytes[0], &size);
    return reply;
}

// The expected bytes of a string reply. Replies count the terminating zero, so it is kept here:
// "U3V" becomes four bytes.
std::string Text(const char* text) { return std::string(text, std::strlen(text) + 1); }

}  // namespace

// The same table is checked through GCGetInfo before the system module is opened and through
// TLGetInfo afterwards, so both ways have to give the same bytes.
TEST_F(ProducerTest, TransportLayerInformation) {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);  // GCGetInfo needs no system module
    // Integer replies are compared as the four bytes of an int32_t in the host's own order, so the
    // value needs a variable whose address can be taken.
    const int32_t ascii = TL_CHAR_ENCODING_ASCII;
    const struct {
        TL_INFO_CMD command;
        INFO_DATATYPE type;
        std::string value;
    } table[] = {
        {TL_INFO_ID, INFO_DATATYPE_STRING, Text("ZvU3VTL.cti")},
        {TL_INFO_NAME, INFO_DATATYPE_STRING, Text("ZvU3VTL.cti")},
        {TL_INFO_VENDOR, INFO_DATATYPE_STRING, Text("TRELK Ombrasite")},
        {TL_INFO_MODEL, INFO_DATATYPE_STRING, Text("USB3 Vision TL")},
        {TL_INFO_VERSION, INFO_DATATYPE_STRING, Text("1.0.1603.8091")},
        {TL_INFO_TLTYPE, INFO_DATATYPE_STRING, Text("U3V")},
        {TL_INFO_PATHNAME, INFO_DATATYPE_STRING, Text(ctiPath.c_str())},
        {TL_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, Text("TRELK Ombrasite USB3 Vision Transport Layer")},
        {TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32, std::string(reinterpret_cast<const char*>(&ascii), 4)},
    };
    for (const auto& row : table) {
        const INFO_REPLY before = Ask([&](INFO_DATATYPE* t, void* b, size_t* s) { return api.GCGetInfo(row.command, t, b, s); });
        EXPECT_EQ(before.result, GC_ERR_SUCCESS) << row.command;
        EXPECT_EQ(before.type, row.type) << row.command;
        EXPECT_EQ(before.bytes, row.value) << row.command;
    }
    ASSERT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
    // Comparing the bytes is enough to notice a failed query here: it would leave them empty, and
    // no row expects an empty value.
    for (const auto& row : table) {
        const INFO_REPLY reply = Ask([&](INFO_DATATYPE* t, void* b, size_t* s) { return api.TLGetInfo(m_tl, row.command, t, b, s); });
        EXPECT_EQ(reply.bytes, row.value) << row.command;
    }
    size_t size = 0;
    EXPECT_EQ(api.TLGetInfo(m_tl, TL_INFO_GENTL_VER_MAJOR, nullptr, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    // The text is matched only up to "line[", so the line number that follows may change without
    // breaking the test.
    EXPECT_NE(LastError().second.find("{GenICam::Client::CTL::GetTLInfo:line["), std::string::npos);
    EXPECT_NE(LastError().second.find("Information 9 not implemented"), std::string::npos);
}

// Covers the three ways to call an information function: no buffer asks for the size, a short
// buffer is refused without being touched, and a null size is a bad parameter.
TEST_F(ProducerTest, InformationRepliesAnswerSizeQueriesAndRefuseSmallBuffers) {
    OpenSystem();
    INFO_DATATYPE type = -1;
    size_t size = 0;
    ASSERT_EQ(api.TLGetInfo(m_tl, TL_INFO_TLTYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // Seven letters and a terminator fill the array, so a partial write of the reply would show in
    // the string comparison below.
    char buffer[8] = "xxxxxxx";
    // Three bytes would hold the letters of "U3V" but not its terminator, so the call must fail.
    size = 3;
    type = -1;
    EXPECT_EQ(api.TLGetInfo(m_tl, TL_INFO_TLTYPE, &type, buffer, &size), GC_ERR_BUFFER_TOO_SMALL);
    // The size stays what the caller passed; it is not raised to the needed 4. A consumer learns
    // that from a query without a buffer.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);  // the type is written even then
    EXPECT_STREQ(buffer, "xxxxxxx");
    EXPECT_NE(LastError().second.find("{GenICam::Client::Helper::SetReturnParam:line["), std::string::npos);
    EXPECT_EQ(api.TLGetInfo(m_tl, TL_INFO_TLTYPE, &type, buffer, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(LastError().second.find("Invalid Point of pSize."), std::string::npos);
}

// The interface list is empty after opening and is filled only by an update. The test follows it
// through the first update, a repeated one, the queries by index and by ID, and a reopening.
TEST_F(ProducerTest, InterfaceListFollowsUpdates) {
    OpenSystem();
    // Starts at a wrong value so that the expected 0 must really have been written.
    uint32_t count = 9;
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    // With an empty list this register reads 0xFFFFFFFF, and with one interface it reads 0 (see
    // SelectorRegisters): both fit the count minus one, wrapping at zero.
    EXPECT_EQ(ReadWord(0x808), 0xFFFFFFFFu);
    IF_HANDLE iface = nullptr;
    // An ID is refused as long as the list is empty, even one that the update below will add.
    EXPECT_EQ(api.TLOpenInterface(m_tl, "VirtualKey", &iface), GC_ERR_INVALID_ID);

    bool8_t changed = 9;
    ASSERT_EQ(api.TLUpdateInterfaceList(m_tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    // A second update finds the same interface, so it reports no change; the flag is written as 0
    // and does not keep the earlier 1.
    ASSERT_EQ(api.TLUpdateInterfaceList(m_tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    // The changed flag is optional, unlike the size of an information query.
    EXPECT_EQ(api.TLUpdateInterfaceList(m_tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    size_t size = 0;
    ASSERT_EQ(api.TLGetInterfaceID(m_tl, 0, nullptr, &size), GC_ERR_SUCCESS);
    // Ten letters of "VirtualKey" and the terminator.
    EXPECT_EQ(size, 11u);
    char id[11];
    ASSERT_EQ(api.TLGetInterfaceID(m_tl, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "VirtualKey");
    // With one interface, index 0 is the only valid one.
    EXPECT_EQ(api.TLGetInterfaceID(m_tl, 1, id, &size), GC_ERR_INVALID_INDEX);

    const struct {
        INTERFACE_INFO_CMD command;
        const char* value;
    } info[] = {{INTERFACE_INFO_ID, "VirtualKey"}, {INTERFACE_INFO_DISPLAYNAME, "USB3 Vision interface"}, {INTERFACE_INFO_TLTYPE, "U3V"}};
    for (const auto& row : info) {
        const INFO_REPLY reply = Ask([&](INFO_DATATYPE* t, void* b, size_t* s) {
            return api.TLGetInterfaceInfo(m_tl, "VirtualKey", row.command, t, b, s);
        });
        EXPECT_EQ(reply.type, INFO_DATATYPE_STRING);
        EXPECT_EQ(reply.bytes, Text(row.value));
    }
    // IDs are compared with their case: "virtualkey" is not "VirtualKey", and the error text
    // repeats the ID as it was given.
    EXPECT_EQ(api.TLGetInterfaceInfo(m_tl, "virtualkey", INTERFACE_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_ID);
    EXPECT_NE(LastError().second.find("Invalid interface ID virtualkey"), std::string::npos);
    EXPECT_EQ(api.TLGetInterfaceInfo(m_tl, nullptr, INTERFACE_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.TLGetInterfaceInfo(m_tl, "VirtualKey", 7, nullptr, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(api.TLOpenInterface(m_tl, "virtualkey", &iface), GC_ERR_INVALID_ID);
    EXPECT_EQ(api.TLOpenInterface(m_tl, "VirtualKey", nullptr), GC_ERR_INVALID_PARAMETER);

    // Closing and reopening the system module starts with an empty list again.
    ASSERT_EQ(api.TLClose(m_tl), GC_ERR_SUCCESS);
    // The list belongs to the opened module, so the new handle knows nothing of the update made
    // through the old one.
    ASSERT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
}

// Drives the interface list through registers alone: a write to 0x800 updates it, 0x804 selects an
// index, 0x808 reads 0 once there is one interface, and 0x810 holds the selected ID in 256 bytes.
TEST_F(ProducerTest, SelectorRegisters) {
    OpenSystem();
    EXPECT_EQ(WriteWord(0x804, 7), GC_ERR_SUCCESS);  // empty list: any index
    // With nothing to select, the whole ID field reads as zeros and the read still works.
    EXPECT_EQ(ReadString(0x810, 256), std::string(256, '\0'));

    EXPECT_EQ(WriteWord(0x800, 5), GC_ERR_SUCCESS);  // updates the list
    // The write acts as a command, so the 5 is not what reads back.
    EXPECT_EQ(ReadWord(0x800), 0u);
    EXPECT_EQ(ReadWord(0x808), 0u);
    // The 7 accepted while the list was empty is gone after the update; the selection is the first
    // interface.
    EXPECT_EQ(ReadWord(0x804), 0u);
    EXPECT_EQ(ReadString(0x810, 256), "VirtualKey" + std::string(246, '\0'));

    // One past the last index is refused as soon as the list has an entry, while the empty list
    // above took 7.
    EXPECT_EQ(WriteWord(0x804, 1), GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(LastError().second.find("{TL Error:Interface Index is Invalid}"), std::string::npos);
    EXPECT_EQ(ReadWord(0x804), 0u);  // the refused value is not kept
    EXPECT_EQ(ReadString(0x810, 256), "VirtualKey" + std::string(246, '\0'));
}

TEST_F(ProducerTest, InformationRegisters) {
    OpenSystem();
    // Pads a text with zeros to its register's length: the 13 characters of the version and 19
    // zeros make 32. The text must not be longer than the field, or the unsigned difference wraps.
    const auto field = [](const std::string& text, size_t size) { return text + std::string(size - text.size(), '\0'); };
    EXPECT_EQ(ReadString(0x0, 64), field("ZvU3VTL.cti", 64));
    EXPECT_EQ(ReadString(0x100, 256), field(ctiPath, 256));
    EXPECT_EQ(ReadString(0x500, 128), field("TRELK Ombrasite USB3 Vision Transport Layer", 128));
    EXPECT_EQ(ReadString(0x600, 64), field("USB3 Vision TL", 64));
    EXPECT_EQ(ReadString(0x640, 32), field("1.0.1603.8091", 32));
    EXPECT_EQ(ReadString(0x6A0, 64), field("TRELK Ombrasite", 64));
    const uint32_t versions[] = {1, 4, 1, 0, 0};
    // Five consecutive 32-bit words, from 0x6E0 to 0x6F0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadWord(0x6E0 + 4 * i), versions[i]);
    EXPECT_EQ(WriteWord(0x6E0, 2), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(ReadWord(0x6E0), 1u);
    uint32_t word = 0;
    size_t size = 4;
    // 0x6E2 lies inside the word at 0x6E0, and a read starting there is refused with the size set
    // to 0.
    EXPECT_EQ(api.GCReadPort(m_tl, 0x6E2, &word, &size), GC_ERR_INVALID_ADDRESS);
    EXPECT_EQ(size, 0u);

    // The three entries share one variable, so after a stacked read it holds the value of the last
    // entry, at 0x6E8.
    PORT_REGISTER_STACK_ENTRY entries[] = {{0x6E0, &word, 4}, {0x6E4, &word, 4}, {0x6E8, &word, 4}};
    size_t count = 3;
    EXPECT_EQ(api.GCWritePortStacked(m_tl, entries, &count), GC_ERR_ACCESS_DENIED);
    // The count comes back as the number of entries completed, which is none because the first one
    // is refused.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries[0].Size, 0u);  // the refused write moved nothing
    // The refused write cleared this size and the count, so both are set again before the entries
    // are reused.
    entries[0].Size = 4;
    count = 3;
    EXPECT_EQ(api.GCReadPortStacked(m_tl, entries, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(word, 1u);
}

TEST_F(ProducerTest, LocalURLAndItsInformation) {
    OpenSystem();
    const std::string description = FileBytes(kSystemDescription);
    ASSERT_FALSE(description.empty());
    char expected[128];
    // The address and the length in the URL are hexadecimal without a prefix: a description of
    // 4660 bytes would end in ";1100;1234".
    std::snprintf(expected, sizeof(expected), "Local:ZvU3VTL_System_Version_1_0_2.xml;1100;%zX", description.size());

    size_t size = 0;
    ASSERT_EQ(api.GCGetPortURL(m_tl, nullptr, &size), GC_ERR_SUCCESS);
    // GCGetPortURL counts two zero bytes after the text.
    EXPECT_EQ(size, std::strlen(expected) + 2);
    std::string url(size, 'x');
    // A separate variable keeps the full size intact for the successful call that follows.
    size_t small = size - 1;
    EXPECT_EQ(api.GCGetPortURL(m_tl, &url[0], &small), GC_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(api.GCGetPortURL(m_tl, &url[0], &size), GC_ERR_SUCCESS);
    EXPECT_EQ(url, std::string(expected) + std::string(2, '\0'));
    EXPECT_EQ(api.GCGetPortURL(m_tl, &url[0], nullptr), GC_ERR_INVALID_PARAMETER);

    uint32_t urls = 0;
    ASSERT_EQ(api.GCGetNumPortURLs(m_tl, &urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 1u);
    EXPECT_EQ(api.GCGetNumPortURLs(m_tl, nullptr), GC_ERR_INVALID_PARAMETER);

    const auto urlInfo = [&](URL_INFO_CMD command) {
        return Ask([&](INFO_DATATYPE* t, void* b, size_t* s) { return api.GCGetPortURLInfo(m_tl, 0, command, t, b, s); });
    };
    EXPECT_EQ(urlInfo(URL_INFO_URL).bytes, Text(expected));  // one byte less than GCGetPortURL
    const auto int32Of = [](int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // The file version 1, 0, 2 has to agree with the 1_0_2 in the file name of the URL above.
    const struct {
        URL_INFO_CMD command;
        int32_t value;
    } numbers[] = {{URL_INFO_SCHEMA_VER_MAJOR, 1}, {URL_INFO_SCHEMA_VER_MINOR, 1}, {URL_INFO_FILE_VER_MAJOR, 1},
                   {URL_INFO_FILE_VER_MINOR, 0},   {URL_INFO_FILE_VER_SUBMINOR, 2}};
    for (const auto& row : numbers) {
        const INFO_REPLY reply = urlInfo(row.command);
        EXPECT_EQ(reply.type, INFO_DATATYPE_INT32);
        EXPECT_EQ(reply.bytes, int32Of(row.value)) << row.command;
    }
    // The hash is computed here from the file on disk, so the reply must describe the same bytes
    // that the port delivers.
    unsigned char digest[20];
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(description.data()), description.size(), digest);
    const INFO_REPLY sha = urlInfo(URL_INFO_FILE_SHA1_HASH);
    EXPECT_EQ(sha.type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(sha.bytes, std::string(reinterpret_cast<const char*>(digest), 20));

    EXPECT_EQ(urlInfo(URL_INFO_FILE_REGISTER_ADDRESS).result, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("INFO ID 7 is not implemented"), std::string::npos);
    // The module has one URL, so index 1 is already out of range.
    EXPECT_EQ(api.GCGetPortURLInfo(m_tl, 1, URL_INFO_URL, nullptr, nullptr, &size), GC_ERR_INVALID_INDEX);
    EXPECT_NE(LastError().second.find("URL Index 1 is out of range"), std::string::npos);

    // The URL's address and length name exactly the description; the rest of the block is padding.
    const size_t aligned = (description.size() + 3) / 4 * 4;
    EXPECT_EQ(ReadString(0x1100, description.size()), description);
    // The length is rounded up to a multiple of four: 10 bytes give 13 / 4 * 4 = 12 with two zeros
    // of padding, and 8 bytes stay 8.
    EXPECT_EQ(ReadString(0x1100, aligned), description + std::string(aligned - description.size(), '\0'));
}

// These answers describe the port as a whole: it reports write access although single registers,
// such as 0x6E0, refuse writes.
TEST_F(ProducerTest, PortInformation) {
    OpenSystem();
    const struct {
        PORT_INFO_CMD command;
        INFO_DATATYPE type;
        std::string value;
    } table[] = {
        {PORT_INFO_ID, INFO_DATATYPE_STRING, Text("ZvU3VTL.cti")},
        {PORT_INFO_VENDOR, INFO_DATATYPE_STRING, Text("TRELK Ombrasite")},
        {PORT_INFO_MODEL, INFO_DATATYPE_STRING, Text("USB3 Vision TL")},
        {PORT_INFO_TLTYPE, INFO_DATATYPE_STRING, Text("U3V")},
        {PORT_INFO_MODULE, INFO_DATATYPE_STRING, Text("TLSystem")},
        {PORT_INFO_LITTLE_ENDIAN, INFO_DATATYPE_BOOL8, std::string(1, '\1')},
        {PORT_INFO_BIG_ENDIAN, INFO_DATATYPE_BOOL8, std::string(1, '\0')},
        {PORT_INFO_ACCESS_READ, INFO_DATATYPE_BOOL8, std::string(1, '\1')},
        {PORT_INFO_ACCESS_WRITE, INFO_DATATYPE_BOOL8, std::string(1, '\1')},
        {PORT_INFO_ACCESS_NA, INFO_DATATYPE_BOOL8, std::string(1, '\0')},
        {PORT_INFO_ACCESS_NI, INFO_DATATYPE_BOOL8, std::string(1, '\0')},
        {PORT_INFO_VERSION, INFO_DATATYPE_STRING, Text("1.0.1603.8091")},
        {PORT_INFO_PORTNAME, INFO_DATATYPE_STRING, Text("TLPort")},
    };
    for (const auto& row : table) {
        const INFO_REPLY reply = Ask([&](INFO_DATATYPE* t, void* b, size_t* s) { return api.GCGetPortInfo(m_tl, row.command, t, b, s); });
        EXPECT_EQ(reply.result, GC_ERR_SUCCESS) << row.command;
        EXPECT_EQ(reply.type, row.type) << row.command;
        EXPECT_EQ(reply.bytes, row.value) << row.command;
    }
    size_t size = 0;
    // The table above covers commands 0 to 12, so 13 is the first one past them.
    EXPECT_EQ(api.GCGetPortInfo(m_tl, 13, nullptr, nullptr, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("INFO ID 13 is not implemented"), std::string::npos);
}
