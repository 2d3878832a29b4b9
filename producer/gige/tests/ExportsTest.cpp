// The exports through the .cti without a network: which names exist, the library state, the
// last-error protocol, the reply sizes and the handle checks.
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "GVTLFixture.h"

namespace {

// ZV_TEST_NAME turns each entry of the two function-list macros into its name as a string and
// drops the argument list. A function added to either list is therefore tested without a change
// here.
std::vector<const char*> ExportNames() {
    std::vector<const char*> names;
#define ZV_TEST_NAME(name, args) names.push_back(#name);
    ZV_GENTL_FUNCTIONS(ZV_TEST_NAME)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_NAME)
#undef ZV_TEST_NAME
    return names;
}

class ExportsTest : public GVTLTest {
protected:
    // Uses EXPECT because ASSERT returns from the function without a value, which a function
    // returning a handle cannot do. After a failure the caller still goes on, possibly with a null
    // handle.
    TL_HANDLE OpenSystem() {
        EXPECT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        TL_HANDLE tl = nullptr;
        EXPECT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        return tl;
    }
};

}  // namespace

TEST_F(ExportsTest, TheGenTLAndUpgradeFunctionsAreExported) {
    // EXPECT keeps the loop going after a missing symbol, so one run names every export that is
    // absent.
    for (const char* name : ExportNames()) EXPECT_NE(Symbol(name), nullptr) << name;
}

TEST_F(ExportsTest, EveryCallBeforeGCInitLibFailsAndIsRecordedOnceInitialised) {
    // The function name serves twice: it labels a failure, and it completes the expected source in
    // the error text, for example "GenICam::Client::TLOpen".
    struct CASE {
        const char* function;
        std::function<GC_ERROR()> call;
    };
    // The lambdas capture these by reference, so they must outlive the loop, and all cases share
    // the same size and buffer.
    size_t size = 8;
    char buffer[8];
    uint32_t count = 0;
    TL_HANDLE tl = nullptr;
    const CASE cases[] = {
        {"GCCloseLib", [&] { return api.GCCloseLib(); }},
        {"GCGetInfo", [&] { return api.GCGetInfo(TL_INFO_ID, nullptr, buffer, &size); }},
        {"TLOpen", [&] { return api.TLOpen(&tl); }},
        {"TLGetNumInterfaces", [&] { return api.TLGetNumInterfaces(nullptr, &count); }},
        {"GCReadPort", [&] { return api.GCReadPort(nullptr, 0, buffer, &size); }},
        {"EventKill", [&] { return api.EventKill(nullptr); }},
        {"IFOpenDevice", [&] { return api.IFOpenDevice(nullptr, "x", DEVICE_ACCESS_CONTROL, nullptr); }},
        {"DSClose", [&] { return api.DSClose(nullptr); }},
    };
    for (const CASE& entry : cases) {
        EXPECT_EQ(entry.call(), GC_ERR_NOT_INITIALIZED) << entry.function;
        // The record can only be read once the library is initialised, so each case fails first,
        // then starts the library and looks at what was kept. This also shows that a successful
        // GCInitLib does not wipe the earlier failure.
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        const auto error = LastError();
        EXPECT_EQ(error.first, GC_ERR_NOT_INITIALIZED) << entry.function;
        EXPECT_TRUE(IsErrorText(error.second, GC_ERR_NOT_INITIALIZED, std::string("GenICam::Client::") + entry.function,
                                "Please call GCInitLib first"));
        // Closes again so that the next case also starts uninitialised; otherwise its call would
        // no longer give GC_ERR_NOT_INITIALIZED.
        ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    }
    GC_ERROR code = 0;
    EXPECT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);

    PORT_REGISTER_STACK_ENTRY entry = {};
    // The entry count goes in as 1 and must come back as 0: even a call refused this early reports
    // that no entry was processed.
    size_t entries = 1;
    EXPECT_EQ(api.GCReadPortStacked(nullptr, &entry, &entries), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(entries, 0u);
}

