// Features, acquisition, callbacks, persistent IP, port access and settings files through the
// real library on simulated USB3 Vision cameras and the fake GigE producer.
#include "CApiFixture.h"
#include "NetNamespace.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Pixel format that SetUp selects and the frame checks compare with. The features use 64-bit
// values while frames report an int32_t; this value fits in 31 bits, so the casts in the tests
// leave it unchanged.
const int64_t kMono8 = 0x01080001;
// Register that TLParamsLocked reads through the raw port, so the answer comes from a register
// access and not from a feature call.
const uint64_t kTLParamsLockedAddress = 0x00100204;
// Register whose write the tests make fail with FailAccess, so that a start command fails at the
// camera itself.
const uint64_t kAcquisitionStartAddress = 0x0010024C;

// Gives each test camera Serial(1), opened exclusively and set to 64 x 64 Mono8, which makes a
// plain frame 64 * 64 = 4096 bytes; many expected sizes rest on this. There is no TearDown here,
// and m_device keeps its old value after a test closes it, which some tests use to show that a
// closed handle is refused.
class CApiDeviceTest : public CApiFixture
{
protected:
    // The library must be initialised and the cameras listed before Open can find one by serial
    // number. A failed ASSERT here keeps the test body from running, so the tests may rely on an
    // open device and the small image format.
    void SetUp() override
    {
        CApiFixture::SetUp();
        InitAndList();
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device, ZV_ACCESS_EXCLUSIVE));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 64));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Height, 64));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_PixelFormat, kMono8));
    }

    // Finds the simulated camera behind m_device by its serial number, so that a test can plant
    // faults in it or read its identity while the library uses it. Callers use the result without
    // a null check, so they count on camera Serial(1) being among the simulated ones.
    std::shared_ptr<ZvSim::CU3VSimDevice> Camera() const
    {
        for (const auto& camera : ZvSim::U3VCameras()) {
            if (camera->Camera().Identity().SerialNumber == Serial(1))
                return camera;
        }
        return nullptr;
    }

    // Reads four bytes at the lock register and keeps the lowest bit: 1 while acquisition runs, 0
    // after a stop. The read is checked with EXPECT because ASSERT needs a function that returns
    // void.
    uint32_t TLParamsLocked() const
    {
        uint32_t value = 0;
        size_t size = sizeof value;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVReadRemoteDevicePort(m_device, kTLParamsLockedAddress, &value, &size));
        return value & 1;
    }

    // Start and Stop hand the status back unchecked, because several tests expect the command to
    // be refused or to fail at the camera.
    ZV_STATUS Start() { return ZVSendCommand(m_device, ZV_FEATURE_AcquisitionStart); }
    ZV_STATUS Stop() { return ZVSendCommand(m_device, ZV_FEATURE_AcquisitionStop); }

    // The image buffer holds PayloadSize bytes, which include chunk data in chunk mode.
    ZV_STATUS Poll(uint32_t timeoutMs = 2000)
    {
        int64_t payloadSize = 0;
        // Asked anew at each poll, because width, height, pixel format and chunk mode change the
        // payload size between polls.
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_PayloadSize, &payloadSize));
        // Replaces the bytes of the frame before, so a test must look at m_image before it polls
        // again.
        m_image.assign(static_cast<size_t>(payloadSize), 0);
        // Clearing the structure first keeps values of an earlier frame from passing a check on
        // this one. The buffer pointer is set afterwards, since ZVGetImage refuses a frame whose
        // pointer is null.
        m_frame = ZV_FRAME_DATA{};
        m_frame.pImageBuffer = m_image.data();
        return ZVGetImage(m_device, &m_frame, timeoutMs);
    }

    ZV_DEV_HANDLE m_device = nullptr;
    std::vector<uint8_t> m_image;
    ZV_FRAME_DATA m_frame{};
};

// What a capture callback saw, and what it got when it tried to stop from inside.
struct CAPTURE {
    // Guards the frames and the two refusal results while the callback still runs. The tests read
    // these members directly once a stop has returned.
    std::mutex lock;
    // Copies of the callback parameters. The pixels are not copied: pImageBuffer in a stored entry
    // is just the pointer the callback was given, and the tests check no more than that it is not
    // null.
    std::vector<ZV_FRAME_CALLBACK_PARAM> frames;
    // Must be set before the start, because OnCapture uses it at the first frame. Tests that don't
    // look at the refused calls leave it null, and OnCapture then makes both calls with a null
    // handle.
    ZV_DEV_HANDLE device = nullptr;
    // Starts as success, so a callback that did not run, or a stop that was allowed, fails the
    // check for ZV_STATUS_INVALID_CALL. The same holds for closeInside.
    ZV_STATUS stopInside = ZV_STATUS_SUCCESS;
    ZV_STATUS closeInside = ZV_STATUS_SUCCESS;

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return frames.size();
    }

    // Looks up to 500 times with 10 ms between, so it gives up after about five seconds and
    // returns false. Count takes the lock just for the look, which leaves the callback free to add
    // frames during the sleep.
    bool WaitFor(size_t count)
    {
        for (int i = 0; i < 500 && Count() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Count() >= count;
    }
};

// pUserData must point to a CAPTURE. Tests that register this function with a null pointer start
// no acquisition afterwards, so it is not reached with one.
void OnCapture(ZV_FRAME_CALLBACK_PARAM* frame)
{
    auto* capture = static_cast<CAPTURE*>(frame->pUserData);
    std::lock_guard<std::mutex> guard(capture->lock);
    // An empty list marks the first frame, so the stop and the close are tried once per CAPTURE.
    // Both happen before the frame is stored and under the lock: whoever counts one frame also
    // finds the two results written.
    if (capture->frames.empty()) {
        capture->stopInside = ZVSendCommand(capture->device, ZV_FEATURE_AcquisitionStop);
        capture->closeInside = ZVCloseDevice(capture->device);
    }
    capture->frames.push_back(*frame);
}

// Starts a triggered camera and as many polling waits far longer than a test, once all wait.
std::vector<std::future<ZV_STATUS>> StartWaitingForTriggers(ZV_DEV_HANDLE device, int count)
{
    std::vector<std::future<ZV_STATUS>> waits;
    int64_t payloadSize = 0;
    // With the trigger on, the camera sends no frame by itself, so the waits below cannot end with
    // an image.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_TriggerMode, 1));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_PayloadSize, &payloadSize));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
    // Shared ownership, because the tasks hold the counter and go on running after this function
    // has returned.
    auto waiting = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < count; ++i) {
        waits.push_back(std::async(std::launch::async, [device, payloadSize, waiting] {
            // Each wait gets a buffer of its own, so frames of different waits could not overwrite
            // each other.
            std::vector<uint8_t> image(static_cast<size_t>(payloadSize));
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = image.data();
            // Counted just before the call, so the total says that all tasks are about to wait,
            // not that they already do; the pause of 100 ms after the loop gives them time to get
            // inside ZVGetImage.
            ++*waiting;
            // Ten minutes, so an end within a test's ten seconds cannot be the timeout.
            return ZVGetImage(device, &frame, 600000);
        }));
    }
    while (*waiting < count)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A future made by std::async blocks in its destructor until its task is done, so the caller
    // has to end the waits by a stop, an unplug or a close.
    return waits;
}

// ------------------------------------------------------------------ features

TEST_F(CApiDeviceTest, EveryFeatureTypeReadsAndWrites)
{
    ZV_INT_RANGE intRange{};
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetIntRange(m_device, ZV_FEATURE_Width, &intRange));
    EXPECT_GT(intRange.max, intRange.min);
    EXPECT_GT(intRange.inc, 0);
    int64_t width = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_Width, &width));
    EXPECT_EQ(64, width);
    // One whole step beyond the maximum, so the value breaks the upper limit whatever range this
    // model has.
    EXPECT_EQ(ZV_STATUS_OUT_OF_RANGE, ZVSetInt(m_device, ZV_FEATURE_Width, intRange.max + intRange.inc));

    ZV_FLOAT_RANGE floatRange;
    // The fill makes missing writes visible. The unit "us" takes three bytes with its terminator,
    // so byte 7 is zero only if the library cleared the rest of the text as well; in a zeroed
    // structure that check would prove nothing.
    std::memset(&floatRange, 0x55, sizeof floatRange);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetFloatRange(m_device, ZV_FEATURE_ExposureTime, &floatRange));
    EXPECT_STREQ("us", floatRange.szUnit);
    EXPECT_EQ(0, floatRange.szUnit[7]);
    // The minimum just read is valid on a model with any exposure range. The value read back may
    // differ from it by up to 1.0.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetFloat(m_device, ZV_FEATURE_ExposureTime, floatRange.min));
    double exposure = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetFloat(m_device, ZV_FEATURE_ExposureTime, &exposure));
    EXPECT_NEAR(floatRange.min, exposure, 1.0);

    int64_t format = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetEnum(m_device, ZV_FEATURE_PixelFormat, &format));
    EXPECT_EQ(kMono8, format);

    // Starts as true so that the false expected below has to come from the read.
    bool chunk = true;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetBool(m_device, ZV_FEATURE_ChunkModeActive, false));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetBool(m_device, ZV_FEATURE_ChunkModeActive, &chunk));
    EXPECT_FALSE(chunk);

    size_t maxLength = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetStringMaxLength(m_device, ZV_FEATURE_DeviceUserID, &maxLength));
    EXPECT_EQ(65u, maxLength);

    // 16384 bytes are 4096 groups of four, and the first byte of each gets the group's number cut
    // to eight bits: byte 20 gets 5, and byte 1024, group 256, starts again at 0. The pattern
    // shows bytes that are moved or missing when the whole table is compared.
    std::vector<uint8_t> table(16384);
    for (size_t i = 0; i < table.size(); i += 4)
        table[i] = static_cast<uint8_t>(i / 4);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetBuffer(m_device, ZV_FEATURE_LUTValueAll, table.data(), table.size()));
    std::vector<uint8_t> back(table.size());
    // Goes in as the room in the buffer and comes back as the bytes needed, so it must be set
    // before the read.
    size_t size = back.size();
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetBuffer(m_device, ZV_FEATURE_LUTValueAll, back.data(), &size));
    EXPECT_EQ(table, back);

    // The command type comes last, since loading a user set can replace the settings written
    // above.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(m_device, ZV_FEATURE_UserSetLoad));
}

