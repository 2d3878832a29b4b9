// The base library as the producer's adapter loads it: by dlopen, functions by name, over the
// simulated USB2 cameras that this test sets up and faults in-process.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rkusbbase/RkUSBBase.h"
#include "sim/SimCameraRegisters.h"
#include "sim/USB2Sim.h"

using namespace ZvSim;

namespace {

// Members are initialised in the order they are declared, so module has to stay first: each Get
// below uses it.
struct LIBRARY {
    void* module = dlopen(RKUSBBASE_PATH, RTLD_NOW);
    template <typename T>
    T Get(const char* name) const {
        // Nothing checks T against the exported function, so the pointer type must match its
        // signature. A name that is not found gives null.
        return reinterpret_cast<T>(dlsym(module, name));
    }
    PFN_WNEnumerate Enumerate = Get<PFN_WNEnumerate>("WNEnumerate");
    PFN_WNOpen Open = Get<PFN_WNOpen>("WNOpen");
    PFN_WNClose Close = Get<PFN_WNClose>("WNClose");
    PFN_WNGetParam GetParam = Get<PFN_WNGetParam>("WNGetParam");
    PFN_WNSetParam SetParam = Get<PFN_WNSetParam>("WNSetParam");
    PFN_WNGetImage GetImage = Get<PFN_WNGetImage>("WNGetImage");
    PFN_WNGetStatusDescription Describe = Get<PFN_WNGetStatusDescription>("WNGetStatusDescription");
};

class RkUSBBaseTest : public ::testing::Test {
protected:
    // The simulator's cameras and injected faults outlive a single test, so they are cleared
    // before each test as well as after it.
    void SetUp() override {
        ASSERT_NE(lib.module, nullptr) << dlerror();
        USB2RemoveAllCameras();
        USB2ResetControl();
    }
    void TearDown() override {
        // Closes what a test left open while the cameras still exist. A test that closes a handle
        // itself clears the list, so that it is not closed twice.
        for (WN_HANDLE handle : opened) lib.Close(handle);
        USB2RemoveAllCameras();
        USB2ResetControl();
    }

    std::shared_ptr<CUSB2SimCamera> Add(const char* serial) {
        auto camera = USB2AddCamera(USB2Identity(serial));
        camera->Camera().Reset();
        return camera;
    }

    // Opens by the camera's full record text, as an enumeration would deliver it, with control
    // access by default. The handle is noted for TearDown.
    WN_HANDLE Open(const std::shared_ptr<CUSB2SimCamera>& camera, uint32_t access = 3) {
        WN_HANDLE handle = nullptr;
        EXPECT_EQ(lib.Open(camera->RecordText().c_str(), access, &handle), WN_SUCCESS);
        opened.push_back(handle);
        return handle;
    }

    // A failed read is reported by the expectation and returns 0, or whatever the call left in
    // value.
    uint32_t ReadU32(WN_HANDLE handle, uint32_t offset) {
        uint32_t value = 0, size = 0;
        EXPECT_EQ(lib.GetParam(handle, CSimCamera::FEATURE_BASE + offset, &value, 4, &size), WN_SUCCESS);
        return value;
    }

    // Hands the status back unchecked, so that tests can also expect a refusal.
    int32_t WriteU32(WN_HANDLE handle, uint32_t offset, uint32_t value) {
        return lib.SetParam(handle, CSimCamera::FEATURE_BASE + offset, &value, 4);
    }