TEST_F(ExportsTest, LibraryAndSystemStateRules) {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    // A refused second start-up leaves the first one working and is not counted: the single
    // GCCloseLib below is enough for the next GCInitLib to succeed.
    EXPECT_EQ(api.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_RESOURCE_IN_USE, "GenICam::Client::GCInitLib",
                            "GCInitLib already initialized"));
    EXPECT_EQ(api.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_PARAMETER, "GenICam::Client::TLOpen", "Invalid Parameter"));
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
    TL_HANDLE second = nullptr;
    EXPECT_EQ(api.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.TLOpen(nullptr), GC_ERR_RESOURCE_IN_USE);  // the open test comes first
    EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_RESOURCE_IN_USE, "GenICam::Client::TLOpen", "TLOpen already called"));

    // GCCloseLib closes the open system module; a new start-up opens a new one.
    ASSERT_EQ(api.GCCloseLib(), GC_ERR_SUCCESS);
    uint32_t count = 0;
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    // tl still holds the handle from before the close. The library is running again, so the
    // refusal concerns the handle and not the library state. This has to come before the next
    // TLOpen, which overwrites tl.
    EXPECT_EQ(api.TLGetNumInterfaces(tl, &count), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
    EXPECT_EQ(api.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);  // empty until the first update
}