// In the first three queries the expected answers alternate, so a call that leaves result
// untouched is noticed: it starts false, must become true for Width, false for writing the model
// name and true for reading it.
TEST_F(CApiDeviceTest, AccessQueriesAndMissingFeatures)
{
    bool result = false;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsImplemented(m_device, ZV_FEATURE_Width, &result));
    EXPECT_TRUE(result);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsWritable(m_device, ZV_FEATURE_DeviceModelName, &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsReadable(m_device, ZV_FEATURE_DeviceModelName, &result));
    EXPECT_TRUE(result);

    // The camera has no GevLinkSpeed: absent is false for one query and an error for the others.
    result = true;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsImplemented(m_device, ZV_FEATURE_GevLinkSpeed, &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVIsReadable(m_device, ZV_FEATURE_GevLinkSpeed, &result));
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVIsWritable(m_device, ZV_FEATURE_GevLinkSpeed, &result));
    int64_t value = 0;
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVGetInt(m_device, ZV_FEATURE_GevLinkSpeed, &value));

    // BlackLevel is available while BlackLevelAuto is off, which this model does not implement:
    // the condition that cannot be read makes it not implemented too, and no call fails for it.
    result = true;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsImplemented(m_device, ZV_FEATURE_BlackLevel, &result)) << LastErrorText();
    EXPECT_FALSE(result);
    // Unlike GevLinkSpeed, BlackLevel gets a successful answer here, namely false. Reading or
    // writing its value is still refused as not implemented, so a caller can ask for access
    // without handling an error but cannot skip the status of the value calls.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsReadable(m_device, ZV_FEATURE_BlackLevel, &result)) << LastErrorText();
    EXPECT_FALSE(result);
    double level = 0;
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVGetFloat(m_device, ZV_FEATURE_BlackLevel, &level));
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVSetFloat(m_device, ZV_FEATURE_BlackLevel, 1));

    // Local device and stream levels reach their own node maps.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsImplemented(m_device, ZV_FEATURE_StreamAnnouncedBufferCount, &result));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVIsImplemented(m_device, ZV_FEATURE_DeviceCommandTimeout, &result));
}

// Each row: the size query, one byte short (refused, size unchanged), exactly enough (filled).
TEST_F(CApiDeviceTest, SizeQueriesOfTextsBuffersAndEnumerations)
{
    // The enumeration row needs 104 bytes for each entry: three entries would take 312. More than
    // one entry is required so that a size for a single description cannot pass.
    uint32_t entries = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetEnumEntryNums(m_device, ZV_FEATURE_PixelFormat, &entries));
    ASSERT_GT(entries, 1u);
    size_t userIDLength = 0;
    // Fixes the text for the string row: five characters and the terminator make the 6 bytes
    // expected below. The length query counts the terminator too.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetString(m_device, ZV_FEATURE_DeviceUserID, "line7"));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetStringLength(m_device, ZV_FEATURE_DeviceUserID, &userIDLength));
    EXPECT_EQ(6u, userIDLength);

    // Brings four calls with different pointer types to one signature, so that the loop can put
    // them all through the same steps.
    struct ROW {
        const char* what;
        // Bytes for the whole answer, with the terminator for texts: the feature name
        // "PixelFormat" has 11 characters and needs 12.
        size_t needed;
        std::function<ZV_STATUS(void*, size_t*)> call;
        // Part of the last error text expected after the call with too little room. Each call
        // names what it was getting.
        const char* shortText;
    };
    const std::vector<ROW> rows = {
        {"string", 6,
         [&](void* data, size_t* size) {
             return ZVGetString(m_device, ZV_FEATURE_DeviceUserID, static_cast<char*>(data), size);
         },
         "Need more buffer to get string"},
        {"buffer", 16384,
         [&](void* data, size_t* size) {
             return ZVGetBuffer(m_device, ZV_FEATURE_LUTValueAll, static_cast<uint8_t*>(data), size);
         },
         "Need more buffer to get buffer"},
        {"enumeration", 104 * entries,
         [&](void* data, size_t* size) {
             return ZVGetEnumDescription(m_device, ZV_FEATURE_PixelFormat, static_cast<ZV_ENUM_DESCRIPTION*>(data),
                                         size);
         },
         "Need more buffer to get enum description"},
        {"feature name", sizeof "PixelFormat",
         [&](void* data, size_t* size) {
             return ZVGetFeatureName(m_device, ZV_FEATURE_PixelFormat, static_cast<char*>(data), size);
         },
         "Need more buffer to get feature name"},
    };
    for (const ROW& row : rows) {
        size_t size = 0;
        // A null buffer asks for the size alone; the room passed in is 0 and must not count as too
        // small.
        EXPECT_EQ(ZV_STATUS_SUCCESS, row.call(nullptr, &size)) << row.what;
        EXPECT_EQ(row.needed, size) << row.what;
        // Eight spare bytes and the fill value show both kinds of wrong write: data[0] changes if
        // a refused call copies something, and data[needed] changes if a successful call writes
        // too far.
        std::vector<uint8_t> data(row.needed + 8, 0xAA);
        // One byte too few. The refused call leaves this number as it was, so a caller learns the
        // needed size from a query with a null buffer, not from the refusal.
        size = row.needed - 1;
        EXPECT_EQ(ZV_STATUS_NEED_MORE_BUFFER, row.call(data.data(), &size)) << row.what;
        EXPECT_EQ(row.needed - 1, size) << row.what;
        EXPECT_NE(std::string::npos, LastErrorText().find(row.shortText)) << row.what;
        EXPECT_EQ(0xAA, data[0]) << row.what;
        // The room is larger than needed, and the returned size must shrink to what was written:
        // for the string row 14 goes in, 6 comes back, and byte 6 keeps its fill value.
        size = row.needed + 8;
        EXPECT_EQ(ZV_STATUS_SUCCESS, row.call(data.data(), &size)) << row.what;
        EXPECT_EQ(row.needed, size) << row.what;
        EXPECT_EQ(0xAA, data[row.needed]) << row.what << ": nothing written past the needed size";
    }

    // Now exactly enough room: the six bytes hold "line7" with its terminator. The loop above left
    // spare room in its successful calls.
    char text[6];
    size_t size = sizeof text;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetString(m_device, ZV_FEATURE_DeviceUserID, text, &size));
    EXPECT_STREQ("line7", text);
    std::vector<ZV_ENUM_DESCRIPTION> descriptions(entries);
    size = 104 * entries;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetEnumDescription(m_device, ZV_FEATURE_PixelFormat, descriptions.data(), &size));
    EXPECT_EQ(kMono8, descriptions[0].value);
    EXPECT_STREQ("Mono8", descriptions[0].szSymbolic);
}

// AcquisitionStart is a command without a value to read, yet its name is given, while an ID
// outside the table is refused. After the close, the same query that worked for Width fails on the
// handle, although the name needs nothing from the camera.
TEST_F(CApiDeviceTest, FeatureNameChecksTheHandleAndTheTableOnly)
{
    size_t size = 0;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetFeatureName(m_device, ZV_FEATURE_AcquisitionStart, nullptr, &size));
    EXPECT_EQ(sizeof "AcquisitionStart", size);
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetFeatureName(m_device, 0x1FFFFFFF, nullptr, &size));
    EXPECT_NE(std::string::npos, LastErrorText().find("Invalid feature ID"));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetFeatureName(m_device, ZV_FEATURE_Width, nullptr, nullptr));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVGetFeatureName(m_device, ZV_FEATURE_Width, nullptr, &size));
}

TEST_F(CApiDeviceTest, UserIDChangeIsSeenInTheBaseInfoAndByOpenWithoutANewEnumeration)
{
    // The process ID in the name keeps test programs that run side by side from renaming their
    // cameras alike.
    const std::string name = "renamed" + std::to_string(getpid());
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetString(m_device, ZV_FEATURE_DeviceUserID, name.c_str()));
    size_t size = 0;
    // The first call gives the size of the list in bytes, and dividing it by the size of one entry
    // gives the number of devices to make room for.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(nullptr, &size));
    std::vector<ZV_DEVICE_BASE_INFO> infos(size / sizeof(ZV_DEVICE_BASE_INFO));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(infos.data(), &size));
    // Counted rather than just found, so a second entry under the same name would be noticed too.
    int named = 0;
    for (const ZV_DEVICE_BASE_INFO& info : infos) {
        if (name == info.szUserID) {
            ++named;
            EXPECT_EQ(Serial(1), info.szSN);
        }
    }
    EXPECT_EQ(1, named);
    // The fixture holds the camera exclusively, so it is closed before being opened by the new
    // name. No list update comes between, so the open has to find the name written through the
    // handle.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    EXPECT_EQ(ZV_STATUS_SUCCESS, Open(name.c_str(), ZV_OPEN_USERID, &m_device));
}

// What a new enumeration lists as the user name, as the header gives it per class: a USB3 Vision
// camera's longest (63 characters) whole, so that it opens by name; a USB2 camera's none.
TEST_F(CApiFixture, UserNamesListedByClass)
{
    // Created before the library lists the devices, so that the first enumeration already finds
    // it.
    const USB2_CAMERA usb2("U2N");
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    uint32_t count = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
    // One row per camera class. listed says whether the name may appear in the list, and the check
    // that opens by name follows it.
    const struct {
        const char* row;
        std::string serial;
        size_t length;
        bool listed;
    } rows[] = {{"USB3 Vision", Serial(1), 63, true}, {"USB2", usb2.serial, 20, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::string name = "N" + std::to_string(getpid());
        // Pads the name with x up to the row's length: N1234 gets 58 more characters for the 63 of
        // USB3 Vision and 15 for the 20 of USB2. The process ID at the front stays readable.
        name.resize(row.length, 'x');
        ZV_DEV_HANDLE device = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.serial.c_str(), ZV_OPEN_SN, &device));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetString(device, ZV_FEATURE_DeviceUserID, name.c_str()));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
        // The list is built again after the rename, so the name checked below comes from the
        // enumeration and not from the feature write.
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
        const std::vector<ZV_DEVICE_BASE_INFO> infos = ListedDevices();
        const auto listed = std::find_if(infos.begin(), infos.end(),
                                         [&row](const ZV_DEVICE_BASE_INFO& info) { return row.serial == info.szSN; });
        // Must hold before the entry is used: end() cannot be dereferenced.
        ASSERT_NE(infos.end(), listed);
        EXPECT_EQ(row.listed ? name : std::string(), listed->szUserID);
        EXPECT_EQ(row.listed ? ZV_STATUS_SUCCESS : ZV_STATUS_NOT_FOUND_DEVICE,
                  Open(name.c_str(), ZV_OPEN_USERID, &device));
        // In the USB2 row the open by name failed, so there is no new session to close.
        if (row.listed) {
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
        }
    }
}