    LIBRARY lib;
    std::vector<WN_HANDLE> opened;
};

TEST_F(RkUSBBaseTest, EnumerationGivesTaggedRecordsAndBoundsTheBuffer) {
    int32_t bytes = -1;
    ASSERT_EQ(lib.Enumerate(nullptr, 0, &bytes, 100), WN_SUCCESS);
    EXPECT_EQ(bytes, 0) << "no camera";

    Add("U2SIM0001");
    auto second = Add("U2SIM0002");
    // 778 characters against a record of 768: the last ten have to be cut.
    second->SetRecordText(std::string(WN_RECORD_SIZE + 10, 'x'));  // fills the record, no terminator
    ASSERT_EQ(lib.Enumerate(nullptr, 0, &bytes, 100), WN_SUCCESS);
    ASSERT_EQ(bytes, 2 * static_cast<int32_t>(WN_RECORD_SIZE));

    // One record more appears before the data call; the buffer sized for two stays in bounds.
    USB2GrowNextEnumeration(1);
    // The call is told of 1536 bytes; the 16 behind them keep their fill value unless the library
    // writes too far.
    std::vector<char> buffer(2 * WN_RECORD_SIZE + 16, '\x7F');
    ASSERT_EQ(lib.Enumerate(buffer.data(), 2 * WN_RECORD_SIZE, &bytes, 100), WN_SUCCESS);
    // The count follows the three cameras now listed, 3 * 768 = 2304, though two records were
    // copied.
    EXPECT_EQ(bytes, 3 * static_cast<int32_t>(WN_RECORD_SIZE));
    EXPECT_STREQ(buffer.data(),
                 "<VENDOR>Zorvin</VENDOR><MODEL>ZvSimU2</MODEL><SN>U2SIM0001</SN><DISPLAY>ZvSimU2 U2SIM0001</DISPLAY>");
    // Compared by length, since this record has no terminator for a string comparison to stop at.
    EXPECT_EQ(std::string(buffer.data() + WN_RECORD_SIZE, WN_RECORD_SIZE), std::string(WN_RECORD_SIZE, 'x'));
    EXPECT_EQ(std::string(buffer.data() + 2 * WN_RECORD_SIZE, 16), std::string(16, '\x7F'));
}

TEST_F(RkUSBBaseTest, OpenRefusals) {
    auto camera = Add("U2SIM0001");
    const std::string name = camera->RecordText();
    struct CASE {
        const char* what;
        const char* name;
        uint32_t access;
        int32_t status;
    } cases[] = {
        {"access none", name.c_str(), 1, WN_ERR_INVALID_PARAMETER},
        {"access 5", name.c_str(), 5, WN_ERR_INVALID_PARAMETER},
        {"unknown name", "<SN>nobody</SN>", 3, WN_ERR_NO_DEVICE},
        {"null name", nullptr, 3, WN_ERR_INVALID_PARAMETER},
    };
    // Access 1 and 5 lie just outside the accepted 2 to 4 and are refused although the name is
    // right.
    for (const CASE& c : cases) {
        WN_HANDLE handle = nullptr;
        EXPECT_EQ(lib.Open(c.name, c.access, &handle), c.status) << c.what;
    }
    Open(camera);
    WN_HANDLE again = nullptr;
    EXPECT_EQ(lib.Open(name.c_str(), 3, &again), WN_ERR_DEVICE_BUSY);
    // The refused second open must not leave a handle behind.
    EXPECT_EQ(USB2OpenHandleCount(), 1u);

    // The camera is still open, so without the injected status this call would answer busy; it
    // shows that injection comes first.
    USB2FailCalls(USB2_CALL::Open, 0x4711);
    EXPECT_EQ(lib.Open(name.c_str(), 3, &again), 0x4711);
    // Refused calls count too: four from the table, the successful open, the busy one and the
    // injected one make seven.
    EXPECT_EQ(USB2CallCount(USB2_CALL::Open), 7u);
}

TEST_F(RkUSBBaseTest, DescriptionAndRegistersThroughParams) {
    auto camera = Add("U2SIM0001");
    WN_HANDLE handle = Open(camera);
    uint32_t size = 0;
    // First the length query with null data, then the read into a buffer of just that size.
    ASSERT_EQ(lib.GetParam(handle, WN_DESCRIPTION_ADDRESS, nullptr, 0, &size), WN_SUCCESS);
    const std::string xml = camera->Camera().DescriptionXml();
    ASSERT_EQ(size, xml.size());
    std::vector<char> text(size);
    ASSERT_EQ(lib.GetParam(handle, WN_DESCRIPTION_ADDRESS, text.data(), size, &size), WN_SUCCESS);
    EXPECT_EQ(std::string(text.begin(), text.end()), xml);
    // The start address is valid but the end lies four bytes past the text, so the whole read is
    // refused instead of shortened.
    EXPECT_EQ(lib.GetParam(handle, WN_DESCRIPTION_ADDRESS, text.data(), size + 4, &size), WN_ERR_INVALID_PARAMETER);

    ASSERT_EQ(WriteU32(handle, Reg::WIDTH, 320), WN_SUCCESS);
    EXPECT_EQ(camera->Camera().Width(), 320u);
    EXPECT_EQ(ReadU32(handle, Reg::WIDTH), 320u);
    EXPECT_EQ(WriteU32(handle, Reg::SENSOR_WIDTH, 1), ACCESS_WRITE_PROTECT) << "the camera's status comes through";

    WN_HANDLE readOnly = nullptr;
    // A second camera, because the first is already open and would answer busy.
    auto other = Add("U2SIM0002");
    ASSERT_EQ(lib.Open(other->RecordText().c_str(), 2, &readOnly), WN_SUCCESS);
    opened.push_back(readOnly);
    // This refusal comes from the library, unlike the write-protect status above, which comes from
    // the camera.
    EXPECT_EQ(WriteU32(readOnly, Reg::WIDTH, 320), WN_ERR_ACCESS_DENIED);
}

TEST_F(RkUSBBaseTest, ClosedMadeUpAndUnpluggedHandles) {
    auto camera = Add("U2SIM0001");
    WN_HANDLE handle = Open(camera);
    uint32_t value = 0, size = 0;
    WNFrameRecord record{};
    std::vector<uint8_t> image(1024);
    // The record is filled in properly, so that only the handle can be the reason for a refusal.
    record.image = reinterpret_cast<uintptr_t>(image.data());
    record.bufferSize = image.size();

    camera->Unplug();
    EXPECT_EQ(lib.GetParam(handle, CSimCamera::FEATURE_BASE, &value, 4, &size), WN_ERR_DISCONNECTED);
    EXPECT_EQ(lib.GetImage(handle, &record, 10), WN_ERR_DISCONNECTED);
    // An unplugged camera's handle is still known and closes normally; from then on it counts as
    // invalid, no longer as disconnected.
    ASSERT_EQ(lib.Close(handle), WN_SUCCESS);
    opened.clear();
    // One handle that was valid until just now and one that was never issued must be treated
    // alike.
    for (WN_HANDLE bad : {handle, reinterpret_cast<WN_HANDLE>(0x1234)}) {
        EXPECT_EQ(lib.GetParam(bad, CSimCamera::FEATURE_BASE, &value, 4, &size), WN_ERR_INVALID_HANDLE);
        EXPECT_EQ(lib.SetParam(bad, CSimCamera::FEATURE_BASE, &value, 4), WN_ERR_INVALID_HANDLE);
        EXPECT_EQ(lib.GetImage(bad, &record, 10), WN_ERR_INVALID_HANDLE);
        EXPECT_EQ(lib.Close(bad), WN_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(USB2OpenHandleCount(), 0u);
}

TEST_F(RkUSBBaseTest, FramesCompleteIncompleteAndTooLarge) {
    auto camera = Add("U2SIM0001");
    WN_HANDLE handle = Open(camera);
    ASSERT_EQ(WriteU32(handle, Reg::ACQUISITION_START, 1), WN_SUCCESS);
    const uint64_t payload = camera->Camera().PayloadSize();
    // The 64 bytes beyond the payload leave room behind the largest size declared below.
    std::vector<uint8_t> image(payload + 64, 0xEE);
    WNFrameRecord record{};
    record.image = reinterpret_cast<uintptr_t>(image.data());

    record.bufferSize = payload;
    ASSERT_EQ(lib.GetImage(handle, &record, 2000), WN_SUCCESS);
    EXPECT_EQ(record.status, 0u);
    EXPECT_EQ(record.bytesWritten, payload);
    EXPECT_EQ(record.width, 640);
    EXPECT_EQ(record.height, 480);
    EXPECT_EQ(static_cast<uint32_t>(record.pixelFormat), camera->Camera().PixelFormat());

    // One frame is marked. The call itself still succeeds, and the mark shows up in the record's
    // status.
    camera->MarkIncompleteFrames(WN_ERR_INCOMPLETE_FRAME, 1);
    ASSERT_EQ(lib.GetImage(handle, &record, 2000), WN_SUCCESS);
    EXPECT_EQ(record.status, static_cast<uint32_t>(WN_ERR_INCOMPLETE_FRAME));

    record.bufferSize = payload / 2;
    // The earlier frames overwrote the buffer, so it is filled again; otherwise the check on the
    // first byte past the half would compare image data.
    image.assign(image.size(), 0xEE);
    ASSERT_EQ(lib.GetImage(handle, &record, 2000), WN_SUCCESS);
    EXPECT_EQ(record.status, static_cast<uint32_t>(WN_ERR_FRAME_TRUNCATED));
    EXPECT_EQ(record.bytesWritten, payload / 2);
    EXPECT_EQ(image[payload / 2], 0xEE) << "nothing beyond the declared size";

    // With frames withheld, the call polls until its 30 ms are over and then gives up.
    camera->WithholdFrames(true);
    record.bufferSize = payload;
    EXPECT_EQ(lib.GetImage(handle, &record, 30), WN_ERR_TIMEOUT);
}

// Frames come no faster than a USB2 link carries them, and no faster than the camera's frame
// rate when that is on; both are lower bounds on the time the frames took, whatever the load.
TEST_F(RkUSBBaseTest, FramesComeNoFasterThanTheLinkOrTheFrameRate) {
    auto camera = Add("U2SIM0001");
    WN_HANDLE handle = Open(camera);
    ASSERT_EQ(WriteU32(handle, Reg::ACQUISITION_START, 1), WN_SUCCESS);
    const uint64_t payload = camera->Camera().PayloadSize();
    std::vector<uint8_t> image(payload);
    WNFrameRecord record{};
    record.image = reinterpret_cast<uintptr_t>(image.data());
    record.bufferSize = payload;
    // Takes the given number of frames one after the other and returns the seconds they took.
    const auto take = [&](int frames) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) EXPECT_EQ(lib.GetImage(handle, &record, 2000), WN_SUCCESS);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const int frames = 40;
    EXPECT_GE(take(frames), frames * payload / USB2_LINK_BYTES_PER_SECOND);
    // A small frame still takes a microframe of its own: at most 8,000 transfers a second.
    ASSERT_EQ(WriteU32(handle, Reg::ACQUISITION_STOP, 1), WN_SUCCESS);
    ASSERT_EQ(WriteU32(handle, Reg::WIDTH, 64), WN_SUCCESS);
    ASSERT_EQ(WriteU32(handle, Reg::HEIGHT, 64), WN_SUCCESS);
    ASSERT_EQ(WriteU32(handle, Reg::ACQUISITION_START, 1), WN_SUCCESS);
    const int small = 400;
    // By the limit of 8,000 transfers a second, 400 small frames need at least 400 / 8000 = 0.05
    // s.
    EXPECT_GE(take(small), small / USB2_LINK_TRANSFERS_PER_SECOND);

    const double rate = 50;
    // The frame rate is an 8-byte double, so it cannot go through WriteU32.
    ASSERT_EQ(lib.SetParam(handle, CSimCamera::FEATURE_BASE + Reg::ACQUISITION_FRAME_RATE, &rate, 8), WN_SUCCESS);
    ASSERT_EQ(WriteU32(handle, Reg::ACQUISITION_FRAME_RATE_ENABLE, 1), WN_SUCCESS);
    // A frame taken late makes the next one due at once (the camera builds up no burst), so ten
    // frames span at least eight periods.
    take(1);
    // At 50 frames a second, eight periods are 8 / 50 = 0.16 s.
    EXPECT_GE(take(10), 8 / rate);
}

// The producer's port reads and writes registers on other threads while its acquisition thread
// waits for a frame on the same handle; a close ends that wait.
TEST_F(RkUSBBaseTest, RegisterAccessWhileAnotherThreadWaitsForAFrame) {
    auto camera = Add("U2SIM0001");
    WN_HANDLE handle = Open(camera);
    camera->WithholdFrames(true);
    // Atomic because the waiter thread writes it. It starts at -1, which differs from the status
    // expected at the end.
    std::atomic<int32_t> waited{-1};
    std::thread waiter([&] {
        std::vector<uint8_t> image(4096);
        WNFrameRecord record{};
        record.image = reinterpret_cast<uintptr_t>(image.data());
        record.bufferSize = image.size();
        // A minute is far longer than the test needs, so the wait ends through the close and not
        // through its time-out.
        waited = lib.GetImage(handle, &record, 60000);
    });
    // Ten widths from 64 to 640, each read back. If register calls had to queue behind the waiting
    // GetImage, this loop would stall until that call returned.
    for (uint32_t width = 64; width <= 640; width += 64) {
        ASSERT_EQ(WriteU32(handle, Reg::WIDTH, width), WN_SUCCESS);
        EXPECT_EQ(ReadU32(handle, Reg::WIDTH), width);
    }
    // The result is the same wherever the waiter stands: its first lookup, or the next one in its
    // polling loop, finds the handle gone.
    EXPECT_EQ(lib.Close(handle), WN_SUCCESS);
    opened.clear();
    // Joined before the result is read, so GetImage has surely returned by then.
    waiter.join();
    EXPECT_EQ(waited.load(), WN_ERR_INVALID_HANDLE);
}

TEST_F(RkUSBBaseTest, StatusDescriptions) {
    uint32_t size = 0;
    ASSERT_EQ(lib.Describe(WN_ERR_TIMEOUT, nullptr, 0, &size), WN_SUCCESS);
    // sizeof counts the terminator, as the library does: 8 for seven letters.
    EXPECT_EQ(size, sizeof("Timeout"));
    std::vector<char> text(size);
    // One byte short is refused whole. The refusal leaves size at 8, which the next call relies
    // on.
    EXPECT_EQ(lib.Describe(WN_ERR_TIMEOUT, text.data(), size - 1, &size), WN_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(lib.Describe(WN_ERR_TIMEOUT, text.data(), size, &size), WN_SUCCESS);
    EXPECT_STREQ(text.data(), "Timeout");
    char unknown[64];
    // A status that is not in the table still succeeds and is described by its number.
    ASSERT_EQ(lib.Describe(0x4711, unknown, sizeof(unknown), &size), WN_SUCCESS);
    EXPECT_STREQ(unknown, "Unknown status 0x4711");
}

}  // namespace