TEST_F(ExportsTest, ANewThreadsRecordAndTheLastErrorProtocol) {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    // The record belongs to a thread, so a new thread shows its initial state. The code starts at
    // -1 to prove that the 0 was really written.
    std::thread([&] {
        GC_ERROR code = -1;
        size_t size = 0;
        EXPECT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(code, 0);
        // The text "[0]TLError{No error occurred}" has 29 characters, and the terminating zero
        // makes 30.
        EXPECT_EQ(size, 30u);
        char text[30];
        EXPECT_EQ(api.GCGetLastError(&code, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "[0]TLError{No error occurred}");
        // One byte short is refused, but the size is corrected to the 30 bytes needed. GCGetInfo
        // differs here: it leaves a short size as the caller gave it.
        size = 29;
        EXPECT_EQ(api.GCGetLastError(&code, text, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(size, 30u);
        EXPECT_EQ(api.GCGetLastError(&code, text, nullptr), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(api.GCGetLastError(nullptr, text, &size), GC_ERR_INVALID_PARAMETER);
    }).join();

    // A failure stays the last error through later successes, and on its own thread only.
    EXPECT_EQ(api.TLClose(nullptr), GC_ERR_INVALID_HANDLE);
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
    // The join makes sure that the other thread's failure has happened before this thread reads
    // its own record.
    std::thread([&] { EXPECT_EQ(api.TLClose(reinterpret_cast<TL_HANDLE>(0x1234)), GC_ERR_INVALID_HANDLE); }).join();
    const auto error = LastError();
    EXPECT_EQ(error.first, GC_ERR_INVALID_HANDLE);
    EXPECT_TRUE(IsErrorText(error.second, GC_ERR_INVALID_HANDLE, "GenICam::Client::TypeCast", "Invalid handle."));
}

TEST_F(ExportsTest, ProducerInformationAsTexts) {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    struct CASE {
        TL_INFO_CMD command;
        std::string text;
    };
    const CASE cases[] = {
        {TL_INFO_ID, "ZvGVTL.cti"},
        {TL_INFO_VENDOR, "TRELK Ombrasite"},
        {TL_INFO_MODEL, "GigE Vision TL"},
        {TL_INFO_VERSION, "1.0.1603.8091"},
        {TL_INFO_TLTYPE, "GEV"},
        {TL_INFO_NAME, "ZvGVTL.cti"},
        {TL_INFO_PATHNAME, ZV_CTI_PATH},
        {TL_INFO_DISPLAYNAME, "TRELK Ombrasite GigE TransportLayer"},
    };
    for (const CASE& entry : cases) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        // A null buffer asks for the size alone, which includes the terminating zero. For "GEV" it
        // is 4: an offer of 3 bytes is refused and stays 3, and an offer of 4 succeeds.
        ASSERT_EQ(api.GCGetInfo(entry.command, &type, nullptr, &size), GC_ERR_SUCCESS) << entry.command;
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        EXPECT_EQ(size, entry.text.size() + 1);
        std::vector<char> text(size);
        size = text.size() - 1;  // one byte short: refused, size as given
        EXPECT_EQ(api.GCGetInfo(entry.command, &type, text.data(), &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(size, text.size() - 1);
        size = text.size();
        ASSERT_EQ(api.GCGetInfo(entry.command, &type, text.data(), &size), GC_ERR_SUCCESS);
        EXPECT_EQ(std::string(text.data()), entry.text);
    }
    // An unsupported command must leave the outputs alone. The type stays unknown and the size
    // stays 17, a value chosen to differ from the 32 bytes of the buffer so that any write to it
    // shows.
    for (const int32_t command : {8, -1, 1000}) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 17;
        char text[32];
        EXPECT_EQ(api.GCGetInfo(static_cast<TL_INFO_CMD>(command), &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(type, INFO_DATATYPE_UNKNOWN);
        EXPECT_EQ(size, 17u);
        EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::GCGetInfo",
                                "Unsupported GCInfo parameter"));
    }
}

TEST_F(ExportsTest, IntegerRepliesAndTheSystemURL) {
    TL_HANDLE tl = OpenSystem();
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Two elements give 8 bytes of real room. A size of 3 is too small for an int32 and is refused
    // unchanged; a size of 8 is accepted and reduced to the 4 bytes used.
    int32_t value[2] = {-1, -1};
    size_t size = 3;
    EXPECT_EQ(api.GCGetPortURLInfo(tl, 0, URL_INFO_SCHEMA_VER_MAJOR, &type, value, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(size, 3u);
    size = 8;
    EXPECT_EQ(api.GCGetPortURLInfo(tl, 0, URL_INFO_FILE_VER_SUBMINOR, &type, value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);
    EXPECT_EQ(value[0], 2);

    size = 0;
    ASSERT_EQ(api.GCGetPortURL(tl, nullptr, &size), GC_ERR_SUCCESS);
    std::vector<char> url(size);
    ASSERT_EQ(api.GCGetPortURL(tl, url.data(), &size), GC_ERR_SUCCESS);
    // The reported size covers two zero bytes at the end, so the string built from the buffer
    // below stops before both.
    EXPECT_EQ(url[size - 1], '\0');
    EXPECT_EQ(url[size - 2], '\0');
    const std::string text(url.data());
    const std::string prefix = "Local:ZvGVTL_System_Version_1_0_2.xml;1100;";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    // The length names the whole description, which starts at 0x1100.
    const size_t length = std::stoul(text.substr(prefix.size()), nullptr, 16);
    // The extra byte stays zero and ends the text for the string searches, because the port read
    // fills exactly the length asked for.
    std::vector<char> description(length + 1, '\0');
    size_t read = length;
    ASSERT_EQ(api.GCReadPort(tl, 0x1100, description.data(), &read), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(description.data()).find("<?xml"), 0u);
    EXPECT_NE(std::string(description.data()).find("</RegisterDescription>"), std::string::npos);

    // Port information of the system module.
    char portText[64] = {};
    size = sizeof(portText);
    EXPECT_EQ(api.GCGetPortInfo(tl, PORT_INFO_MODEL, &type, portText, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(portText, "the model of the TLSystem Module");
    size = sizeof(portText);
    EXPECT_EQ(api.GCGetPortInfo(tl, PORT_INFO_PORTNAME, &type, portText, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(portText, "TLPort");
}

TEST_F(ExportsTest, ClosedAndMadeUpHandlesAreRefusedWithEachExportsText) {
    // Loopback as the only adapter: the interface opens and closes without a datagram.
    const char* const before = std::getenv("ZV_GIGE_ADAPTERS");
    // Copied because setenv may invalidate the text that getenv returned. Afterwards the old
    // pointer only tells whether the variable existed: unset and empty are different states, and
    // the last test requires it to be set and empty.
    const std::string saved = before != nullptr ? before : "";
    setenv("ZV_GIGE_ADAPTERS", "lo", 1);
    TL_HANDLE tl = OpenSystem();
    ASSERT_EQ(api.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    if (before != nullptr)
        setenv("ZV_GIGE_ADAPTERS", saved.c_str(), 1);
    else
        unsetenv("ZV_GIGE_ADAPTERS");
    char id[64] = {};
    size_t size = sizeof(id);
    ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
    IF_HANDLE closed = nullptr;
    // The interface is opened and its URL read before it is closed, so the handle is known to have
    // been good and is refused later only because of the close.
    ASSERT_EQ(api.TLOpenInterface(tl, id, &closed), GC_ERR_SUCCESS);
    char url[128] = {};
    size = sizeof(url);
    ASSERT_EQ(api.GCGetPortURL(closed, url, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(url).rfind("Local:ZvGVTL_Interface_Version_1_0_9.xml;700;", 0), 0u) << url;
    ASSERT_EQ(api.IFClose(closed), GC_ERR_SUCCESS);

    // Readable memory that never was a module, as opposed to the closed handle, which once was
    // one.
    static int notAModule[16];
    for (void* handle : {static_cast<void*>(closed), static_cast<void*>(notAModule), static_cast<void*>(tl)}) {
        uint32_t count = 0;
        // The system handle is live and is itself a port, so it skips the checks that expect a
        // refused port and only takes part in the EventKill check.
        if (handle != tl) {
            // The code is the same for each export but the recorded source differs:
            // IFGetNumDevices reports the shared TypeCast, while GCReadPort and EventKill report
            // themselves.
            EXPECT_EQ(api.IFGetNumDevices(handle, &count), GC_ERR_INVALID_HANDLE);
            EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_HANDLE, "GenICam::Client::TypeCast", "Invalid handle."));
            uint32_t word = 0;
            size_t wordSize = sizeof(word);
            EXPECT_EQ(api.GCReadPort(handle, 0, &word, &wordSize), GC_ERR_INVALID_HANDLE);
            EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_HANDLE, "GenICam::Client::GCReadPort",
                                    "Invilid Port Handle"));
            EXPECT_EQ(api.GCRegisterEvent(handle, EVENT_NEW_BUFFER, nullptr), GC_ERR_INVALID_HANDLE);
        }
        // Every handle here is a module or nothing: never an event.
        EXPECT_EQ(api.EventKill(handle), GC_ERR_INVALID_HANDLE);
        EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_HANDLE, "GenICam::Client::EventKill",
                                "Invilid Event Handle"));
    }
    // With a live system handle the handle check passes, so the refusal is now about the
    // parameters and the code changes from invalid handle to invalid parameter.
    EXPECT_EQ(api.GCRegisterEvent(tl, EVENT_NEW_BUFFER, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_PARAMETER, "GenICam::Client::GCRegisterEvent",
                            "Invalid Parameter"));
    EXPECT_EQ(api.IFClose(tl), GC_ERR_INVALID_HANDLE);  // a system handle is no interface
    PORT_REGISTER_STACK_ENTRY entry = {};
    size_t entries = 1;
    EXPECT_EQ(api.GCReadPortStacked(notAModule, &entry, &entries), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(entries, 0u);
}

TEST_F(ExportsTest, TheDefaultTestEnvironmentListsNoAdapterInTheMachinesNamespace) {
    const char* adapters = std::getenv("ZV_GIGE_ADAPTERS");
    // getenv returns null for an unset variable, so this stops the test before the string
    // comparison and before any interface update.
    ASSERT_NE(adapters, nullptr) << "the test environment sets ZV_GIGE_ADAPTERS empty";
    ASSERT_STREQ(adapters, "");
    TL_HANDLE tl = OpenSystem();
    // Both changed and count start at 1, so the zeros expected below must have been written by the
    // calls.
    bool8_t changed = 1;
    ASSERT_EQ(api.TLUpdateInterfaceList(tl, &changed, 1000), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    uint32_t count = 1;
    ASSERT_EQ(api.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
}