TEST_F(CApiDeviceTest, FeatureCallbackFiresOnChangeUntilRemoved)
{
    struct SEEN {
        // Atomic because nothing here fixes the thread on which the library calls the function.
        std::atomic<int> calls{0};
        std::atomic<uint32_t> id{0};
    } seen;
    // The library takes a plain function pointer, so the lambda captures nothing and gets its
    // state through the user pointer.
    auto onFeature = [](ZV_FEATURE_ID id, void* user) {
        auto* s = static_cast<SEEN*>(user);
        s->id = id;
        ++s->calls;
    };
    ZV_FEATURE_CALLBACK_HANDLE width = nullptr;
    ZV_FEATURE_CALLBACK_HANDLE again = nullptr;
    ZV_FEATURE_CALLBACK_HANDLE height = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterFeatureCallback(m_device, &seen, onFeature, ZV_FEATURE_Width, &width));
    // A second registration of the same function, user pointer and feature gets a handle of its
    // own, and both must be removed. Device offline callbacks differ here: there a repeated
    // registration returns the first handle.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterFeatureCallback(m_device, &seen, onFeature, ZV_FEATURE_Width, &again));
    EXPECT_NE(width, again);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterFeatureCallback(m_device, &seen, onFeature, ZV_FEATURE_Height, &height));
    ZV_FEATURE_CALLBACK_HANDLE command = nullptr;
    EXPECT_EQ(ZV_STATUS_SUCCESS,
              ZVRegisterFeatureCallback(m_device, &seen, onFeature, ZV_FEATURE_UserSetLoad, &command));
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED,
              ZVRegisterFeatureCallback(m_device, &seen, onFeature, ZV_FEATURE_GevLinkSpeed, &command));

    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 128));
    // At least one call, not an exact number: two registrations watch the width, and a change may
    // notify more than once.
    EXPECT_LE(1, seen.calls.load());
    EXPECT_EQ(uint32_t(ZV_FEATURE_Width), seen.id.load());

    // A real handle under the wrong feature is a parameter error, while a pointer that was no
    // registration is a handle error. The removal tried twice below shows that a handle already
    // used up counts as the second kind.
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVUnregisterFeatureCallback(m_device, ZV_FEATURE_Width, height));
    EXPECT_NE(std::string::npos, LastErrorText().find("Invalid Feature ID"));
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVUnregisterFeatureCallback(m_device, ZV_FEATURE_Width, &seen));
    EXPECT_NE(std::string::npos, LastErrorText().find("Invalid feature callback handle"));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterFeatureCallback(m_device, ZV_FEATURE_Width, width));
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVUnregisterFeatureCallback(m_device, ZV_FEATURE_Width, width));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterFeatureCallback(m_device, ZV_FEATURE_Width, again));

    // Cleared so that the ID from the first change cannot be mistaken for a new call. The ID is
    // checked and not the number of calls, because the height registration is still in place and
    // could raise that number.
    seen.id = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 64));
    EXPECT_NE(uint32_t(ZV_FEATURE_Width), seen.id.load());
}

// A camera-event handler that is still running: other threads' feature reads return meanwhile,
// and a close waits for that handler only, delivering none of the events queued behind it. One
// event reaches the handler once for each of its nodes that changed: the second event shows how
// often, and the third, blocked until the close has begun, must be reached no more often.
TEST_F(CApiDeviceTest, SlowEventHandlerStallsNoReadAndACloseWaitsOnlyForIt)
{
    const int64_t kExposureEnd = 36865;
    // State shared by the test and the handler. The test waits on entered to learn that the
    // handler is blocked and sets release to let it go on, so neither side has to guess the
    // timing.
    struct HANDLER {
        ZV_DEV_HANDLE device = nullptr;
        std::mutex lock;
        std::vector<int64_t> seen;  // the frame ID of each event, in order
        std::vector<int> calls;     // calls of each event
        // Set once, at the third event. After that no new event is entered in seen, and entered is
        // not set again, which would throw.
        bool blocked = false;
        std::thread::id eventThread;
        std::promise<void> entered;
        std::shared_future<void> release;
    } handler;
    handler.device = m_device;
    std::promise<void> release;
    handler.release = release.get_future().share();
    auto onEvent = [](ZV_FEATURE_ID, void* user) {
        auto* h = static_cast<HANDLER*>(user);
        int64_t frameID = -1;
        // The frame ID is read before the handler's own lock is taken, so that lock is not held
        // during a call into the library.
        const bool read = ZVGetInt(h->device, ZV_FEATURE_EventExposureEndFrameID, &frameID) == ZV_STATUS_SUCCESS;
        std::unique_lock<std::mutex> guard(h->lock);
        // The close's own writes to the camera may reach the handler on the closing thread.
        if (h->seen.empty())
            h->eventThread = std::this_thread::get_id();
        // Calls on another thread than the first one are not counted, since they would spoil the
        // comparison of calls per event.
        if (std::this_thread::get_id() != h->eventThread)
            return;
        // A changed frame ID starts a new event; a repeated one is the next node of the same
        // event. Once the handler has blocked, later calls all count for the third event. With two
        // nodes, calls would end as 2, 2, 2, and an event delivered from the queue would turn the
        // last number into 3 or more.
        if (!h->blocked && read && (h->seen.empty() || h->seen.back() != frameID)) {
            h->seen.push_back(frameID);
            h->calls.push_back(0);
        }
        ++h->calls.back();
        if (!h->blocked && h->seen.size() == 3) {
            h->blocked = true;
            // The lock is given up before the long wait, so a call of the handler on another
            // thread can take it and return.
            guard.unlock();
            h->entered.set_value();
            h->release.wait();
        }
    };
    // The selector comes first, because the notification setting applies to the event that is
    // selected at that moment.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_EventSelector, kExposureEnd));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_EventNotification, 1));
    ZV_FEATURE_CALLBACK_HANDLE registration = nullptr;
    // Registered before the start, so that events from the first frame on are counted.
    ASSERT_EQ(ZV_STATUS_SUCCESS,
              ZVRegisterFeatureCallback(m_device, &handler, onEvent, ZV_FEATURE_EventExposureEnd, &registration));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    // From here on the handler stands still inside the third event. The time limit turns an event
    // that does not come into a failure instead of a hang.
    ASSERT_EQ(std::future_status::ready, handler.entered.get_future().wait_for(std::chrono::seconds(10)));

    // Runs in a thread of its own, so a read that waits for the handler shows as a missed deadline
    // and does not block the test.
    std::future<ZV_STATUS> read = std::async(std::launch::async, [this] {
        int64_t width = 0;
        return ZVGetInt(m_device, ZV_FEATURE_Width, &width);
    });
    // Stored now and judged only after the release: a failed ASSERT at this point would leave the
    // test with the handler still blocked, and the futures would wait for it.
    const std::future_status readDone = read.wait_for(std::chrono::seconds(10));
    // More events queue behind the running handler while the close begins.
    std::future<ZV_STATUS> close = std::async(std::launch::async, [this] { return ZVCloseDevice(m_device); });
    // Time for the close to begin and for more events to arrive behind the blocked handler;
    // without it there would be nothing in the queue that could be wrongly delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
    EXPECT_EQ(std::future_status::ready, readDone) << "a read waited for the running handler";
    EXPECT_EQ(ZV_STATUS_SUCCESS, read.get());
    ASSERT_EQ(std::future_status::ready, close.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(ZV_STATUS_SUCCESS, close.get());
    // Read without the lock, because the close has returned and the handler no longer runs.
    ASSERT_EQ(3u, handler.calls.size());
    EXPECT_EQ(handler.calls[1], handler.calls[2]) << "events queued behind the handler were delivered";
}

TEST_F(CApiDeviceTest, EventQueueCountAndFlush)
{
    // Starts at 99 so that the expected 0 must have been written by the call. The flush afterwards
    // works on a queue that is already empty.
    uint32_t count = 99;
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetEventNumInQueue(m_device, nullptr));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetEventNumInQueue(m_device, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVFlushEvent(m_device));
}

// Device loss reaches every registered function once per registration; the offline thread may
// not change the registrations. The fake GigE producer raises the loss event on request.
TEST_F(CApiFixture, DeviceLossCallsEachOfflineRegistrationOnce)
{
    InitAndList();
    ZV_DEV_HANDLE device = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &device));
    // State for one registration. registerInside starts at 1, which differs from the expected
    // status, so a callback that did not run cannot pass.
    struct LOSS {
        ZV_DEV_HANDLE device = nullptr;
        std::atomic<int> calls{0};
        std::atomic<ZV_STATUS> registerInside{1};
    };
    LOSS first;
    LOSS second;
    first.device = second.device = device;
    auto onOffline = [](void* user) {
        auto* loss = static_cast<LOSS*>(user);
        ZV_EVENT_CALLBACK_HANDLE ignored = nullptr;
        // A registration from inside the offline callback must be refused. The call counter goes
        // up after this result is stored, so when the test sees a call, the result is there too.
        loss->registerInside = ZVRegisterDeviceOfflineCallback(loss->device, user, [](void*) {}, &ignored);
        ++loss->calls;
    };
    ZV_EVENT_CALLBACK_HANDLE a = nullptr;
    ZV_EVENT_CALLBACK_HANDLE same = nullptr;
    ZV_EVENT_CALLBACK_HANDLE b = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(device, &first, onOffline, &a));
    // Same function and same user pointer give the handle already known, and the count of one call
    // below shows that no second registration was added. Another user pointer with the same
    // function is a registration of its own.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(device, &first, onOffline, &same));
    EXPECT_EQ(a, same);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(device, &second, onOffline, &b));
    EXPECT_NE(a, b);

    ASSERT_LT(0u, m_fake.FireEvent(1000, 0, nullptr, 0));
    // The callbacks come on another thread, so the test looks for up to about five seconds until
    // both have run.
    for (int i = 0; i < 500 && (first.calls == 0 || second.calls == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, first.calls.load());
    EXPECT_EQ(1, second.calls.load());
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, first.registerInside.load());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
}

