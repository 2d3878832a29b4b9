// Waits for the device-loss and new-buffer events on the caller's own thread, and the check
// and binding of the chunk layouts that a camera reports, on the fake producer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <GenApi/CChunkAdapterGeneric.h>

#include "FakeProducer.h"
#include "TLClassEvent/NativeDeviceOfflineEvent.h"
#include "TLClassEvent/NativeNewBufferEvent.h"
#include "TLClassInfo/ZvInformationAgency.h"
#include "TLClassMain/Buffer.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

namespace {

// Every logger line written while it lives, read back from a file of its own.
class CLogLines {
public:
    CLogLines() : m_Path(::testing::TempDir() + "native_event_" + std::to_string(getpid()) + ".log") {
        std::remove(m_Path.c_str());
        CLogger::GetInstance().SetLogFileName(m_Path);
        CLogger::GetInstance().SetMode(CLogger::MODE_FILE);
    }
    // Leaving file mode writes what is still queued, so it must come before the removal, or the
    // file would appear again.
    ~CLogLines() {
        CLogger::GetInstance().SetMode(CLogger::MODE_OFF);
        std::remove(m_Path.c_str());
    }
    std::vector<std::string> Lines() {
        // The logger writes in batches, so a short line would still be in its queue without this
        // flush.
        CLogger::GetInstance().Flush();
        std::ifstream in(m_Path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string m_Path;
};

// Counts what the chunk binding asks of the adapter.
class CCountingAdapter : public GenApi::CChunkAdapterGeneric {
public:
    // Only counts and never touches the buffer, so layouts can be tested without real chunk data
    // in it.
    void AttachBuffer(uint8_t*, GenApi::SingleChunkData_t*, int64_t numChunks, GenApi::AttachStatistics_t*) override {
        ++Attaches;
        LastCount = numChunks;
    }
    void UpdateBuffer(uint8_t*) override { ++Updates; }
    int Attaches = 0;
    int Updates = 0;
    // Starts at -1 to tell "never attached" from an attach with zero chunks.
    int64_t LastCount = -1;
};

class NativeEventTest : public ::testing::Test {
protected:
    void SetChunks(const std::vector<SINGLE_CHUNK_DATA>& layout) {
        m_SetChunkLayout(layout.data(), layout.size());
    }
    void SetUp() override {
        // RTLD_NOLOAD finds the module only if it is already loaded. The member m_Fake is
        // constructed before SetUp runs, so this reaches the same copy of the fake that the tests
        // use, with the same state.
        void* module = dlopen(ZV_FAKE_TL_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, module);
        m_SetChunkLayout = reinterpret_cast<PFakeTL_SetChunkLayout>(dlsym(module, "FakeTL_SetChunkLayout"));
        // Gives back just the reference taken above. The function pointer remains valid as long as
        // m_Fake keeps the module loaded.
        dlclose(module);
        ASSERT_NE(nullptr, m_SetChunkLayout);
    }

    CFakeProducer m_Fake;
    PFakeTL_SetChunkLayout m_SetChunkLayout = nullptr;
    int m_Source = 0;  // any address serves the fake as an event source
};

TEST_F(NativeEventTest, OfflineWaitEndsWithTheLossOrAQuietAbort) {
    CLogLines log;
    CNativeDeviceOfflineEvent event(*m_Fake.Lib);
    event.RegisterDeviceOfflineEvent(&m_Source);
    ASSERT_TRUE(event.IsRegistered());

    // The wait blocks, so it runs on a second thread while this one fires the event. FireEvent
    // returns how many registrations it reached: one here and none after the event has been
    // unregistered.
    std::future<int> lost = std::async(std::launch::async, [&] { return event.GetOfflineEvent(); });
    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
    EXPECT_EQ(GC_ERR_SUCCESS, lost.get());

    std::future<int> killed = std::async(std::launch::async, [&] { return event.GetOfflineEvent(); });
    // The kill may arrive before the other thread has started to wait, and it must end that wait
    // all the same. An abort is a normal way to stop, so it comes back as a code and leaves no
    // line in the log.
    event.EventKill();
    EXPECT_EQ(GC_ERR_ABORT, killed.get());
    event.UnRegisterDeviceOfflineEvent();
    EXPECT_FALSE(event.IsRegistered());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(0u, m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
}

// A producer may lack this event, and the device must still be usable, so registering doesn't
// throw. The single log line names the method and the reason.
TEST_F(NativeEventTest, ProducerWithoutTheLossEventIsOnlyLogged) {
    CLogLines log;
    m_Fake.SetOfflineEventSupported(false);
    CNativeDeviceOfflineEvent event(*m_Fake.Lib);
    EXPECT_NO_THROW(event.RegisterDeviceOfflineEvent(&m_Source));
    EXPECT_FALSE(event.IsRegistered());
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("no device-loss event")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("CNativeDeviceOfflineEvent::RegisterDeviceOfflineEvent")) << lines[0];
}

// A timeout throws but keeps the registration, so the caller can simply wait again. A killed wait
// throws as well, unlike the offline event, which returns the abort code.
TEST_F(NativeEventTest, BufferWaitTimesOutAndStaysRegistered) {
    CNativeNewBufferEvent event(*m_Fake.Lib);
    TLClass::CBufferInitInfo info;
    event.RegisterNewBufferEvent(&m_Source, info, nullptr);
    BUFFER_MODULE_INFO record;
    EXPECT_THROW(event.GetBuffer(&record, 10), CZvException);
    EXPECT_TRUE(event.IsRegistered());
    EXPECT_EQ(1u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));

    std::future<void> killed = std::async(std::launch::async, [&] { event.GetBuffer(&record, GENTL_INFINITE); });
    event.EventKill();
    EXPECT_THROW(killed.get(), CZvException);
    event.UnregisterNewBufferEvent();
    EXPECT_FALSE(event.IsRegistered());
    EXPECT_EQ(0u, m_Fake.CountRegisteredEvents(EVENT_NEW_BUFFER));
}

// A layout from the camera is accepted only when every entry lies wholly inside the buffer.
TEST_F(NativeEventTest, ChunkLayoutMustLieInsideTheBuffer) {
    CBuffer buffer(*m_Fake.Lib, nullptr);
    buffer.AllocateBuffer(64);
    const size_t huge = std::numeric_limits<size_t>::max();
    const ptrdiff_t far = std::numeric_limits<ptrdiff_t>::max();
    // Rows are checked against a buffer of 64 bytes. 48 + 16 = 64 just fits and 49 + 16 = 65 does
    // not. The negative offset ends at 8, so a test of the end alone would accept it. In "length
    // wraps the sum", 8 + (huge - 4) wraps round to 3, which also looks small enough.
    struct CASE {
        const char* name;
        ptrdiff_t offset;
        size_t length;
        bool refused;
    };
    for (const CASE& c : {CASE{"ends exactly at the end", 48, 16, false}, CASE{"the whole buffer", 0, 64, false},
                          CASE{"empty at the end", 64, 0, false}, CASE{"one byte beyond", 49, 16, true},
                          CASE{"negative offset", -8, 16, true}, CASE{"length wraps the sum", 8, huge - 4, true},
                          CASE{"offset wraps the sum", far, 2, true}, CASE{"longer than the buffer", 0, 65, true}}) {
        // True means refused. The first entry is good in every row, so the check has to look
        // beyond it.
        EXPECT_EQ(c.refused, buffer.CheckChunkDataInfo({{1, 0, 8}, {7, c.offset, c.length}})) << c.name;
    }
    EXPECT_FALSE(buffer.CheckChunkDataInfo({}));
}

TEST_F(NativeEventTest, SameLayoutOnlyMovesTheAdapter) {
    CBuffer buffer(*m_Fake.Lib, nullptr);
    buffer.AllocateBuffer(64);
    CCountingAdapter adapter;
    // Holds the layout of the last successful attach. UpdateChunkData compares the reported layout
    // with it and replaces it when the two differ.
    CChunkLayout remembered;

    SetChunks({{0x10, 0, 8}, {0x11, 8, 40}});
    // The first call finds a layout that differs from the empty one and attaches. The second finds
    // the same layout and only points the adapter at the buffer, hence one attach and one update.
    buffer.UpdateChunkData(&adapter, remembered, "test");
    buffer.UpdateChunkData(&adapter, remembered, "test");
    EXPECT_EQ(1, adapter.Attaches);
    EXPECT_EQ(2, adapter.LastCount);
    EXPECT_EQ(1, adapter.Updates);

    // A hostile layout is refused and the remembered one kept.
    SetChunks({{0x10, 0, 8}, {0x11, -8, 40}});
    // EXPECT_THROW would not give access to the description, so the exception is caught by hand
    // and ADD_FAILURE covers the case that nothing is thrown.
    try {
        buffer.UpdateChunkData(&adapter, remembered, "test");
        ADD_FAILURE() << "a negative offset was attached";
    } catch (const CZvException& error) {
        EXPECT_EQ("Invalid chunk data information", error.GetDescription());
    }
    EXPECT_EQ(1, adapter.Attaches);
    ASSERT_EQ(2u, remembered.size());
    // The offset is still that of the first layout: the check has to come before the remembered
    // layout is overwritten, or the next good buffer would be compared with a refused one.
    EXPECT_EQ(8, remembered[1].ChunkOffset);

    try {
        buffer.UpdateChunkData(nullptr, remembered, "test");
        ADD_FAILURE() << "no adapter was accepted";
    } catch (const CZvException& error) {
        EXPECT_EQ("Invalid Chunk Adapter", error.GetDescription());
    }
}

// A buffer without chunks matches a fresh registration's empty layout: nothing is attached.
TEST_F(NativeEventTest, BufferWithoutChunksAttachesNothing) {
    CBuffer buffer(*m_Fake.Lib, nullptr);
    buffer.AllocateBuffer(16);
    CCountingAdapter adapter;
    CChunkLayout remembered;
    buffer.UpdateChunkData(&adapter, remembered, "test");
    EXPECT_EQ(0, adapter.Attaches);
    EXPECT_EQ(1, adapter.Updates);
}

}  // namespace

namespace {

// Each value keeps its own flag: the fake serves a port's name but not its ID.
TEST_F(NativeEventTest, PortRecordFlagsEachValue) {
    int port = 0;
    const PORT_MODULE_INFO info = CZvInformationAgency::GetPortInformationFromHandle(*m_Fake.Lib, &port);
    EXPECT_FALSE(info.IDValid);
    EXPECT_EQ("", info.ID);
    EXPECT_TRUE(info.PortNameValid);
    // With the whole query refused, the name's flag goes down too. The call returns an empty
    // record and doesn't throw.
    m_Fake.SetResult("GCGetPortInfo", GC_ERR_NOT_IMPLEMENTED, "no port information");
    const PORT_MODULE_INFO none = CZvInformationAgency::GetPortInformationFromHandle(*m_Fake.Lib, &port);
    EXPECT_FALSE(none.IDValid || none.PortNameValid);
    EXPECT_EQ("", none.PortName);
}

// A device without streams gives an empty list, while a failed count throws, so a caller can tell
// the two apart.
TEST_F(NativeEventTest, StreamIDsOfADevice) {
    struct CASE {
        uint32_t count;
        std::vector<std::string> ids;
    };
    for (const CASE& c : {CASE{0, {}}, CASE{2, {"Stream0", "Stream1"}}}) {
        m_Fake.SetStreamCount(c.count);
        EXPECT_EQ(c.ids, CZvInformationAgency::GetAllDataStreamIDOfDevice(*m_Fake.Lib, nullptr)) << c.count;
    }
    m_Fake.SetResult("DevGetNumDataStreams", GC_ERR_ERROR, "no count");
    EXPECT_THROW(CZvInformationAgency::GetAllDataStreamIDOfDevice(*m_Fake.Lib, nullptr), CZvException);
}

}  // namespace
