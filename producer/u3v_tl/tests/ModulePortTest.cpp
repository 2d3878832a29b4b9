// The port face that the system, interface, device and data stream modules share: each URL's
// version against its URL information, and the refusals each module words and names its own way.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "CameraFixture.h"
#include "ProducerNodeMap.h"

namespace {

// Each test starts with one camera opened and its first data stream open, so the system,
// interface, device, stream and camera port handles can all be called at once. A test describes
// bad calls as REFUSAL rows and hands them to ExpectRefusals, which makes each call and then
// inspects the error it left behind.
class ModulePortTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        AddCameras(1);
        OpenFirstCamera();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // stream handle.
        ASSERT_EQ(api.DevOpenDataStream(m_dev, "DataStream0", &m_ds), GC_ERR_SUCCESS);
    }

    // Asks twice: the call with a null buffer only reports the size, and the second fills a string
    // of that size. Returning through c_str() cuts the result at the first NUL, so the terminator
    // the producer writes does not end up inside the std::string and upset later searches.
    std::string URL(PORT_HANDLE port) {
        size_t size = 0;
        EXPECT_EQ(api.GCGetPortURL(port, nullptr, &size), GC_ERR_SUCCESS);
        std::string url(size, '\0');
        EXPECT_EQ(api.GCGetPortURL(port, &url[0], &size), GC_ERR_SUCCESS);
        return url.c_str();
    }

    // Reads one number about URL index 0. The value starts at -1, which no version part can equal,
    // so a call that fails or writes nothing cannot pass for a version.
    int32_t URLNumber(PORT_HANDLE port, URL_INFO_CMD command) {
        int32_t value = -1;
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.GCGetPortURLInfo(port, 0, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        return value;
    }

    // One refused call: its code, the function the error names and the error's own text.
    struct REFUSAL {
        const char* call;
        // Kept as a callable so that the call is made inside ExpectRefusals, directly before its
        // error is read, and not while the table is being built.
        std::function<GC_ERROR()> run;
        GC_ERROR expected;
        // The fully qualified name. It is matched together with the "}{" before it and the
        // ":line[" after it, so CDevice::GetPortInfo cannot be satisfied by
        // CDevicePort::GetPortInfo.
        const char* function;
        // Matched with its closing brace, so it has to be the complete message and not just its
        // beginning.
        const char* text;
    };

    // Taking the array by reference lets N be deduced, so a table can grow without a separate
    // count to keep in step.
    template <size_t N>
    void ExpectRefusals(const REFUSAL (&cases)[N]) {
        for (const REFUSAL& c : cases) {
            // The call has to come before LastError, which reports the latest error of this
            // thread. EXPECT is used so that one wrong row does not hide the rows after it.
            EXPECT_EQ(c.run(), c.expected) << c.call;
            const std::string text = LastError().second;
            // For the first row of the module table this looks for
            // "}{GenICam::Client::DSGetParentDev:line[". The search stops at the bracket, so the
            // source line in the error is free to change.
            const std::string where = std::string("}{") + c.function + ":line[";
            EXPECT_NE(text.find(where), std::string::npos) << c.call << ": " << text;
            EXPECT_NE(text.find(std::string("{TL Error:") + c.text + "}"), std::string::npos) << c.call << ": " << text;
        }
    }

    DS_HANDLE m_ds = nullptr;
};

// Takes the version out of each module's URL, such as 1, 0 and 9 from "_Version_1_0_9.xml;", and
// compares the parts with what the URL information answers. The literal in the table pins both, so
// the two cannot drift together unnoticed.
TEST_F(ModulePortTest, EveryURLNamesTheVersionItsInformationGives) {
    const struct {
        const char* module;
        PORT_HANDLE port;
        const char* version;  // as the description file itself says
    } modules[] = {{"system", m_tl, "1_0_2"}, {"interface", m_if, "1_0_9"}, {"device", m_dev, "1_0_3"},
                   {"data stream", m_ds, "1_0_1"}};
    for (const auto& module : modules) {
        const std::string url = URL(module.port);
        int major = -1, minor = -1, subMinor = -1;
        const char* versionAt = std::strstr(url.c_str(), "_Version_");
        // Fatal, because sscanf on the null pointer that strstr returns for a missing marker would
        // be undefined.
        ASSERT_NE(versionAt, nullptr) << url;
        // The result counts converted numbers only: it is already 3 once the third number is read,
        // whether or not ".xml;" follows. The next check is the one that proves the suffix.
        ASSERT_EQ(std::sscanf(versionAt, "_Version_%d_%d_%d.xml;", &major, &minor, &subMinor), 3) << url;
        EXPECT_NE(url.find(std::string("_Version_") + module.version + ".xml;"), std::string::npos) << url;
        EXPECT_EQ(URLNumber(module.port, URL_INFO_FILE_VER_MAJOR), major) << module.module;
        EXPECT_EQ(URLNumber(module.port, URL_INFO_FILE_VER_MINOR), minor) << module.module;
        EXPECT_EQ(URLNumber(module.port, URL_INFO_FILE_VER_SUBMINOR), subMinor) << module.module;
        // All four modules must report schema version 1.1, whatever the version of their own file.
        EXPECT_EQ(URLNumber(module.port, URL_INFO_SCHEMA_VER_MAJOR), 1) << module.module;
        EXPECT_EQ(URLNumber(module.port, URL_INFO_SCHEMA_VER_MINOR), 1) << module.module;
    }
}