// ------------------------------------------------------------------ acquisition

TEST_F(CApiDeviceTest, PollingDeliversFramesAndLocksTheParametersUntilStop)
{
    // Follows one polling session from before the start to after the stop, with the lock register
    // read at each change of state.
    EXPECT_EQ(0u, TLParamsLocked());
    EXPECT_NE(ZV_STATUS_SUCCESS, Poll(0)) << "no stream started, no image";
    EXPECT_EQ(ZV_STATUS_SUCCESS, Stop()) << "a stop before any start";

    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    EXPECT_EQ(1u, TLParamsLocked());
    ASSERT_EQ(ZV_STATUS_SUCCESS, Poll());
    EXPECT_EQ(0, m_frame.status);
    EXPECT_EQ(64, m_frame.width);
    EXPECT_EQ(64, m_frame.height);
    EXPECT_EQ(int32_t(kMono8), m_frame.pixelFormat);
    // 64 * 64 pixels of one byte are 4096. The pointer in the frame must still be the caller's own
    // buffer: the library fills it and puts no other in its place.
    EXPECT_EQ(64 * 64, m_frame.imageSize);
    EXPECT_EQ(m_image.data(), m_frame.pImageBuffer);

    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVFlushQueue(m_device));
    EXPECT_EQ(ZV_STATUS_SUCCESS, Start()) << "a second start leaves the stream running";
    EXPECT_EQ(ZV_STATUS_SUCCESS, Poll());
    // Capture callbacks can be changed only while nothing is acquired. Settings files are refused
    // in the same state, and the export must do so before it creates the file.
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVRegisterCaptureCallback(m_device, nullptr, OnCapture));
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVUnregisterCaptureCallback(m_device));
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVExportConfigFile(m_device, (m_folder / "x.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "x.txt"));
    // The file does not exist, yet the answer is the refused call and not "Can't open config
    // file": the running acquisition is checked before the file is opened.
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVImportConfigFile(m_device, (m_folder / "x.txt").c_str(), true));

    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    EXPECT_EQ(0u, TLParamsLocked());
    // Allowed again after the stop. This serves as proof that the stream has ended, here and in
    // the tests of failed starts.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, nullptr, OnCapture));
}

TEST_F(CApiDeviceTest, GetImageRefusals)
{
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetImage(m_device, nullptr, 0));
    // The structure is zeroed, so its image pointer is null. That is refused as a parameter error
    // even though no acquisition runs.
    ZV_FRAME_DATA frame{};
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetImage(m_device, &frame, 0));
    EXPECT_NE(std::string::npos, LastErrorText().find("NULL Pointer"));

    // Without a trigger no frame can arrive, so a poll with no waiting time has to report a
    // timeout and cannot be lucky.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_TriggerMode, 1));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    EXPECT_EQ(ZV_STATUS_TIMEOUT, Poll(0));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());

    // Registering a callback chooses callback mode at once: polling is refused from now on,
    // started or not, until the callback is removed.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, nullptr, OnCapture));
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, Poll(0)) << "refused before any start";
    EXPECT_NE(std::string::npos, LastErrorText().find("Can't call GetImage after register capture callback"));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterCaptureCallback(m_device));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVRegisterCaptureCallback(m_device, nullptr, nullptr));
}

TEST_F(CApiDeviceTest, CaptureCallbackReceivesFramesAndCannotStopOrCloseFromInside)
{
    CAPTURE first;
    CAPTURE second;
    // Both handles are set before the start, because the first frame may reach the callback before
    // Start returns.
    first.device = second.device = m_device;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &first, OnCapture));
    // Replaces the registration of first without an unregister in between; first must then stay
    // without a frame.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &second, OnCapture));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    EXPECT_EQ(1u, TLParamsLocked());
    // The stop and the close are tried inside the first frame, so four more frames show that
    // neither had an effect.
    ASSERT_TRUE(second.WaitFor(5)) << "acquisition goes on after the refused stop";
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, Poll(0));
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVRegisterCaptureCallback(m_device, &first, OnCapture));
    // The text belongs to the last failed call, so it is read before the next call that fails. It
    // holds the status and the message, each in braces.
    EXPECT_EQ("{-7}{Can't register capture callback after start capture}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, ZVUnregisterCaptureCallback(m_device));
    EXPECT_EQ("{-7}{Can't unregister capture callback after start capture}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_SUCCESS, Start()) << "a second start leaves the callback mode running";
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    EXPECT_EQ(0u, TLParamsLocked());

    EXPECT_EQ(0u, first.Count()) << "the last registration wins";
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, second.stopInside);
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, second.closeInside);
    // Safe to take the first entry because five frames were awaited, and to read without the lock
    // because the stop has returned.
    const ZV_FRAME_CALLBACK_PARAM& frame = second.frames.front();
    EXPECT_EQ(&second, frame.pUserData);
    EXPECT_EQ(0, frame.status);
    EXPECT_EQ(64, frame.width);
    EXPECT_EQ(64 * 64, frame.imageSize);
    EXPECT_NE(nullptr, frame.pImageBuffer);
    // Frame IDs without a gap show that neither the refused calls nor the second start interrupted
    // the delivery.
    for (size_t i = 1; i < second.frames.size(); ++i)
        EXPECT_EQ(second.frames[i - 1].frameID + 1, second.frames[i].frameID);
}

TEST_F(CApiDeviceTest, StopAndCloseRefusalTextsInsideTheCaptureCallback)
{
    // Static, because the callback is a lambda without captures and cannot reach local variables
    // of the test.
    static std::string stopText;
    static std::string closeText;
    struct CONTEXT {
        ZV_DEV_HANDLE device;
        std::atomic<bool> done{false};
    } context{m_device};
    auto onFrame = [](ZV_FRAME_CALLBACK_PARAM* frame) {
        auto* c = static_cast<CONTEXT*>(frame->pUserData);
        // One attempt is enough; later frames leave the texts alone.
        if (c->done)
            return;
        ZVSendCommand(c->device, ZV_FEATURE_AcquisitionStop);
        // Read inside the callback and right after the call, before ZVCloseLib puts its own text
        // in place. done is set last, so the test sees both texts complete once it sees the flag.
        stopText = LastErrorText();
        ZVCloseLib();
        closeText = LastErrorText();
        c->done = true;
    };
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &context, onFrame));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    for (int i = 0; i < 500 && !context.done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    EXPECT_EQ("{-7}{Can't stop capture in capture callback}", stopText);
    EXPECT_EQ("{-7}{Can't close lib in capture callback}", closeText);
}

// A camera waiting for its trigger sends nothing: a flush ends a frame wait, never with a frame.
// The abort status is the producer's GC_ERR_ABORT.
TEST_F(CApiDeviceTest, FlushesDuringPollingWaitsInTriggerModeEndThemWithoutAFrame)
{
    const ZV_STATUS kAborted = -1012;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_TriggerMode, 1));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    int64_t payloadSize = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_PayloadSize, &payloadSize));
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::vector<ZV_STATUS> results;
    std::thread poller([&] {
        std::vector<uint8_t> image(static_cast<size_t>(payloadSize));
        // Starts a new wait as soon as a flush has ended the one before, so the 50 flushes meet
        // many separate waits. The timeout of 60 seconds is far longer than the flushing, which
        // keeps timeouts out of the results.
        while (!stop) {
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = image.data();
            results.push_back(ZVGetImage(m_device, &frame, 60000));
        }
        finished = true;
    });
    for (int flush = 0; flush < 50; ++flush) {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVFlushQueue(m_device));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    // One last flush would not be enough: the poller may have tested stop just before it was set
    // and entered a new wait after that flush. Flushing until finished is set ends this wait too.
    while (!finished) {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVFlushQueue(m_device));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // results belongs to the poller alone until the join, and is read only afterwards.
    poller.join();
    ASSERT_FALSE(results.empty());
    for (ZV_STATUS result : results)
        EXPECT_EQ(kAborted, result);
    // The acquisition was not stopped by the flushes, so a software trigger must still bring a
    // whole frame through the same stream.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(m_device, ZV_FEATURE_TriggerSoftware)) << LastErrorText();
    EXPECT_EQ(ZV_STATUS_SUCCESS, Poll()) << "the triggered frame still arrives";
    EXPECT_EQ(0, m_frame.status);
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
}

TEST_F(CApiDeviceTest, FlushesDuringCallbackWaitsInTriggerModeDeliverNoFrame)
{
    CAPTURE capture;
    // A callback of its own rather than OnCapture, which would also try to stop and close the
    // device at its first frame.
    auto onFrame = [](ZV_FRAME_CALLBACK_PARAM* frame) {
        auto* c = static_cast<CAPTURE*>(frame->pUserData);
        std::lock_guard<std::mutex> guard(c->lock);
        c->frames.push_back(*frame);
    };
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_TriggerMode, 1));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &capture, onFrame));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    for (int flush = 0; flush < 50; ++flush) {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVFlushQueue(m_device));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Each flush ends a wait inside the library, and an ended wait must not be handed to the
    // program as a frame.
    EXPECT_EQ(0u, capture.Count());
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(m_device, ZV_FEATURE_TriggerSoftware));
    ASSERT_TRUE(capture.WaitFor(1)) << "the triggered frame still arrives";
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    // Exactly one frame for one trigger, counted after the stop so that no late one can be missed.
    ASSERT_EQ(1u, capture.Count());
    EXPECT_EQ(0, capture.frames.front().status);
    // All ones is how the library marks a number it has no value for, as the time stamp of the
    // fake GigE camera shows, so this frame must carry a real ID.
    EXPECT_NE(~uint64_t{0}, capture.frames.front().frameID);
}

