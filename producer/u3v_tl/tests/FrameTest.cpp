// Outcomes of the export frame: initialisation, handle checks, exceptions to codes and the
// per-thread last error.
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "ProducerFixture.h"

namespace {

// An address that no module ever had.
void* const kMadeUpHandle = reinterpret_cast<void*>(uintptr_t{0x1234560});

// "{code}{function:line[n]}{TL Error:message}" with any line number.
bool IsErrorText(const std::string& text, GC_ERROR code, const std::string& function, const std::string& message) {
    // For code -1002 and function F the head is "{-1002}{F:line[". What remains between head and
    // tail must be the line number.
    const std::string head = "{" + std::to_string(code) + "}{" + function + ":line[";
    const std::string tail = "]}{TL Error:" + message + "}";
    // Equal length is refused too, so at least one character is left for the number. The check
    // also keeps the subtraction below from wrapping and stops head and tail from overlapping.
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    return line.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Made-up handles and null pointers are passed on purpose: the answer must be about the missing
// initialisation, which shows that this check comes before the others.
TEST_F(ProducerTest, EveryCallBeforeInitIsRefusedUnrecorded) {
    // A fresh thread, so that its last error can only come from these calls.
    std::thread([&] {
        uint32_t count = 7;
        size_t size = 0;
        TL_HANDLE tl = nullptr;
        const std::vector<std::pair<const char*, std::function<GC_ERROR()>>> calls = {
            {"GCCloseLib", [] { return api.GCCloseLib(); }},
            {"GCGetInfo", [&] { return api.GCGetInfo(TL_INFO_ID, nullptr, nullptr, &size); }},
            {"TLOpen", [&] { return api.TLOpen(&tl); }},
            {"TLGetNumInterfaces", [&] { return api.TLGetNumInterfaces(kMadeUpHandle, &count); }},
            {"GCReadPort", [&] { return api.GCReadPort(kMadeUpHandle, 0, &count, &size); }},
            {"GCRegisterEvent", [&] { return api.GCRegisterEvent(kMadeUpHandle, EVENT_NEW_BUFFER, nullptr); }},
            {"IFClose", [] { return api.IFClose(kMadeUpHandle); }},
            {"EventKill", [] { return api.EventKill(kMadeUpHandle); }},
        };
        for (const auto& call : calls) EXPECT_EQ(call.second(), GC_ERR_NOT_INITIALIZED) << call.first;
        GC_ERROR code = 0;
        EXPECT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);

        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        // This has to run on the same thread, since the last error is kept per thread. "No Error"
        // shows that none of the refused calls left a record.
        EXPECT_EQ(LastError(), std::make_pair(0, std::string("No Error")));
    }).join();
}

// Unlike the plain calls, the stacked ones record their refusal. They also set the count to 0, so
// a caller who looks only at the count sees that no entry was done.
TEST_F(ProducerTest, StackedCallsBeforeInitZeroTheCountAndRecord) {
    uint32_t value = 0;
    PORT_REGISTER_STACK_ENTRY entry = {0, &value, 4};
    size_t count = 1;
    EXPECT_EQ(api.GCReadPortStacked(kMadeUpHandle, &entry, &count), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 0u);
    // Set back to 1 so that the 0 afterwards comes from the write call and not from the read
    // before it.
    count = 1;
    EXPECT_EQ(api.GCWritePortStacked(kMadeUpHandle, &entry, &count), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    const auto error = LastError();
    EXPECT_EQ(error.first, GC_ERR_NOT_INITIALIZED);
    // Both calls failed, and the record names the later one, so a new error replaces the old. It
    // also outlives the initialisation that follows.
    EXPECT_TRUE(IsErrorText(error.second, -1002, "GenICam::Client::GCWritePortStacked", "Please call GCInitLib first"))
        << error.second;
}

TEST_F(ProducerTest, SecondInitIsRefusedAndTheLibraryStaysUsable) {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(api.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    const auto error = LastError();
    EXPECT_EQ(error.first, GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(IsErrorText(error.second, -1004, "GenICam::Client::GCInitLib", "GCInitLib already initialized"))
        << error.second;
    // Opening the system module proves that the refused second initialisation did not disturb the
    // first.
    EXPECT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
}

TEST_F(ProducerTest, HandleChecksRefuseAnythingButALiveModule) {
    OpenSystem();
    // The old value is kept because it was a real handle once, which makes it a harder case than
    // an invented one. It is tried while no system module is open, before m_tl is filled again.
    const TL_HANDLE closed = m_tl;
    ASSERT_EQ(api.TLClose(m_tl), GC_ERR_SUCCESS);
    uint32_t word = 0;
    size_t size = 4;
    EXPECT_EQ(api.GCReadPort(closed, 0, &word, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.TLClose(closed), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);

    // The address of word is readable memory that holds no module, so a check for null or for a
    // readable address would let it pass.
    const struct {
        void* handle;
        const char* what;
    } refused[] = {{nullptr, "null"}, {kMadeUpHandle, "made up"}, {&word, "foreign memory"}};
    for (const auto& bad : refused) {
        size = 4;
        // Port functions and module functions refuse through different checks, each with its own
        // text and function name. The texts are compared letter by letter, exactly as the library
        // writes them.
        EXPECT_EQ(api.GCReadPort(bad.handle, 0, &word, &size), GC_ERR_INVALID_HANDLE) << bad.what;
        EXPECT_NE(LastError().second.find("{GenICam::Client::GCReadPort:line["), std::string::npos);
        EXPECT_NE(LastError().second.find("{TL Error:Invilid Port Handle}"), std::string::npos);
        EXPECT_EQ(api.TLGetNumInterfaces(bad.handle, &word), GC_ERR_INVALID_HANDLE) << bad.what;
        EXPECT_NE(LastError().second.find("{GenICam::Client::TypeCast:line["), std::string::npos);
        EXPECT_NE(LastError().second.find("{TL Error:Invalid handle.}"), std::string::npos);
    }
    PORT_REGISTER_STACK_ENTRY entry = {0, &word, 4};
    size_t count = 1;
    // With the library initialised, a bad handle sets the stacked count to 0 as well.
    EXPECT_EQ(api.GCReadPortStacked(kMadeUpHandle, &entry, &count), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EVENT_HANDLE event = nullptr;
    // The missing result pointer is reported before the event type: the same call with a valid
    // pointer is refused below as not implemented.
    EXPECT_EQ(api.GCRegisterEvent(m_tl, EVENT_NEW_BUFFER, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_NE(LastError().second.find("{TL Error:Invalid Parameter}"), std::string::npos);
    EXPECT_EQ(api.GCRegisterEvent(m_tl, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("{TL Error:Event ID 1 not implemented}"), std::string::npos);
    EXPECT_EQ(api.GCUnregisterEvent(m_tl, EVENT_REMOTE_DEVICE), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(ProducerTest, LastErrorSizeQueryAndTooSmallBuffer) {
    OpenSystem();
    uint32_t count = 0;
    // Causes the error that the rest of the test reads back.
    ASSERT_EQ(api.TLGetNumInterfaces(m_tl, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_SUCCESS);  // success keeps the last error

    GC_ERROR code = 0;
    size_t size = 0;
    ASSERT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
    // The reported size includes the terminator, which the comparison with the text's length
    // further down confirms.
    const size_t needed = size;
    std::string text(needed, 'x');
    size = needed - 1;
    EXPECT_EQ(api.GCGetLastError(&code, &text[0], &size), GC_ERR_BUFFER_TOO_SMALL);
    // The refused call reports the size needed and leaves the buffer as it was, so a caller can
    // enlarge it and ask again.
    EXPECT_EQ(size, needed);
    EXPECT_EQ(text, std::string(needed, 'x'));
    // The query's own failures are returned but not recorded; otherwise they would replace the
    // error that is being asked for.
    EXPECT_EQ(api.GCGetLastError(nullptr, &text[0], &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.GCGetLastError(&code, &text[0], nullptr), GC_ERR_INVALID_PARAMETER);

    const auto error = LastError();  // reading never changes it
    EXPECT_EQ(error.first, GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(error.second.size() + 1, needed);
    EXPECT_TRUE(IsErrorText(error.second, -1009, "GenICam::Client::CTL::GetNumInterfaces", "Invalid parameter."))
        << error.second;
}

// Each thread is joined before the next starts, so the results can be shared without a lock.
// Threads a and b cause different errors, and c makes no failing call.
TEST_F(ProducerTest, EachThreadSeesItsOwnLastError) {
    OpenSystem();
    const auto mine = LastError();
    std::pair<GC_ERROR, std::string> first, second, fresh;
    std::thread a([&] {
        uint32_t count;
        api.TLGetNumInterfaces(kMadeUpHandle, &count);
        first = LastError();
    });
    a.join();
    std::thread b([&] {
        char id[4];
        size_t size = sizeof(id);
        // Index 0 is out of range because the interface list has no entry at this point.
        api.TLGetInterfaceID(m_tl, 0, id, &size);
        second = LastError();
    });
    b.join();
    std::thread c([&] { fresh = LastError(); });
    c.join();
    EXPECT_EQ(first.first, GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(second.first, GC_ERR_INVALID_INDEX);
    EXPECT_NE(second.second.find("Interface Index 0 is out of range"), std::string::npos) << second.second;
    // A new thread begins without an error although two others have failed before it, and the main
    // thread's record is as it was at the start.
    EXPECT_EQ(fresh, std::make_pair(0, std::string("No Error")));
    EXPECT_EQ(LastError(), mine);
}

TEST_F(ProducerTest, CloseLibClosesTheOpenSystemModule) {
    OpenSystem();
    TL_HANDLE second = nullptr;
    EXPECT_EQ(api.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.TLOpen(nullptr), GC_ERR_RESOURCE_IN_USE);  // the open check comes first
    // The library is closed without a TLClose, so it has to close the system module itself.
    ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    uint32_t count = 0;
    // The handle is stale as well, but the missing initialisation is reported first.
    EXPECT_EQ(api.TLGetNumInterfaces(m_tl, &count), GC_ERR_NOT_INITIALIZED);
    OpenSystem();
    EXPECT_EQ(api.TLOpen(nullptr), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(api.TLClose(m_tl), GC_ERR_SUCCESS);
    // With no system module open, the null pointer is finally what the call complains about.
    EXPECT_EQ(api.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST_F(ProducerTest, MadeUpDataStreamHandleIsRefusedThroughTheFrame) {
    OpenSystem();
    // A data stream function must refuse a handle that is no module with a code and a recorded
    // text, without using the address.
    EXPECT_EQ(api.DSClose(kMadeUpHandle), GC_ERR_INVALID_HANDLE);
    EXPECT_NE(LastError().second.find("Invalid handle."), std::string::npos);
}

TEST_F(ProducerTest, ExportsTheGenTLFunctionsAndNothingElse) {
    std::set<std::string> expected;
// The function lists call this macro once per function. It turns the name into a string and
// ignores the arguments, so the expected set follows the header's list.
#define ZV_TEST_NAME(name, args) expected.insert(#name);
    ZV_GENTL_FUNCTIONS(ZV_TEST_NAME)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_NAME)
#undef ZV_TEST_NAME
    std::set<std::string> exported;
    // nm lists the dynamic symbols, and --defined-only leaves out those the library merely
    // imports. The quotes keep a path with spaces in one piece.
    FILE* symbols = popen(("nm -D --defined-only '" + ctiPath + "'").c_str(), "r");
    ASSERT_NE(symbols, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof(line), symbols) != nullptr) {
        std::string text(line);
        // Drops the newline and trailing blanks. For an empty line nothing is found, npos + 1
        // wraps to 0 and the whole text is erased.
        text.erase(text.find_last_not_of(" \n") + 1);
        // The name is the last word: a line such as "0000000000001139 T GCInitLib" gives
        // "GCInitLib".
        exported.insert(text.substr(text.rfind(' ') + 1));
    }
    // pclose waits for the command and returns its status, so a failing nm is reported as such and
    // not as a library without exports.
    ASSERT_EQ(pclose(symbols), 0);
    EXPECT_EQ(expected.size(), 60u);  // the 57 functions of GenTL 1.5 and the 3 of firmware upgrade
    // Comparing whole sets catches an additional export as well as a missing one.
    EXPECT_EQ(exported, expected);
}