TEST_F(ModulePortTest, RefusalsNameTheCalledModuleWithItsOwnText) {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char buffer[8] = {};  // too small for any URL
    // The lambdas below capture this by reference, so the rows share it and see what earlier rows
    // left in it. A row that depends on a particular size assigns it within the call, as in &(size
    // = sizeof(buffer)), which sets 8 and passes the address.
    size_t size = 0;
    // The number has to come back in the message, as "INFO ID 99 is not implemented", which shows
    // that the text is built from the command that was asked for.
    const PORT_INFO_CMD unknownPortInfo = static_cast<PORT_INFO_CMD>(99);
    const REFUSAL cases[] = {
        {"DSGetParentDev", [&] { return api.DSGetParentDev(m_ds, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "GenICam::Client::DSGetParentDev", "Invilid Parameter"},
        // The interface looks at the size before the index.
        {"interface URL info, no size", [&] { return api.GCGetPortURLInfo(m_if, 1, URL_INFO_URL, &type, buffer, nullptr); },
         GC_ERR_INVALID_PARAMETER, "GenICam::Client::CInterface::GetPortURLInfo", "piSize is Invalid Parameter."},
        {"interface URL info, index 1", [&] { return api.GCGetPortURLInfo(m_if, 1, URL_INFO_URL, &type, buffer, &size); },
         GC_ERR_INVALID_INDEX, "GenICam::Client::CInterface::GetPortURLInfo", "URL Index 1 is out of range"},
        {"device URL count", [&] { return api.GCGetNumPortURLs(m_dev, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "GenICam::Client::CDevice::GetNumPortURLs", "ui32NumURLs Invalid Parameter."},
        {"system URL count", [&] { return api.GCGetNumPortURLs(m_tl, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "GenICam::Client::CTL::GetNumPortURLs", "Invalid parameter."},
        {"interface URL, no size", [&] { return api.GCGetPortURL(m_if, buffer, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "GenICam::Client::CInterface::GetURL", "Invalid parameter."},
        {"device URL, small buffer", [&] { return api.GCGetPortURL(m_dev, buffer, &(size = sizeof(buffer))); },
         GC_ERR_BUFFER_TOO_SMALL, "GenICam::Client::CDevice::GetURL", "User's Buffer is too small."},
        {"device URL info, unknown command",
         [&] { return api.GCGetPortURLInfo(m_dev, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, buffer, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDevice::GetPortURLInfo", "INFO ID 7 is not implemented"},
        {"interface port info", [&] { return api.GCGetPortInfo(m_if, unknownPortInfo, &type, buffer, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CInterface::GetPortInfo", "INFO ID 99 is not implemented"},
        {"device port info", [&] { return api.GCGetPortInfo(m_dev, unknownPortInfo, &type, buffer, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDevice::GetPortInfo", "INFO ID 99 is not implemented"},
        {"camera port info", [&] { return api.GCGetPortInfo(m_port, unknownPortInfo, &type, buffer, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDevicePort::GetPortInfo", "INFO ID 99 is not implemented"},
    };
    // Rows run in table order, and that order matters wherever a row reuses the shared size.
    ExpectRefusals(cases);
}

// A buffer has no registers, URLs or events: it tells only that its port is not implemented, and
// answers a URL count with none, ignoring a missing count.
TEST_F(ModulePortTest, BufferRefusesItsPortAndEventsNamingItsOwnClass) {
    BUFFER_HANDLE buffer = nullptr;
    // Fatal, since every row below needs a valid buffer handle to reach the buffer's own methods.
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, 64, nullptr, &buffer), GC_ERR_SUCCESS);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char data[8] = {};
    // Shared by the rows through their captures. Read and write set it to 4, which fits the 8
    // bytes of data, so their refusal cannot be blamed on the length.
    size_t size = sizeof(data);
    const REFUSAL cases[] = {
        {"read", [&] { return api.GCReadPort(buffer, 0, data, &(size = 4)); }, GC_ERR_NOT_IMPLEMENTED,
         "GenICam::Client::CBufferInfo::ReadData", "not implemented"},
        {"write", [&] { return api.GCWritePort(buffer, 0, data, &(size = 4)); }, GC_ERR_NOT_IMPLEMENTED,
         "GenICam::Client::CBufferInfo::WriteData", "not implemented"},
        {"URL", [&] { return api.GCGetPortURL(buffer, data, &(size = sizeof(data))); }, GC_ERR_NOT_IMPLEMENTED,
         "GenICam::Client::CBufferInfo::GetURL", "not implemented"},
        {"URL info", [&] { return api.GCGetPortURLInfo(buffer, 0, URL_INFO_URL, &type, data, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CBufferInfo::GetPortURLInfo", "not implemented"},
        {"port info other than not-implemented",
         [&] { return api.GCGetPortInfo(buffer, PORT_INFO_ID, &type, data, &(size = sizeof(data))); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CBufferInfo::GetPortInfo", "param not implemented."},
    };
    ExpectRefusals(cases);
    // Starts at 0 so that the expected 1 can only come from the call.
    bool8_t notImplemented = 0;
    // The table left this at the size of another variable, so it must be set again to describe the
    // flag.
    size = sizeof(notImplemented);
    EXPECT_EQ(api.GCGetPortInfo(buffer, PORT_INFO_ACCESS_NI, &type, &notImplemented, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(notImplemented, 1);
    // Any value but 0 would do: the check below then proves that the count was really written.
    uint32_t urls = 7;
    EXPECT_EQ(api.GCGetNumPortURLs(buffer, &urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 0u);
    EXPECT_EQ(api.GCGetNumPortURLs(buffer, nullptr), GC_ERR_SUCCESS) << "a missing count is ignored";
    // The two null arguments decline the buffer's memory and private pointers, which this test has
    // no use for.
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
}

// The stream's buffer, information and event refusals, answered by pieces every producer's stream
// shares, still name the stream's own method and read its own text.
TEST_F(ModulePortTest, StreamRefusalsNameTheStream) {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    uint64_t value = 0;
    size_t size = sizeof(value);
    EVENT_HANDLE event = nullptr;
    // The test owns this memory, and the stream refers to it from the announcement until the
    // revoke at the end, so it must stay in scope that long.
    uint8_t memory[64] = {};
    BUFFER_HANDLE buffer = nullptr;
    // The only buffer announced, at index 0, which makes index 1 the first one past the list.
    ASSERT_EQ(api.DSAnnounceBuffer(m_ds, memory, sizeof(memory), nullptr, &buffer), GC_ERR_SUCCESS);
    char url[8] = {};  // too small for the URL
    // Kept apart from size, which describes value and is passed by the information rows.
    size_t urlSize = sizeof(url);
    // Two rows pass the address of buffer to calls that must fail. The revoke at the end uses the
    // same variable, so it also depends on those refusals leaving the handle alone.
    const REFUSAL cases[] = {
        {"URL, small buffer", [&] { return api.GCGetPortURL(m_ds, url, &urlSize); }, GC_ERR_BUFFER_TOO_SMALL,
         "GenICam::Client::CDataStream::GetURL", "User's Buffer is too small."},
        {"URL, no size", [&] { return api.GCGetPortURL(m_ds, url, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "GenICam::Client::CDataStream::GetURL", "Invalid parameter."},
        {"announce twice", [&] { return api.DSAnnounceBuffer(m_ds, memory, sizeof(memory), nullptr, &buffer); },
         GC_ERR_RESOURCE_IN_USE, "GenICam::Client::CDataStream::AnnounceBuffer",
         "The buffer has already been announced."},
        {"buffer past the list", [&] { return api.DSGetBufferID(m_ds, 1, &buffer); }, GC_ERR_INVALID_INDEX,
         "GenICam::Client::CDataStream::GetBufferID", "The buffer index 1 is invalid"},
        {"payload size", [&] { return api.DSGetInfo(m_ds, STREAM_INFO_PAYLOAD_SIZE, &type, &value, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDataStream::GetInfo",
         "This StreamInfo Command is not implemented!"},
        {"chunks", [&] { return api.DSGetInfo(m_ds, STREAM_INFO_NUM_CHUNKS_MAX, &type, &value, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDataStream::GetInfo", "Stream info command 11 not available"},
        {"unknown info", [&] { return api.DSGetInfo(m_ds, static_cast<STREAM_INFO_CMD>(999), &type, &value, &size); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDataStream::GetInfo", "Stream info command 999 not implemented"},
        {"register error event", [&] { return api.GCRegisterEvent(m_ds, EVENT_ERROR, &event); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDataStream::Register", "The event ID 0 is not implemented"},
        {"unregister error event", [&] { return api.GCUnregisterEvent(m_ds, EVENT_ERROR); },
         GC_ERR_NOT_IMPLEMENTED, "GenICam::Client::CDataStream::Unregister", "The event ID 0 is not implemented"},
    };
    ExpectRefusals(cases);
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
}

// A value a module's hook refuses leaves its register as it was: what reads back is what is in use.
TEST_F(ModulePortTest, ARefusedWriteReadsBackThePreviousValue) {
    // Each row gives a label, a port, a register address and a value that the module must refuse.
    // The selectors count from zero and 7 lies beyond the single item each can choose here.
    // 0x100001 is 1048577, one more than 1 MiB, and a count of 0 tests the lower end.
    ExpectRefusedWritesLeaveTheirRegisters(api, {{"system InterfaceSelector", m_tl, 0x804, 7},
                                                 {"interface DeviceSelector", m_if, 0x304, 7},
                                                 {"device StreamSelector", m_dev, 0x400, 7},
                                                 {"stream StreamTransferSize", m_ds, 0x250, 0x100001},
                                                 {"stream StreamTransferNumberUrb", m_ds, 0x260, 0}});
}

}  // namespace