TEST_F(CApiDeviceTest, ClosingDuringAPollingWaitEndsItWithTheInvalidHandleStatus)
{
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(m_device, ZV_FEATURE_TriggerMode, 1));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    int64_t payloadSize = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_PayloadSize, &payloadSize));
    std::atomic<bool> waiting{false};
    // Written by the poller and read after the join, so it needs no lock.
    ZV_STATUS result = ZV_STATUS_SUCCESS;
    std::thread poller([&] {
        std::vector<uint8_t> image(static_cast<size_t>(payloadSize));
        ZV_FRAME_DATA frame{};
        frame.pImageBuffer = image.data();
        waiting = true;
        // Far longer than the test may take: only the closing can end it.
        result = ZVGetImage(m_device, &frame, 60000);
    });
    while (!waiting)
        std::this_thread::yield();
    // The poller may be just before the call or already waiting when the close comes; both must
    // end with the same invalid handle status.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    poller.join();
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, result);
    // m_frame has a null image pointer here, as Poll was not used in this test. The handle status
    // shows that the handle is checked before the frame.
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVGetImage(m_device, &m_frame, 0));
}

TEST_F(CApiDeviceTest, ChunkModeReportsTheImageValuesOfTheStart)
{
    // Set before the payload size is read and before the start, because chunk mode makes each
    // payload longer.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetBool(m_device, ZV_FEATURE_ChunkModeActive, true));
    int64_t payloadSize = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_PayloadSize, &payloadSize));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    ASSERT_EQ(ZV_STATUS_SUCCESS, Poll());
    EXPECT_EQ(64, m_frame.width);
    EXPECT_EQ(64, m_frame.height);
    EXPECT_EQ(int32_t(kMono8), m_frame.pixelFormat);
    // In chunk mode the image size covers the whole payload with its chunks, 4136 bytes here and
    // not the 4096 of the pixels. A program has to take the size of the picture from width, height
    // and format.
    EXPECT_EQ(payloadSize, m_frame.imageSize);
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());

    // The image comes first; each chunk is its data and then an 8-byte tag (ID and data length,
    // little-endian on USB3 Vision), so they are read from the end. By default the camera adds
    // its time stamp and frame ID: 40 bytes with the image's own tag.
    EXPECT_EQ(64 * 64 + 40, payloadSize);
    struct CHUNK {
        uint32_t id;
        uint32_t length;
        uint64_t value;
    };
    std::vector<CHUNK> chunks;
    // Walks back from the end of the 4136 bytes: tag at 4128 and frame ID at 4120, tag at 4112 and
    // time stamp at 4104, then the image's tag at 4096 and its 4096 bytes down to 0. Ending
    // exactly at 0 proves that the lengths add up.
    size_t end = m_image.size();
    while (end >= 8) {
        CHUNK chunk{};
        std::memcpy(&chunk.id, &m_image[end - 8], 4);
        std::memcpy(&chunk.length, &m_image[end - 4], 4);
        end -= 8;
        // A length larger than what is left would wrap the unsigned position round, so it is
        // checked before the subtraction.
        ASSERT_LE(chunk.length, end);
        end -= chunk.length;
        // Only the two chunks with eight bytes have a number to compare; the image chunk keeps the
        // value 0.
        if (chunk.length == 8)
            std::memcpy(&chunk.value, &m_image[end], 8);
        chunks.push_back(chunk);
    }
    EXPECT_EQ(0u, end);
    // The chunks stand in reverse order of the payload: frame ID first, then time stamp, with the
    // image last.
    ASSERT_EQ(3u, chunks.size());
    EXPECT_EQ(3u, chunks[0].id);
    EXPECT_EQ(m_frame.frameID, chunks[0].value);
    EXPECT_EQ(2u, chunks[1].id);
    EXPECT_EQ(m_frame.timestamp, chunks[1].value);
    EXPECT_EQ(1u, chunks[2].id);
    EXPECT_EQ(64u * 64u, chunks[2].length);
}

// A program that polls too slowly: the library holds StreamAnnouncedBufferCount frames, the
// oldest (a USB3 Vision camera one more, in its transfer), and the camera waits for a free buffer,
// losing none; a flush gives the newest. The gaps show the time stamps are nanoseconds on USB3
// Vision and USB2 alike.
TEST_F(CApiFixture, ASlowPollerGetsTheOldestFramesAndAFlushTheNewest)
{
    const USB2_CAMERA usb2("U2Q");
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    uint32_t count = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
    using Clock = std::chrono::steady_clock;
    // The time stamps are compared in nanoseconds. Microseconds would make the gap of half a
    // second far too small, and a finer unit would exceed the time that really passed.
    const uint64_t kSecond = 1000000000;
    const struct {
        std::string serial;
        // Frames held beyond the announced buffers: one in the transfer of a USB3 Vision camera,
        // none on USB2. Both loops over the polls use it.
        size_t inTransfer;
    } rows[] = {{Serial(1), 1}, {usb2.serial, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        ZV_DEV_HANDLE device = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.serial.c_str(), ZV_OPEN_SN, &device));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, 640));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, 480));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_PixelFormat, kMono8));
        std::vector<uint8_t> image(640 * 480);
        // All polls share one image buffer, so the pixels are overwritten; the test looks at the
        // numbers in the returned structure alone.
        auto poll = [&] {
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = image.data();
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetImage(device, &frame, 5000));
            return frame;
        };
        // Taken before the start command, so the measured time surely covers the making of all
        // frames.
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        int64_t announced = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_StreamAnnouncedBufferCount, &announced));
        const size_t held = size_t(announced) + row.inTransfer;
        // Long enough for the buffers to fill early and the camera to stand idle for most of the
        // second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<ZV_FRAME_DATA> frames;
        // Takes one frame more than were held. With 10 announced buffers on USB3 Vision, held is
        // 11, frames 0 to 10 date from the start, and frame 11 could be made only after the first
        // poll had freed a buffer.
        for (size_t i = 0; i <= held; ++i)
            frames.push_back(poll());
        const uint64_t elapsedNs = uint64_t(std::chrono::nanoseconds(Clock::now() - start).count());
        for (size_t i = 1; i < frames.size(); ++i)
            ASSERT_EQ(frames[i - 1].frameID + 1, frames[i].frameID) << "frame " << i;
        EXPECT_GE(frames[held].timestamp - frames[held - 1].timestamp, kSecond / 2)
            << "the frame after the held ones waited for the first fetch";
        EXPECT_LE(frames[held].timestamp - frames[0].timestamp, elapsedNs);

        // The pause fills the buffers again with frames that grow old, so that the flush has
        // something to throw away.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVFlushQueue(device));
        ZV_FRAME_DATA fresh{};
        // A flush does not take back the frame in transfer, so USB3 Vision needs two polls to
        // reach a frame made after it, while USB2 needs one.
        for (size_t i = 0; i <= row.inTransfer; ++i)
            fresh = poll();
        EXPECT_GE(fresh.timestamp - frames.back().timestamp, kSecond / 4) << "after a flush, a frame made since";
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    }
}

TEST_F(CApiDeviceTest, AFailedStartStopsTheStreamAndUnlocksTheParameters)
{
    // The fault hits one write to the start register. Reads of the camera work as before, so the
    // lock register can be checked right after the failed start.
    Camera()->FailAccess(kAcquisitionStartAddress, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    EXPECT_NE(ZV_STATUS_SUCCESS, Start());
    EXPECT_EQ(0u, TLParamsLocked());
    // Registering is refused while a stream runs, so success here shows that the failed start has
    // shut the host side down too.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, nullptr, OnCapture)) << "stream stopped";
}

// A repeated start whose camera command fails must not undo the acquisition already running.
TEST_F(CApiDeviceTest, AFailedRepeatedStartLeavesTheRunningAcquisition)
{
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    ASSERT_EQ(ZV_STATUS_SUCCESS, Poll());
    // Planted only now, after the first start, because it is used up by the next write to this
    // register.
    Camera()->FailAccess(kAcquisitionStartAddress, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    EXPECT_NE(ZV_STATUS_SUCCESS, Start());
    // The parameters stay locked and frames keep coming: cleaning up after a failed start is for
    // the start that opened the stream.
    EXPECT_EQ(1u, TLParamsLocked());
    EXPECT_EQ(ZV_STATUS_SUCCESS, Poll());
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
}

TEST_F(CApiDeviceTest, ReadOnlyDeviceCannotStart)
{
    // The exclusive session is ended first, and the same camera is then opened for reading only.
    // Raw port reads still work in that mode, as the last check uses one.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device, ZV_ACCESS_READONLY));
    EXPECT_EQ(ZV_STATUS_INVALID_ACCESS, Start());
    EXPECT_EQ("{-8}{Can't start acquisition on read-only mode}", LastErrorText());
    EXPECT_EQ(0u, TLParamsLocked());
}

TEST_F(CApiDeviceTest, ClosingWhileAcquiringStopsFirst)
{
    CAPTURE capture;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &capture, OnCapture));
    // No handle for the callback, so its attempts to stop and close at the first frame go to no
    // device and leave the close to the test.
    capture.device = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
    ASSERT_TRUE(capture.WaitFor(2));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    // Taken after the close has returned. The count may not grow in the pause that follows: the
    // close has to wait for the delivery to end.
    const size_t count = capture.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(count, capture.Count());
    // A lock left set by the closed session would still be in the camera, so a new session looks
    // for it and then changes the width.
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device));
    EXPECT_EQ(0u, TLParamsLocked()) << "the next session can change the image format";
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 128));
}

// The fake GigE camera reports only the width, frame ID and completeness of its frames, and
// fills as many bytes as it is given.
TEST_F(CApiFixture, PolledFramesCopyOnlyTheFilledBytesAndMarkWhatIsNotReported)
{
    InitAndList();
    ZV_DEV_HANDLE device = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &device));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
    // The fill shows how far the copy goes, because the pattern is shorter than the buffer.
    std::vector<uint8_t> image(64, 0xAA);
    ZV_FRAME_DATA frame{};
    frame.pImageBuffer = image.data();

    const uint8_t pattern[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The fake camera delivers nothing by itself; each filled buffer answers the next ZVGetImage.
    ASSERT_TRUE(m_fake.FillBuffer(pattern, sizeof pattern, 0));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetImage(device, &frame, 1000));
    EXPECT_EQ(0, std::memcmp(pattern, image.data(), sizeof pattern));
    // Ten bytes were filled, so the other 54 of the 64 must keep their old value. The image size
    // still says 64, so it is no measure of how much was copied.
    EXPECT_EQ(std::vector<uint8_t>(54, 0xAA), std::vector<uint8_t>(image.begin() + 10, image.end()));
    EXPECT_EQ(0, frame.status);
    EXPECT_EQ(64, frame.imageSize);
    EXPECT_EQ(32, frame.width);
    // Values the producer does not report come as -1, and as all ones where the field is unsigned.
    EXPECT_EQ(-1, frame.height);
    EXPECT_EQ(-1, frame.pixelFormat);
    EXPECT_EQ(1u, frame.frameID);
    EXPECT_EQ(~uint64_t{0}, frame.timestamp);

    ASSERT_TRUE(m_fake.FillBuffer(pattern, sizeof pattern, FAKE_FILL_INCOMPLETE));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetImage(device, &frame, 1000));
    // The call succeeds for an incomplete frame too. Whether the image is whole stands only in the
    // frame's status.
    EXPECT_EQ(-1, frame.status);

    // Same length as before, so the vector keeps its memory and the pointer in frame stays valid.
    image.assign(64, 0xAA);
    // A buffer without any bytes is an error of the call, and the program's memory must stay as it
    // was.
    ASSERT_TRUE(m_fake.FillBuffer(nullptr, 0, 0));
    EXPECT_EQ(ZV_STATUS_ERROR, ZVGetImage(device, &frame, 1000));
    EXPECT_EQ("{-1}{No image in the buffer}", LastErrorText());
    EXPECT_EQ(std::vector<uint8_t>(64, 0xAA), image);

    ASSERT_TRUE(m_fake.FillBuffer(pattern, sizeof pattern, 0));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetImage(device, &frame, 1000)) << "the refused buffer went back to the producer";
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
}

// One failed payload transfer of a 2048x1024 frame (two 1 MiB transfers): the frame still
// reaches the program, incomplete, with its frame ID and the bytes that landed, by callback and
// by polling alike, and acquisition goes on with whole frames.
TEST_F(CApiDeviceTest, FrameWhosePayloadTransferFailedIsHandedOutIncompleteWithItsFrameID)
{
    constexpr int32_t kWidth = 2048;
    constexpr int32_t kHeight = 1024;
    // Half of the 2048 * 1024 = 2097152 bytes of a frame, so that each frame takes two payload
    // transfers.
    constexpr size_t kTransfer = 1 << 20;
    // Requests counted from the start: leader 0, payload 1 and 2, trailer 3, the next frame from 4.
    const struct {
        const char* row;
        bool polling;
        // Index of the stream request that fails. The second frame has its leader at 4, payload at
        // 5 and 6 and trailer at 7, so 5 hits its first half and 6 its second.
        uint32_t transfer;
        ZvSim::TRANSFER_FAULT fault;
        // Bytes at the front of the image that must have arrived: the whole first transfer if the
        // second one failed, and none if the first one did.
        size_t landed;
    } rows[] = {
        {"polling, second payload transfer stalls", true, 6, ZvSim::TRANSFER_FAULT::IoError, kTransfer},
        {"polling, first payload transfer lost", true, 5, ZvSim::TRANSFER_FAULT::Timeout, 0},
        {"callback, second payload transfer lost", false, 6, ZvSim::TRANSFER_FAULT::Timeout, kTransfer},
        {"callback, first payload transfer stalls", false, 5, ZvSim::TRANSFER_FAULT::IoError, 0},
    };
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, kWidth));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Height, kHeight));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        std::vector<ZV_FRAME_DATA> frames;
        std::vector<std::vector<uint8_t>> images;
        CAPTURE capture;
        if (!row.polling) {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(m_device, &capture, OnCapture));
        }
        // Set before the start, because the requests are counted from there.
        Camera()->FailTransfer(ZvSim::EP_STREAM_IN, row.transfer, row.fault);
        ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
        if (row.polling) {
            for (int i = 0; i < 4; ++i) {
                // A value to recognise bytes that were not copied. Every poll gets a buffer of its
                // own, since the second image is examined after the others have arrived.
                images.emplace_back(size_t(kWidth) * kHeight, 0xEE);
                ZV_FRAME_DATA frame{};
                frame.pImageBuffer = images.back().data();
                ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetImage(m_device, &frame, 5000)) << i << LastErrorText();
                frames.push_back(frame);
            }
        } else {
            ASSERT_TRUE(capture.WaitFor(4));
        }
        ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
        if (!row.polling) {
            // Brings the device back to a state in which the next row could poll; this is possible
            // only after the stop.
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterCaptureCallback(m_device));
            for (size_t i = 0; i < 4; ++i) {
                const ZV_FRAME_CALLBACK_PARAM& delivered = capture.frames[i];
                // Puts the callback's values into the structure the polling rows use, so one set
                // of checks serves both ways.
                ZV_FRAME_DATA frame{};
                frame.status = delivered.status;
                frame.width = delivered.width;
                frame.height = delivered.height;
                frame.frameID = delivered.frameID;
                frames.push_back(frame);
            }
        }
        // Only the second frame is damaged: the first shows that the stream worked, and the last
        // two that it recovered.
        const int32_t statuses[] = {0, -1, 0, 0};
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(statuses[i], frames[i].status);
            EXPECT_EQ(kWidth, frames[i].width);
            EXPECT_EQ(kHeight, frames[i].height);
        }
        // Frames the camera makes while the stream starts over are lost; the damaged one is not.
        EXPECT_EQ(frames[0].frameID + 1, frames[1].frameID);
        // Only the order is required from here on, not an ID without gaps.
        EXPECT_LT(frames[1].frameID, frames[2].frameID);
        EXPECT_LT(frames[2].frameID, frames[3].frameID);
        if (row.polling) {
            // The bytes that landed are copied, and no more.
            const auto firstUntouched = images[1].begin() + static_cast<std::ptrdiff_t>(row.landed);
            // From the end of the landed bytes to the end of the image, no byte may differ from
            // the fill value.
            EXPECT_EQ(images[1].end(), std::find_if(firstUntouched, images[1].end(), [](uint8_t b) { return b != 0xEE; }));
            // Looks for a change among the first four bytes, because a single pixel could happen
            // to equal the fill value.
            if (row.landed > 0) {
                EXPECT_NE(images[1].begin() + 4, std::find_if(images[1].begin(), images[1].begin() + 4,
                                                              [](uint8_t b) { return b != 0xEE; }));
            }
        }
        int64_t incomplete = -1;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_StreamIncompleteFrameCount, &incomplete));
        EXPECT_GE(incomplete, 1);
        // The next row counts its requests anew and must not meet a fault left from this one.
        Camera()->ClearFaults();
    }
}

// The camera numbers its frames across stops and opens; only frames missing within one
// acquisition count as lost.
TEST_F(CApiDeviceTest, LostFrameCountStartsAtTheFirstFrameOfEachAcquisition)
{
    auto acquire = [&](int frames) {
        ASSERT_EQ(ZV_STATUS_SUCCESS, Start());
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(ZV_STATUS_SUCCESS, Poll());
        // Frames the camera makes between two acquisitions are nobody's loss.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Read while the acquisition still runs, so the count belongs to this one and not to the
        // next.
        int64_t lost = -1;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_StreamLostFrameCount, &lost));
        EXPECT_EQ(0, lost);
        ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    };
    acquire(5);
    const uint64_t before = m_frame.frameID;
    acquire(5);
    // With no frames in between, the fifth frame of the second run would be exactly five further:
    // 20 would become 25. A higher ID proves a gap between the runs, and that gap must not have
    // been counted as lost.
    EXPECT_GT(m_frame.frameID, before + 5) << "the camera's count runs on";
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device));
    // A new session on the same camera starts its count afresh too.
    acquire(3);
}

// An open meets the camera while its manifest is busy, or a cache file that is no regular file.
TEST_F(CApiDeviceTest, OpenWaitsOutABusyManifestAndPassesOtherErrorsOn)
{
    // The manifest is read during an open, so the session made by SetUp has to end first.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    const uint64_t entry = ZvSim::U3VReg::MANIFEST_TABLE + 8;
    // Two busy answers and then a normal one: the open has to repeat the read and succeed without
    // the program noticing.
    Camera()->FailAccess(entry, ZvSim::ACCESS_BUSY, 2);
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device)) << LastErrorText();
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));

    // An error other than busy is not waited out. The text must name the camera's error and not
    // claim that the manifest lists no description.
    Camera()->FailAccess(entry, ZvSim::ACCESS_INVALID_ADDRESS, 1);
    EXPECT_NE(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device));
    const std::string text = LastErrorText();
    EXPECT_EQ(std::string::npos, text.find("UrlNum <= 0")) << text;
    EXPECT_NE(std::string::npos, text.find("USB3 Vision Error")) << text;
    Camera()->ClearFaults();
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device)) << "the next open is whole";
}

TEST_F(CApiDeviceTest, DescriptionCacheThatIsNoRegularFileIsAMiss)
{
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    // The cache file is named after the digest of the camera's description: 20 bytes as two hex
    // digits each make 40 characters before ".cache".
    const uint8_t* digest = Camera()->Camera().DescriptionSha1();
    std::string name;
    for (int i = 0; i < 20; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        name += hex;
    }
    const std::filesystem::path cache = m_folder / (name + ".cache");
    const std::filesystem::path fifo = m_folder / "planted";
    // Three things an open must not read from: a FIFO without a writer can block the reader,
    // /dev/zero has no end, and a link hides either behind a normal name.
    for (const char* row : {"FIFO", "link to a FIFO", "link to /dev/zero"}) {
        SCOPED_TRACE(row);
        // Each successful open leaves a regular file under this name, so it must go before the
        // next obstacle is put there. Removing a link leaves its target alone.
        std::filesystem::remove(cache);
        std::filesystem::remove(fifo);
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        if (std::string(row) == "FIFO")
            std::filesystem::rename(fifo, cache);
        else
            std::filesystem::create_symlink(std::string(row) == "link to a FIFO" ? fifo.string() : "/dev/zero", cache);
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &m_device)) << LastErrorText();
        // symlink_status does not follow links, so a link left in place fails here even if it led
        // to a regular file. The open must have replaced the entry itself.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cache)));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(m_device));
    }
}

// The USB classes as a test unplugs them, with the I/O status their calls get afterwards.
struct UNPLUG_ROW {
    const char* row;
    std::string serial;
    // Bound to one camera, so a test can pull the plug without knowing the class.
    std::function<void()> unplug;
    // The classes report different codes for the same event, which is why the expected status
    // travels with the row.
    ZV_STATUS io;
};

std::vector<UNPLUG_ROW> UnplugRows(const std::string& u3vSerial, const USB2_CAMERA& usb2)
{
    // The USB3 Vision camera is looked up by serial number at the moment of unplugging, while the
    // USB2 row keeps its own copy of the camera pointer.
    return {{"USB3 Vision", u3vSerial,
             [u3vSerial] {
                 for (const auto& camera : ZvSim::U3VCameras())
                     if (camera->Camera().Identity().SerialNumber == u3vSerial)
                         camera->Unplug();
             },
             -1010},
            {"USB2", usb2.serial, [camera = usb2.camera] { camera->Unplug(); }, -1001}};
}

// Each USB class in turn, after a fresh list: its camera opened by serial number and handed to the
// check. A fatal failure ends the run, as it would in the test's own body.
void ForEachOpenedUSBCamera(const std::string& u3vSerial, const char* usb2Prefix,
                            const std::function<void(const UNPLUG_ROW&, ZV_DEV_HANDLE)>& check)
{
    const USB2_CAMERA usb2(usb2Prefix);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    for (const auto& row : UnplugRows(u3vSerial, usb2)) {
        SCOPED_TRACE(row.row);
        uint32_t count = 0;
        // Updated for each row, because the camera of the row before has been unplugged in the
        // meantime.
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
        ZV_DEV_HANDLE device = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.serial.c_str(), ZV_OPEN_SN, &device));
        // The check owns the session from here on and has to close it, since nothing below does.
        check(row, device);
        // A failed ASSERT inside the check leaves only the lambda, so the loop asks for it to keep
        // the next row from running.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// What the header and the README promise a USB3 Vision or USB2 program when its camera is unplugged
// while it acquires: no device-loss callback (only GigE cameras have one), no more frames, calls
// that reach the camera fail with the producer's I/O error, the close succeeds and the camera
// leaves the list.
TEST_F(CApiFixture, UnpluggedUSBCameraFailsItsCallsAndStillCloses)
{
    ForEachOpenedUSBCamera(Serial(1), "U2C", [](const UNPLUG_ROW& row, ZV_DEV_HANDLE device) {
        // Static, as the callback cannot capture it. Both rows share it, which does no harm
        // because it must stay at zero throughout.
        static std::atomic<int> offlineCalls{0};
        ZV_EVENT_CALLBACK_HANDLE offline = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS,
                  ZVRegisterDeviceOfflineCallback(device, nullptr, [](void*) { ++offlineCalls; }, &offline));
        CAPTURE capture;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &capture, OnCapture));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        ASSERT_TRUE(capture.WaitFor(2));
        row.unplug();
        // Frames already received may still be handed out; then none come.
        size_t frames = 0;
        // Compares the count with the one 300 ms earlier and ends when nothing was added, or after
        // 50 rounds, about 15 seconds. The two frames awaited before make sure that the loop runs
        // at least once.
        for (int i = 0; i < 50 && frames != capture.Count(); ++i) {
            frames = capture.Count();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(frames, capture.Count());

        int64_t width = 0;
        EXPECT_EQ(row.io, ZVGetInt(device, ZV_FEATURE_Width, &width));
        // The stop cannot reach the camera and reports that, yet the close right after it must
        // succeed.
        EXPECT_EQ(row.io, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
        EXPECT_EQ(0, offlineCalls.load());
        uint32_t count = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
        EXPECT_EQ(ZV_STATUS_NOT_FOUND_DEVICE, Open(row.serial.c_str(), ZV_OPEN_SN, &device));
    });
}

// Polling waits far longer than the test on an unplugged camera: each ends with the producer's
// I/O status without any stop, within the bound the header gives (1 s; the hang check here is
// looser). The stop then fails at the camera, yet stops the host side: the capture callback can
// be changed again.
TEST_F(CApiFixture, UnpluggedUSBCameraEndsEveryWaitAndAFailedStopStillStopsTheHost)
{
    ForEachOpenedUSBCamera(Serial(1), "U2W", [](const UNPLUG_ROW& row, ZV_DEV_HANDLE device) {
        std::vector<std::future<ZV_STATUS>> waits = StartWaitingForTriggers(device, 2);
        // No stop comes before the results are collected, so the loss of the camera alone has to
        // end both waits.
        row.unplug();
        for (std::future<ZV_STATUS>& wait : waits) {
            ASSERT_EQ(std::future_status::ready, wait.wait_for(std::chrono::seconds(10)));
            EXPECT_EQ(row.io, wait.get());
        }

        EXPECT_EQ(row.io, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        // Possible only on a stopped stream: the host side has ended although the stop returned an
        // error.
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, nullptr, [](ZV_FRAME_CALLBACK_PARAM*) {}));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterCaptureCallback(device));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    });
}

// A stop ends every polling wait of other threads, not only one of them.
TEST_F(CApiDeviceTest, StopEndsEveryPollingWait)
{
    const ZV_STATUS kAborted = -1012;
    // Three waits at once, so that a stop which wakes a single one leaves two futures unfinished.
    std::vector<std::future<ZV_STATUS>> polls = StartWaitingForTriggers(m_device, 3);
    ASSERT_EQ(ZV_STATUS_SUCCESS, Stop());
    for (std::future<ZV_STATUS>& polled : polls) {
        ASSERT_EQ(std::future_status::ready, polled.wait_for(std::chrono::seconds(10)));
        EXPECT_EQ(kAborted, polled.get());
    }
}

// After the loss of a GigE camera the access queries and the settings files answer the offline
// status like every other feature call, also while the lost acquisition still runs.
TEST_F(CApiFixture, LostGigECameraAnswersOfflineToAccessQueriesAndSettingsFiles)
{
    InitAndList();
    ZV_DEV_HANDLE device = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &device));
    std::atomic<int> losses{0};
    ZV_EVENT_CALLBACK_HANDLE registration = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(
                                     device, &losses, [](void* user) { ++*static_cast<std::atomic<int>*>(user); },
                                     &registration));
    // Started before the loss and not stopped, so that the calls below meet a camera that is both
    // lost and still acquiring.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
    ASSERT_LT(0u, m_fake.FireEvent(1000, 0, nullptr, 0));
    for (int i = 0; i < 500 && losses == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(1, losses.load());
    const std::string file = (m_folder / "lost.txt").string();
    bool answer = false;
    // Wraps calls with different parameters as functions that return just the status. answer is
    // only a place to write to and is not checked.
    const struct {
        const char* call;
        std::function<ZV_STATUS()> run;
    } rows[] = {
        {"IsImplemented", [&] { return ZVIsImplemented(device, ZV_FEATURE_Width, &answer); }},
        {"IsReadable", [&] { return ZVIsReadable(device, ZV_FEATURE_Width, &answer); }},
        {"IsWritable", [&] { return ZVIsWritable(device, ZV_FEATURE_Width, &answer); }},
        {"ExportConfigFile", [&] { return ZVExportConfigFile(device, file.c_str()); }},
        {"ImportConfigFile", [&] { return ZVImportConfigFile(device, file.c_str(), false); }},
    };
    // On a connected camera a running acquisition refuses settings files as an invalid call. The
    // offline status shows that the loss is reported ahead of that.
    for (const auto& row : rows)
        EXPECT_EQ(ZV_STATUS_OFFLINE, row.run()) << row.call << " " << LastErrorText();
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
}

// ------------------------------------------------------------------ port and files

TEST_F(CApiDeviceTest, RawPortAccessReachesTheCameraRegisters)
{
    uint32_t width = 0;
    size_t size = sizeof width;
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVReadRemoteDevicePort(m_device, 0, &width, nullptr));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVWriteRemoteDevicePort(m_device, 0, nullptr, &size));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVWriteRemoteDevicePort(m_device, 0, nullptr, &size));

    const std::string userID = "port";
    // One byte more than is transferred. It stays zero, so the text ends properly even if all 64
    // bytes were used; back is built the same way.
    char text[65] = {};
    std::memcpy(text, userID.c_str(), userID.size());
    // Goes in as the number of bytes asked for and comes back as the number transferred: 64 here,
    // and 0 when the access fails.
    size = 64;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVWriteRemoteDevicePort(m_device, 0x00100180, text, &size));
    EXPECT_EQ(64u, size);
    char back[65] = {};
    size = 64;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVReadRemoteDevicePort(m_device, 0x00100180, back, &size));
    EXPECT_STREQ("port", back);
    EXPECT_NE(ZV_STATUS_SUCCESS, ZVReadRemoteDevicePort(m_device, 0xFFFFFFF0, back, &size));
    EXPECT_EQ(0u, size);
    // Set again because the failed read has just turned it to 0.
    size = 4;
    EXPECT_NE(ZV_STATUS_SUCCESS, ZVWriteRemoteDevicePort(m_device, 0xFFFFFFF0, text, &size));
    EXPECT_EQ(0u, size);
}

// The camera section of a settings file: the text between its tag and the next section's.
std::string CameraSection(const std::string& path)
{
    std::ifstream file(path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t tag = text.find("Remote device features are as follows:");
    // Starts at the line break after the tag, so the section begins with one. A search for
    // "\nGain\t" can then match the first feature as well.
    const size_t start = text.find('\n', tag);
    // If no further section follows, find returns npos and substr takes everything to the end of
    // the file.
    const size_t end = text.find("\n</", start);
    return tag == std::string::npos || start == std::string::npos ? std::string() : text.substr(start, end - start);
}

TEST_F(CApiDeviceTest, SettingsExportAndImportRoundTrip)
{
    const std::string path = (m_folder / "settings.txt").string();
    // The refusals come first: an empty name, a null name, a file that is missing and a folder
    // that does not exist.
    EXPECT_EQ(ZV_STATUS_ERROR, ZVExportConfigFile(m_device, ""));
    EXPECT_EQ("{-1}{Failed to resolve file name}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVExportConfigFile(m_device, nullptr));
    EXPECT_EQ(ZV_STATUS_ERROR, ZVImportConfigFile(m_device, (m_folder / "missing.txt").c_str(), true));
    EXPECT_EQ("{-1}{Can't open config file}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_ERROR, ZVExportConfigFile(m_device, (m_folder / "no" / "dir.txt").c_str()));

    // 96 differs both from the 64 of SetUp and from the 128 set after the export, so only the
    // import can bring it back.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 96));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVExportConfigFile(m_device, path.c_str())) << LastErrorText();
    const std::string camera = CameraSection(path);
    EXPECT_NE(std::string::npos, camera.find("\nGain\t")) << camera;
    EXPECT_EQ(std::string::npos, camera.find("BlackLevel")) << "a feature that is not implemented is left out";
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(m_device, ZV_FEATURE_Width, 128));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVImportConfigFile(m_device, path.c_str(), true));
    int64_t width = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(m_device, ZV_FEATURE_Width, &width));
    EXPECT_EQ(96, width);
}

// A read-only open exports the camera's settings as a control open does; the import into a
// read-only open is still refused and changes nothing. The fake GigE producer describes no camera
// model, which a settings file needs: the GigE program checks the export on a simulated camera.
TEST_F(CApiFixture, ReadOnlyExportHoldsTheCameraSettingsOfAControlOpen)
{
    // Present before the first enumeration so that its row can open it by serial number.
    const USB2_CAMERA usb2("U2R");
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    uint32_t count = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
    const struct {
        const char* row;
        std::string serial;
    } rows[] = {{"USB3 Vision", Serial(1)}, {"USB2", usb2.serial}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::string control = (m_folder / (std::string(row.row) + "-control.txt")).string();
        const std::string readOnly = (m_folder / (std::string(row.row) + "-readonly.txt")).string();
        ZV_DEV_HANDLE device = nullptr;
        // The reference file is written with control access; the same camera is then closed and
        // opened again for reading only, with no setting changed in between.
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.serial.c_str(), ZV_OPEN_SN, &device, ZV_ACCESS_CONTROL));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVExportConfigFile(device, control.c_str())) << LastErrorText();
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.serial.c_str(), ZV_OPEN_SN, &device, ZV_ACCESS_READONLY));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVExportConfigFile(device, readOnly.c_str())) << LastErrorText();
        const std::string expected = CameraSection(control);
        // CameraSection returns an empty text if the tag is missing, and two empty texts would be
        // equal. More than ten line breaks make sure that there is something to compare.
        EXPECT_LT(10, std::count(expected.begin(), expected.end(), '\n'));
        EXPECT_EQ(expected, CameraSection(readOnly));
        EXPECT_NE(ZV_STATUS_SUCCESS, ZVImportConfigFile(device, control.c_str(), false));
        // Written again after the refused import, over the same file, to show that not one
        // exported setting has moved.
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVExportConfigFile(device, readOnly.c_str()));
        EXPECT_EQ(expected, CameraSection(readOnly));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    }
}

TEST_F(CApiDeviceTest, ImportOfAnotherModelIsRefusedWithItsText)
{
    const std::string path = (m_folder / "other.txt").string();
    ZV_DEV_HANDLE other = nullptr;
    // A camera of another model writes the file while the first session stays open. The file
    // therefore exists and is complete, and the model is what the import refuses.
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(2).c_str(), ZV_OPEN_SN, &other));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVExportConfigFile(other, path.c_str()));
    EXPECT_EQ(ZV_STATUS_ERROR, ZVImportConfigFile(m_device, path.c_str(), true));
    const std::string text = LastErrorText();
    EXPECT_NE(std::string::npos, text.find(kLongModel)) << text;
}

// ------------------------------------------------------------------ persistent IP

class CApiPersistentIPTest : public CApiFixture
{
protected:
    void SetUp() override
    {
        CApiFixture::SetUp();
        InitAndList();
        // Opened by its address, as persistent IP settings belong to GigE cameras.
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open("192.168.77.10", ZV_OPEN_IP, &m_device));
    }

    ZV_DEV_HANDLE m_device = nullptr;
};

TEST_F(CApiPersistentIPTest, ReadsTheThreeTextsWithTheSizeProtocol)
{
    size_t sizes[3] = {0, 0, 0};
    ASSERT_EQ(ZV_STATUS_SUCCESS,
              ZVGetDevicePersistentIpAddress(m_device, nullptr, &sizes[0], nullptr, &sizes[1], nullptr, &sizes[2]));
    EXPECT_EQ(13u, sizes[0]);
    EXPECT_EQ(14u, sizes[1]);
    EXPECT_EQ(15u, sizes[2]);

    char ip[32] = "untouched";
    char mask[32] = "untouched";
    char gateway[32] = "untouched";
    // Only the first buffer is one byte short. The whole call is refused, and mask stays untouched
    // although its own room would do.
    size_t shortSizes[3] = {12, 32, 32};
    EXPECT_EQ(ZV_STATUS_NEED_MORE_BUFFER, ZVGetDevicePersistentIpAddress(m_device, ip, &shortSizes[0], mask,
                                                                         &shortSizes[1], gateway, &shortSizes[2]));
    EXPECT_EQ("{-9}{Need more buffer to get device persistent IP}", LastErrorText());
    EXPECT_STREQ("untouched", mask);
    // Ample room for all three; the size that comes back shrinks from 32 to the 13 bytes used.
    size_t full[3] = {32, 32, 32};
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetDevicePersistentIpAddress(m_device, ip, &full[0], mask, &full[1], gateway,
                                                                &full[2]));
    EXPECT_STREQ("192.168.10.1", ip);
    EXPECT_STREQ("255.255.255.0", mask);
    EXPECT_STREQ("192.168.10.254", gateway);
    EXPECT_EQ(13u, full[0]);
}

TEST_F(CApiPersistentIPTest, WriteChecksAddressThenGatewayThenMask)
{
    struct ROW {
        const char* ip;
        const char* mask;
        const char* gateway;
        ZV_STATUS status;
        const char* text;
    };
    const ROW rows[] = {
        {"10.1.2.300", "255.255.0", "bad", ZV_STATUS_INVALID_PARAMETER, "{-5}{Invalid IP}"},
        {"10.1.2.3", "bad", "bad", ZV_STATUS_INVALID_PARAMETER, "{-5}{Invalid GateWay}"},
        {"10.1.2.3", "255.255.255.0", "255.255.255.0", ZV_STATUS_INVALID_PARAMETER, "{-5}{Invalid GateWay}"},
        {"10.1.2.3", "255.255.256.0", "10.1.2.1", ZV_STATUS_INVALID_PARAMETER, "{-5}{Invalid SubNetMask}"},
        {"10.1.2.3", nullptr, "10.1.2.1", ZV_STATUS_INVALID_PARAMETER, "{-5}{NULL Pointer}"},
        {"10.1.2.3", "255.0.255.0", "10.1.2.1", ZV_STATUS_INVALID_PARAMETER,
         "{-5}{Invalid SubNetMask: its one bits are not contiguous}"},
        {"10.1.0.0", "255.255.0.0", "10.1.2.1", ZV_STATUS_INVALID_PARAMETER,
         "{-5}{Invalid IP: the network or broadcast address of its subnet}"},
        {"10.1.2.127", "255.255.255.128", "10.1.2.1", ZV_STATUS_INVALID_PARAMETER,
         "{-5}{Invalid IP: the network or broadcast address of its subnet}"},
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(row.status, ZVSetDevicePersistentIpAddress(m_device, row.ip, row.mask, row.gateway)) << row.text;
        EXPECT_EQ(row.text, LastErrorText());
    }
    // The address and gateway used in the rows above pass with a proper mask. Reading them back
    // shows that all three values were stored.
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetDevicePersistentIpAddress(m_device, "10.1.2.3", "255.255.0.0", "10.1.2.1"));
    char ip[32];
    char mask[32];
    char gateway[32];
    size_t sizes[3] = {32, 32, 32};
    ASSERT_EQ(ZV_STATUS_SUCCESS,
              ZVGetDevicePersistentIpAddress(m_device, ip, &sizes[0], mask, &sizes[1], gateway, &sizes[2]));
    EXPECT_STREQ("10.1.2.3", ip);
    EXPECT_STREQ("255.255.0.0", mask);
    EXPECT_STREQ("10.1.2.1", gateway);
}

// ARP never answers for the PC's own address: a camera set to it would take the PC's place.
TEST_F(CApiPersistentIPTest, RefusesThePCsOwnAddress)
{
    ZV_REQUIRE_NETNS();
    ZvTest::CNetnsPair pair;
    pair.RunIn(pair.HostNamespace(), [&] {
        EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER,
                  ZVSetDevicePersistentIpAddress(m_device, "192.168.77.1", "255.255.255.0", "192.168.77.254"));
        EXPECT_EQ("{-5}{Invalid IP: an address of this PC}", LastErrorText());
        EXPECT_EQ(ZV_STATUS_SUCCESS,
                  ZVSetDevicePersistentIpAddress(m_device, "192.168.77.9", "255.255.255.0", "192.168.77.254"));
    });
}

// A USB3 Vision camera has no such features, so the size query fails as well, before any size is
// given. The texts for reading and writing differ in one capital letter, and both are compared
// exactly.
TEST_F(CApiDeviceTest, PersistentIPOfACameraWithoutTheFeatures)
{
    size_t sizes[3] = {0, 0, 0};
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED,
              ZVGetDevicePersistentIpAddress(m_device, nullptr, &sizes[0], nullptr, &sizes[1], nullptr, &sizes[2]));
    EXPECT_EQ("{-12}{Not implemented GevPersistentIPAddress}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_NOT_IMPLEMENTED, ZVSetDevicePersistentIpAddress(m_device, "1.2.3.4", "255.0.0.0", "1.2.3.1"));
    EXPECT_EQ("{-12}{Not Implemented GevPersistentIPAddress}", LastErrorText());
}
}
