/*
 * Drives the C functions of the library from their caller's side, against cameras of a scripted
 * fake GigE producer and simulated USB cameras, and compares each returned status with the text
 * kept as the last error. Most scenarios begin with InitAndList, open a device by key or by index,
 * act on the handle and close it. Library state is shared by the whole process, so a closing in
 * one thread reaches handles held by others, whereas the last error belongs to the calling thread
 * and has to be read there, before its next call. Device indexes count from 1, and GigE cameras
 * come before USB ones.
 */
#include "CApiFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Last-error texts have the form {status number}{message}, so comparing the whole text checks the
// code and the wording together.
const std::string kNotInit = "{-13}{Not init API}";
const std::string kNoError = "{0}{No error occurred}";

// ------------------------------------------------------------------ library state

TEST_F(CApiFixture, EveryDeviceFunctionRefusesUntilInitialisedAndAfterClosing)
{
    // The outputs are valid, but several calls also get a null handle. They must still answer "not
    // initialised", which shows that the library state is checked before the handle: once the
    // library is up, the same ZVCloseDevice(nullptr) gives an invalid handle instead.
    uint32_t count = 0;
    size_t size = 0;
    ZV_DEVICE_IP_INFO ip;
    ZV_DEV_HANDLE handle = nullptr;
    int64_t value = 0;
    const ZV_OPEN_PARAM param{"x", ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    const std::vector<std::function<ZV_STATUS()>> calls = {
        [&] { return ZVUpdateDeviceList(&count, 100); },
        [&] { return ZVUpdateAllDeviceList(&count, 100); },
        [&] { return ZVGetAllDeviceBaseInfo(nullptr, &size); },
        [&] { return ZVGetDeviceIPInfo(1, &ip); },
        [&] { return ZVOpenDeviceByIndex(1, &handle); },
        [&] { return ZVOpenDevice(&param, &handle); },
        [&] { return ZVCloseDevice(nullptr); },
        [&] { return ZVGetInt(nullptr, ZV_FEATURE_Width, &value); },
        [&] { return ZVSendCommand(nullptr, ZV_FEATURE_AcquisitionStart); },
        [&] { return ZVRegisterCaptureCallback(nullptr, nullptr, nullptr); },
        [&] { return ZVExportConfigFile(nullptr, "x"); },
    };
    // Runs the whole table and reads the last error straight after each call, since the next call
    // would replace it. The code delivered with the text must agree with the returned status.
    auto expectRefused = [&](const char* when) {
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(ZV_STATUS_NOT_INIT_API, calls[i]()) << when << " call " << i;
            int32_t code = 0;
            EXPECT_EQ(kNotInit, LastErrorText(&code)) << when << " call " << i;
            EXPECT_EQ(ZV_STATUS_NOT_INIT_API, code);
        }
    };

    expectRefused("before init");
    // Closing a library that was never initialised succeeds and changes nothing.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    // Initialisations are not counted: after these two, the single close further down is enough to
    // make every call in the table refuse again.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    EXPECT_EQ(kDeviceCount, count);

    // Leaves an error behind on purpose, so that the "no error" text read after the close shows
    // that a successful ZVCloseLib resets the last error of its thread.
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVCloseDevice(nullptr));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    EXPECT_EQ(kNoError, LastErrorText());
    expectRefused("after close");

    // The fake is scripted again between a close and the next initialisation, so the second life
    // of the library is expected to list the same number of devices as the first.
    ScriptFake();
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    EXPECT_EQ(kDeviceCount, count);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
}

TEST_F(CApiFixture, ConcurrentInitialisationsBothSucceed)
{
    // The overlap of the two calls depends on timing, so the race is tried five times, each round
    // with a fresh barrier.
    for (int round = 0; round < 5; ++round) {
        std::atomic<int> ready{0};
        // A spin barrier: each thread counts itself and spins until the count is 2, so both enter
        // ZVInitLib at nearly the same moment.
        auto init = [&ready] {
            ++ready;
            while (ready < 2) {
            }
            return ZVInitLib();
        };
        // The async policy is required. A deferred task would run only inside first.get(), where
        // the count stays at 1 and the spin never ends.
        std::future<ZV_STATUS> first = std::async(std::launch::async, init);
        std::future<ZV_STATUS> second = std::async(std::launch::async, init);
        EXPECT_EQ(ZV_STATUS_SUCCESS, first.get()) << round;
        EXPECT_EQ(ZV_STATUS_SUCCESS, second.get()) << round;
        uint32_t count = 0;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        EXPECT_EQ(kDeviceCount, count);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        ScriptFake();
    }
}

TEST_F(CApiFixture, InitialisationWithoutProducersFailsAndLaterSucceeds)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // variable must be set at this point, as a string cannot be built from a null pointer.
    const std::string producers = getenv("GENICAM_GENTL64_PATH");
    setenv("GENICAM_GENTL64_PATH", "/nonexistent", 1);
    // The failed initialisation must leave the library uninitialised, which the next call
    // confirms. These are EXPECT checks, so the environment is restored below even when one of
    // them fails.
    EXPECT_EQ(ZV_STATUS_NOT_FOUND_TL, ZVInitLib());
    uint32_t count = 0;
    EXPECT_EQ(ZV_STATUS_NOT_INIT_API, ZVUpdateDeviceList(&count, 100));
    setenv("GENICAM_GENTL64_PATH", producers.c_str(), 1);
    InitAndList();
}

// An open waiting in its list refresh holds the library: the closing waits for it.
TEST_F(CApiFixture, ClosingTheLibraryWaitsForCallsInProgress)
{
    InitAndList();
    // Slows the refresh that an open makes when its key is not in the list. The serial asked for
    // below does not exist, so the open is sure to take that path.
    m_fake.SetInterfaceOption("if0", "delayMs", 150);
    std::atomic<bool> started{false};
    std::future<ZV_STATUS> open = std::async(std::launch::async, [&started] {
        ZV_DEV_HANDLE handle = nullptr;
        started = true;
        return Open("no such serial", ZV_OPEN_SN, &handle);
    });
    while (!started) {
    }
    // The flag is raised just before the open, so 50 ms give the open time to get into its 150 ms
    // refresh before the close arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    // Normally the open entered first and ends with "not found". If its thread was held up past
    // the 50 ms, it meets a closed library, so that status is accepted too.
    const ZV_STATUS opened = open.get();
    EXPECT_TRUE(opened == ZV_STATUS_NOT_FOUND_DEVICE || opened == ZV_STATUS_NOT_INIT_API) << opened;
}

// Threads that each open, read, start and close a device while others close the library: a call
// that meets the closing gets "not initialised" or "invalid handle", never freed memory (the
// sanitizer runs see to that) and never another status.
TEST_F(CApiFixture, ClosingTheLibraryBesideOpensAndFeatureCallsOfOtherThreads)
{
    const USB2_CAMERA usb2("U2S");
    const int kThreads = 6;
    const int kRounds = 15;
    std::mutex lock;
    std::vector<std::string> unexpected;
    // Returns true only for success. An allowed refusal gives false without being recorded, so
    // callers can use the result to decide whether to go on. Anything else is recorded here, on
    // the thread that made the call, because the last error text is per thread.
    auto expect = [&](const char* call, ZV_STATUS status, std::initializer_list<ZV_STATUS> allowed) {
        if (std::find(allowed.begin(), allowed.end(), status) != allowed.end())
            return status == ZV_STATUS_SUCCESS;
        std::lock_guard<std::mutex> guard(lock);
        unexpected.push_back(std::string(call) + " " + std::to_string(status) + " " + LastErrorText());
        return false;
    };
    // What a call on a handle opened earlier may meet: the library still open, closed, or closed
    // and initialised again by another thread. In the last case the library answers, but no longer
    // knows the handle.
    const std::initializer_list<ZV_STATUS> gone = {ZV_STATUS_SUCCESS, ZV_STATUS_NOT_INIT_API, ZV_STATUS_INVALID_HANDLE};
    auto worker = [&](int thread) {
        for (int round = 0; round < kRounds; ++round) {
            // Repeated every round, since any thread may have closed the library since the last
            // one.
            expect("init", ZVInitLib(), {ZV_STATUS_SUCCESS});
            uint32_t count = 0;
            // A zero count has to be skipped because the index below is taken modulo count. The
            // skip also passes over this round's library close.
            if (!expect("update", ZVUpdateDeviceList(&count, 300), {ZV_STATUS_SUCCESS, ZV_STATUS_NOT_INIT_API}) ||
                count == 0)
                continue;
            // The index moves with thread and round and stays within 1 to count: with a count of
            // 4, thread 2 in round 3 asks for 5 % 4 + 1 = 2. Threads therefore sometimes meet on
            // one device and sometimes work on different ones.
            ZV_DEV_HANDLE device = nullptr;
            // Another thread holds the device, or a library close emptied the list meanwhile.
            if (expect("open", ZVOpenDeviceByIndex(static_cast<uint32_t>(thread + round) % count + 1, &device),
                       {ZV_STATUS_SUCCESS, ZV_STATUS_NOT_INIT_API, ZV_STATUS_INVALID_ACCESS,
                        ZV_STATUS_OUT_OF_RANGE})) {
                int64_t width = 0;
                expect("read", ZVGetInt(device, ZV_FEATURE_Width, &width), gone);
                expect("start", ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), gone);
                expect("close", ZVCloseDevice(device), gone);
            }
            // True in rounds 2, 5, 8, 11 and 14, so each of the six threads closes the library at
            // most five times, while the others are anywhere in their sequence.
            if (round % 3 == 2)
                expect("close library", ZVCloseLib(), {ZV_STATUS_SUCCESS});
        }
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(worker, thread);
    for (std::thread& thread : threads)
        thread.join();
    // Reported from the main thread after the joins, when no worker can still add to the list and
    // the lock is no longer needed.
    for (const std::string& text : unexpected)
        ADD_FAILURE() << text;
}

// ------------------------------------------------------------------ enumeration

TEST_F(CApiFixture, BaseInfoListsGigEInMacOrderThenUsbWithTerminatedTexts)
{
    InitAndList();
    // A null buffer asks only for the size in bytes, which is the number of devices times the
    // record size.
    size_t size = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(nullptr, &size));
    ASSERT_EQ(kDeviceCount * sizeof(ZV_DEVICE_BASE_INFO), size);

    std::vector<ZV_DEVICE_BASE_INFO> infos(kDeviceCount);
    // One byte too few is refused as a whole, and the size comes back as 0 rather than as the size
    // needed.
    size_t shortSize = size - 1;
    EXPECT_EQ(ZV_STATUS_NEED_MORE_BUFFER, ZVGetAllDeviceBaseInfo(infos.data(), &shortSize));
    EXPECT_EQ(0u, shortSize);
    EXPECT_EQ("{-9}{Need more buffer for all device info}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetAllDeviceBaseInfo(infos.data(), nullptr));

    // Filled with a non-zero pattern, so the zero bytes found later in the reserved fields and at
    // the end of the texts must have been written by the library.
    std::memset(infos.data(), 0x7F, size);
    // A buffer larger than needed is accepted, and the size is lowered to the bytes actually
    // filled.
    size_t fullSize = size + 100;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(infos.data(), &fullSize));
    EXPECT_EQ(size, fullSize);
    EXPECT_STREQ("SN-camA", infos[0].szSN);
    EXPECT_STREQ("user-camA", infos[0].szUserID);
    EXPECT_STREQ("camA", infos[0].szDeviceID);
    EXPECT_STREQ("FakeCam", infos[0].szModelName);
    EXPECT_EQ(ZV_DEVICE_CLASS_GEV, infos[0].deviceClass);
    EXPECT_EQ(ZV_DEVICE_ACCESS_STATUS_READWRITE, infos[0].accessStatus);
    EXPECT_STREQ("SN-camB", infos[1].szSN);
    EXPECT_EQ(Serial(1), infos[2].szSN);
    EXPECT_EQ(ZV_DEVICE_CLASS_U3V, infos[2].deviceClass);
    EXPECT_EQ(Serial(2), infos[3].szSN);
    // The model name is longer than its field: 31 characters are kept and the terminator takes the
    // next place.
    EXPECT_EQ(std::string(kLongModel).substr(0, 31), infos[3].szModelName);
    for (const ZV_DEVICE_BASE_INFO& info : infos) {
        EXPECT_EQ(0, info.reserved[0]);
        EXPECT_EQ(0, info.reserved[299]);
        EXPECT_EQ('\0', info.szDisplayName[sizeof info.szDisplayName - 1]);
    }

    uint32_t count = 0;
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVUpdateDeviceList(nullptr, 100));
    EXPECT_EQ("{-5}{NULL Pointer}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    EXPECT_EQ(kDeviceCount, count);
}

TEST_F(CApiFixture, IPInfoOfGigEDevicesOnly)
{
    InitAndList();
    ZV_DEVICE_IP_INFO info;
    // The pattern makes fields the library leaves untouched visible, such as a reserved byte that
    // is not cleared.
    std::memset(&info, 0x7F, sizeof info);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetDeviceIPInfo(1, &info));
    EXPECT_STREQ("camA", info.szDeviceID);
    EXPECT_STREQ("192.168.77.10", info.szIP);
    EXPECT_STREQ("255.255.255.0", info.szSubnetMask);
    EXPECT_STREQ("192.168.77.1", info.szGateway);
    // The last four bytes repeat the camera's address: C0-A8-4D-0A is 192.168.77.10. The opening
    // tests use this same MAC as a key for camA.
    EXPECT_STREQ("00-CC-C0-A8-4D-0A", info.szMAC);
    EXPECT_STREQ("192.168.77.2", info.szNICIP);
    EXPECT_STREQ("Fake interface if0", info.szNICDescription);
    EXPECT_EQ(0, info.reserved[511]);

    // With indexes starting at 1, the first two rows lie just outside either end of the list.
    // Index 3 is valid but belongs to the first USB camera, which has no IP information.
    struct
    {
        uint32_t index;
        ZV_STATUS status;
        const char* text;
    } const refusals[] = {
        {0, ZV_STATUS_OUT_OF_RANGE, "{-11}{Index out of range}"},
        {kDeviceCount + 1, ZV_STATUS_OUT_OF_RANGE, "{-11}{Index out of range}"},
        {3, ZV_STATUS_INVALID_PARAMETER, "{-5}{The device is not GEV}"},
    };
    for (const auto& row : refusals) {
        EXPECT_EQ(row.status, ZVGetDeviceIPInfo(row.index, &info)) << row.index;
        EXPECT_EQ(row.text, LastErrorText()) << row.index;
    }
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetDeviceIPInfo(1, nullptr));
}

TEST_F(CApiFixture, CameraSeenThroughTwoAdaptersIsListedOnce)
{
    m_fake.AddInterface("if1", "GEV", "10.0.0.2");
    m_fake.SetDevices("if1", "camA@192.168.77.10");
    InitAndList();
}

TEST_F(CApiFixture, CamerasWithoutReadableMacAreNotMerged)
{
    // Without a MAC both GigE cameras have the same empty text. Were that taken as proof of one
    // camera, they would collapse into one entry and index 2 would be a USB camera, which refuses
    // the IP query.
    m_fake.SetInterfaceOption("if0", "macUnreadable", 1);
    InitAndList();
    for (uint32_t index : {1u, 2u}) {
        ZV_DEVICE_IP_INFO info;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetDeviceIPInfo(index, &info));
        EXPECT_STREQ("", info.szMAC) << index;
        EXPECT_STRNE("", info.szIP) << index;
    }
}

// A selector walk that reads another count than the producer lists fails the adapter's update: its
// cameras are left out rather than listed with empty records.
TEST_F(CApiFixture, GigEInformationOfAnotherCountListsNoneOfThatAdapter)
{
    m_fake.SetInterfaceOption("if0", "infoCount", 0);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    uint32_t count = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
    // The two GigE cameras of if0 are missing while the USB cameras stay, and the update as a
    // whole still succeeds.
    EXPECT_EQ(kDeviceCount - 2, count);
}

// ------------------------------------------------------------------ opening

TEST_F(CApiFixture, OpenModesFindTheirDevice)
{
    InitAndList();
    // Kept in a variable because the table stores only the pointer from c_str(), which would
    // dangle if it came from a temporary.
    const std::string serial = Serial(1);
    // An index key is read as far as its digits go, so "2abc" opens device 2. The MAC row and the
    // user ID row name the same camera, so each row must close its handle before the next one
    // opens.
    struct
    {
        const char* key;
        ZV_OPEN_MODE mode;
    } const rows[] = {
        {serial.c_str(), ZV_OPEN_SN},      {"192.168.77.11", ZV_OPEN_IP}, {"00-CC-C0-A8-4D-0A", ZV_OPEN_MAC},
        {"4", ZV_OPEN_INDEX},              {"2abc", ZV_OPEN_INDEX},       {"user-camA", ZV_OPEN_USERID},
    };
    for (const auto& row : rows) {
        ZV_DEV_HANDLE handle = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(row.key, row.mode, &handle)) << row.key << " " << LastErrorText();
        EXPECT_NE(nullptr, handle);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle)) << row.key;
    }
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVOpenDeviceByIndex(3, &handle));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

TEST_F(CApiFixture, OpenRefusalsInCheckOrder)
{
    InitAndList();
    struct
    {
        const char* key;
        // Mode and access are plain integers here so that rows can hold values outside the defined
        // ones.
        int32_t mode;
        int32_t access;
        ZV_STATUS status;
        const char* text;
    } const rows[] = {
        {"", ZV_OPEN_SN, ZV_ACCESS_CONTROL, ZV_STATUS_INVALID_PARAMETER, "{-5}{ZV_OPEN_PARAM::pszContent's length is 0}"},
        {"x", 5, 1, ZV_STATUS_INVALID_PARAMETER, "{-5}{Error Open Mode}"},
        {"x", -1, ZV_ACCESS_CONTROL, ZV_STATUS_INVALID_PARAMETER, "{-5}{Error Open Mode}"},
        {"x", ZV_OPEN_SN, 1, ZV_STATUS_INVALID_PARAMETER, "{-5}{Error Access Mode}"},
        {"x", ZV_OPEN_SN, 5, ZV_STATUS_INVALID_PARAMETER, "{-5}{Error Access Mode}"},
        {"256.1.1.1", ZV_OPEN_IP, ZV_ACCESS_CONTROL, ZV_STATUS_INVALID_PARAMETER, "{-5}{IP string is wrong format}"},
        {"0.1.2.3", ZV_OPEN_IP, ZV_ACCESS_CONTROL, ZV_STATUS_INVALID_PARAMETER, "{-5}{IP string is wrong format}"},
        {"00-cc-c0-a8-4d-0a", ZV_OPEN_MAC, ZV_ACCESS_CONTROL, ZV_STATUS_NOT_FOUND_DEVICE, "{-3}{Not found device}"},
        {"00:CC:C0:A8:4D:0A", ZV_OPEN_MAC, ZV_ACCESS_CONTROL, ZV_STATUS_NOT_FOUND_DEVICE, "{-3}{Not found device}"},
        {"nobody", ZV_OPEN_SN, ZV_ACCESS_CONTROL, ZV_STATUS_NOT_FOUND_DEVICE, "{-3}{Not found device}"},
        {"nobody", ZV_OPEN_USERID, ZV_ACCESS_CONTROL, ZV_STATUS_NOT_FOUND_DEVICE, "{-3}{Not found device}"},
        {"0", ZV_OPEN_INDEX, ZV_ACCESS_CONTROL, ZV_STATUS_OUT_OF_RANGE, "{-11}{Index should not be 0}"},
        {"abc", ZV_OPEN_INDEX, ZV_ACCESS_CONTROL, ZV_STATUS_OUT_OF_RANGE, "{-11}{Index should not be 0}"},
        {"-1", ZV_OPEN_INDEX, ZV_ACCESS_CONTROL, ZV_STATUS_OUT_OF_RANGE, "{-11}{Index out of range}"},
    };
    // Row {"x", 5, 1} has both mode and access wrong and reports the mode, so the mode is checked
    // first. A MAC in lower case or with colons is not a format error; it simply matches no
    // device. As an index, "abc" reads as 0 and gets the message for 0, while "-1" passes that
    // check and fails the range check.
    for (const auto& row : rows) {
        ZV_DEV_HANDLE handle = nullptr;
        const ZV_OPEN_PARAM param{row.key, row.mode, row.access};
        EXPECT_EQ(row.status, ZVOpenDevice(&param, &handle)) << row.key;
        EXPECT_EQ(row.text, LastErrorText()) << row.key;
        EXPECT_EQ(nullptr, handle);
    }

    ZV_DEV_HANDLE handle = nullptr;
    const ZV_OPEN_PARAM noKey{nullptr, ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    const ZV_OPEN_PARAM fine{"x", ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVOpenDevice(nullptr, &handle));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVOpenDevice(&noKey, &handle));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVOpenDevice(&fine, nullptr));
    EXPECT_EQ("{-5}{NULL Pointer}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_OUT_OF_RANGE, ZVOpenDeviceByIndex(0, &handle));
    EXPECT_EQ(ZV_STATUS_OUT_OF_RANGE, ZVOpenDeviceByIndex(kDeviceCount + 1, &handle));
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVOpenDeviceByIndex(1, nullptr));
}

TEST_F(CApiFixture, ADeviceOpensOnceUntilItsHandleCloses)
{
    InitAndList();
    ZV_DEV_HANDLE first = nullptr;
    ZV_DEV_HANDLE second = nullptr;
    // Serial(2) is the camera at index 4. Opening it by serial and then by index is refused as
    // well, so the check concerns the device and not the key it was opened with.
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(2).c_str(), ZV_OPEN_SN, &first));
    EXPECT_EQ(ZV_STATUS_INVALID_ACCESS, Open(Serial(2).c_str(), ZV_OPEN_SN, &second));
    EXPECT_EQ("{-8}{The device has already been opened}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_ACCESS, ZVOpenDeviceByIndex(4, &second));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(first));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVOpenDeviceByIndex(4, &second));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(second));
}

TEST_F(CApiFixture, TwoThreadsOpeningOneDeviceGetOneHandle)
{
    InitAndList();
    std::atomic<int> ready{0};
    auto open = [&ready] {
        ++ready;
        while (ready < 2) {
        }
        ZV_DEV_HANDLE handle = nullptr;
        return Open("SN-camA", ZV_OPEN_SN, &handle);
    };
    std::future<ZV_STATUS> first = std::async(std::launch::async, open);
    std::future<ZV_STATUS> second = std::async(std::launch::async, open);
    // Both results are collected before judging, as either thread may win. The comparisons count
    // as 0 or 1, so each sum of 1 means exactly one winner and exactly one refusal.
    const ZV_STATUS a = first.get();
    const ZV_STATUS b = second.get();
    EXPECT_EQ(1, (a == ZV_STATUS_SUCCESS) + (b == ZV_STATUS_SUCCESS)) << a << " " << b;
    EXPECT_EQ(1, (a == ZV_STATUS_INVALID_ACCESS) + (b == ZV_STATUS_INVALID_ACCESS)) << a << " " << b;
}

TEST_F(CApiFixture, AMissRefreshesTheListOnce)
{
    InitAndList();
    // Added after the list was made, so the open can find it only by refreshing the list itself.
    ZvSim::CAMERA_IDENTITY late;
    late.SerialNumber = Serial(3);
    ZvSim::U3VAddCamera(late);
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(3).c_str(), ZV_OPEN_SN, &handle)) << LastErrorText();
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
    size_t size = 0;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(nullptr, &size));
    // The refresh made by the open stays in effect: the stored list has grown by one record
    // without an update call from here.
    EXPECT_EQ((kDeviceCount + 1) * sizeof(ZV_DEVICE_BASE_INFO), size);
}

// A USB3 Vision camera unplugged and plugged in again is listed by the next update and opens by
// its serial number: the only one (the list went empty in between) or one of two, also when the
// update that saw it gone had the time-out 0.
TEST_F(CApiFixture, RepluggedUSBCameraIsListedAndOpensBySerialAfterTheNextUpdate)
{
    struct CASE
    {
        const char* name;
        // How many cameras are pulled, counted from the first one. With 2 no USB3 camera is left;
        // with 1 the second stays listed.
        size_t unplugged;
        uint32_t timeoutWhileGone;
    };
    InitAndList();
    // The driver lists the cameras in the order they were plugged in.
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras = ZvSim::U3VCameras();
    ASSERT_EQ(2u, cameras.size());
    for (const CASE& c : {CASE{"the only one", 2, 1000}, CASE{"one of two", 1, 1000}, CASE{"the only one, time-out 0", 2, 0}}) {
        SCOPED_TRACE(c.name);
        for (size_t n = 0; n < c.unplugged; ++n)
            cameras[n]->Unplug();
        uint32_t count = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, c.timeoutWhileGone));
        // With four devices and two unplugged, the count goes from 4 to 2, then to 3 once the
        // first camera is back, and to 4 at the end of the case.
        EXPECT_EQ(kDeviceCount - c.unplugged, count);
        cameras[0]->Replug();
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        EXPECT_EQ(kDeviceCount - c.unplugged + 1, count);
        const std::vector<std::string> serials = ListedSerials();
        EXPECT_NE(serials.end(), std::find(serials.begin(), serials.end(), Serial(1)));
        ZV_DEV_HANDLE handle = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &handle)) << LastErrorText();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
        // Brings back whatever is still unplugged, so that the next case starts from the full
        // list; the assertion on the count guards this.
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : cameras)
            camera->Replug();
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        ASSERT_EQ(kDeviceCount, count);
    }
}

// A program that kept its handle while the camera was unplugged and plugged in again is told that
// the open handle belongs to a camera that went away; closed, the camera opens anew.
TEST_F(CApiFixture, AHandleKeptOverAReplugSaysItsCameraWentAway)
{
    InitAndList();
    ZV_DEV_HANDLE stale = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &stale)) << LastErrorText();
    const std::shared_ptr<ZvSim::CU3VSimDevice> camera = ZvSim::U3VCameras().at(0);
    // No update runs between the two steps, so the library never sees a list without this camera
    // and has to recognise the old handle as stale by other means.
    camera->Unplug();
    camera->Replug();
    uint32_t count = 0;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    ZV_DEV_HANDLE handle = nullptr;
    EXPECT_EQ(ZV_STATUS_INVALID_ACCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &handle));
    EXPECT_NE(std::string::npos, LastErrorText().find("the open handle belongs to a camera that went away"))
        << LastErrorText();
    // The stale handle still closes normally, and doing so is what releases the serial number for
    // a new open.
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(stale));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(Serial(1).c_str(), ZV_OPEN_SN, &handle)) << LastErrorText();
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

TEST_F(CApiFixture, AnUnlistedAddressOpensDirectlyAndIsNotFoundWhenNoAdapterOpensIt)
{
    InitAndList();
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("192.168.77.50", ZV_OPEN_IP, &handle)) << LastErrorText();
    // A handle opened by address carries no address text; the adapter refuses the second open.
    ZV_DEV_HANDLE again = nullptr;
    // A second open of a listed device gives INVALID_ACCESS. This address is not in the list, so
    // the refusal comes from the adapter and reaches the caller as "not found".
    EXPECT_EQ(ZV_STATUS_NOT_FOUND_DEVICE, Open("192.168.77.50", ZV_OPEN_IP, &again));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));

    // Makes the producer's own open call fail. The library does not pass that number on; it
    // reports "not found" with the address in the text.
    m_fake.SetResult("IFOpenDevice", -1011, "no answer");
    EXPECT_EQ(ZV_STATUS_NOT_FOUND_DEVICE, Open("192.168.77.51", ZV_OPEN_IP, &handle));
    EXPECT_EQ("{-3}{Can't open device by IP: 192.168.77.51}", LastErrorText());
    m_fake.ClearResult("IFOpenDevice");
    // The refusal left nothing half open: the address opens once the adapter answers.
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("192.168.77.51", ZV_OPEN_IP, &handle)) << LastErrorText();
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

TEST_F(CApiFixture, ADeviceWithoutStreamsIsClosedAgain)
{
    InitAndList();
    // The device itself opens but offers no stream, so the library has to undo a half-finished
    // open. Had it stayed open, the second attempt below would be refused as already opened.
    m_fake.SetStreamCount(0);
    ZV_DEV_HANDLE handle = nullptr;
    EXPECT_EQ(ZV_STATUS_ERROR, Open("SN-camA", ZV_OPEN_SN, &handle));
    EXPECT_EQ("{-1}{DataStream's number is 0}", LastErrorText());
    m_fake.SetStreamCount(1);
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &handle));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

// ------------------------------------------------------------------ handles

TEST_F(CApiFixture, MadeUpAndClosedHandlesAreInvalidWithoutFault)
{
    InitAndList();
    ZV_DEV_HANDLE closed = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVOpenDeviceByIndex(1, &closed));
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(closed));
    int local = 0;
    // Null, readable memory that is no device, an address that would fault if read, and a handle
    // that was valid until its close. All must be recognised without reading through the pointer.
    const ZV_DEV_HANDLE madeUp[] = {nullptr, &local, reinterpret_cast<ZV_DEV_HANDLE>(0x10), closed};
    for (ZV_DEV_HANDLE handle : madeUp) {
        int64_t value = 0;
        ZV_EVENT_CALLBACK_HANDLE registration = nullptr;
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVCloseDevice(handle));
        EXPECT_EQ("{-6}{Invalid device handle}", LastErrorText());
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVGetInt(handle, ZV_FEATURE_Width, &value));
        // The frame pointer is null too, yet the handle is what gets reported, so the handle is
        // checked first.
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVGetImage(handle, nullptr, 0));
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE,
                  ZVRegisterDeviceOfflineCallback(handle, nullptr, [](void*) {}, &registration));
    }
}

TEST_F(CApiFixture, CameraTextsLongerThanTheirFieldsAreCutAndTerminated)
{
    InitAndList();
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &handle));  // a GigE camera of the fake producer
    ZV_FLOAT_RANGE range;
    // A non-zero fill shows that the terminator comes from the library. The lengths below are
    // taken with strnlen, so a text without one would fail the comparison instead of being read
    // past its field.
    std::memset(&range, 0x55, sizeof range);
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetFloatRange(handle, ZV_FEATURE_ExposureTime, &range)) << LastErrorText();
    // The unit keeps seven characters, with the terminator at index 7.
    EXPECT_EQ(std::string("microse"), std::string(range.szUnit, strnlen(range.szUnit, sizeof range.szUnit)));
    EXPECT_EQ(0, range.szUnit[7]);

    ZV_ENUM_DESCRIPTION entries[2];
    std::memset(entries, 0x55, sizeof entries);
    size_t size = sizeof entries;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetEnumDescription(handle, ZV_FEATURE_PixelFormat, entries, &size))
        << LastErrorText();
    const std::string longName = "Mono8_WithASymbolicNameLongerThanTheSixtyFourCharacterFieldOfTheEnumRecord";
    const char* const symbolic = entries[0].szSymbolic;
    // The same rule for a field of 64: 63 characters and a terminator. The longer name must not
    // spill over into the second record, whose text is checked next.
    EXPECT_EQ(longName.substr(0, 63), std::string(symbolic, strnlen(symbolic, sizeof entries[0].szSymbolic)));
    EXPECT_EQ(0, entries[0].szSymbolic[63]);
    EXPECT_STREQ("Mono16", entries[1].szSymbolic);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

TEST_F(CApiFixture, FeatureChecksRunInTheirOrder)
{
    InitAndList();
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVOpenDeviceByIndex(3, &handle));
    int64_t value = 0;
    EXPECT_EQ(ZV_STATUS_ERROR_TYPE, ZVGetInt(handle, ZV_FEATURE_ExposureTime, &value));
    EXPECT_EQ("{-10}{FeatureID type error}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetInt(handle, 0x140003EE, &value));
    EXPECT_EQ("{-5}{Invalid feature ID}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetInt(handle, ZV_FEATURE_Width, nullptr));
    EXPECT_EQ("{-5}{NULL Pointer}", LastErrorText());
    // Both this call and the one below get a bad feature ID and a null pointer. ZVIsImplemented
    // reports the pointer and ZVIsReadable the ID, so the two functions check in opposite order.
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVIsImplemented(handle, 0x80000000u, nullptr));
    EXPECT_EQ("{-5}{NULL Pointer}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVIsReadable(handle, 0x80000000u, nullptr));
    EXPECT_EQ("{-5}{Invalid feature ID}", LastErrorText());
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

// ------------------------------------------------------------------ callbacks

struct OFFLINE_PROBE
{
    ZV_DEV_HANDLE self = nullptr;
    ZV_DEV_HANDLE other = nullptr;
    // The results start at 1, which no check expects, so a step the callback never reached shows
    // up as a failure. They are atomic because the callback writes them on another thread.
    std::atomic<ZV_STATUS> closeSelf{1};
    std::atomic<ZV_STATUS> closeLib{1};
    std::atomic<ZV_STATUS> closeOther{1};
    std::atomic<ZV_STATUS> closeLibWhileClosing{1};
    std::promise<void> entered;
    std::atomic<bool> once{false};
};

// Refused closes of its own device and the library, then, while the main thread is closing
// this device, a close of the other device and another refused library close.
void OnOffline(void* user)
{
    OFFLINE_PROBE& probe = *static_cast<OFFLINE_PROBE*>(user);
    // Only the first event does the work; a second set_value on the promise would throw.
    if (probe.once.exchange(true))
        return;
    probe.closeSelf = ZVCloseDevice(probe.self);
    probe.closeLib = ZVCloseLib();
    probe.entered.set_value();
    // Gives the main thread time to see the promise, check the first two results and start closing
    // this device, so that the next two calls run while that close is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    probe.closeOther = ZVCloseDevice(probe.other);
    probe.closeLibWhileClosing = ZVCloseLib();
}

TEST_F(CApiFixture, ACallbackClosesAnotherDeviceWhileItsOwnIsClosing)
{
    InitAndList();
    OFFLINE_PROBE probe;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camA", ZV_OPEN_SN, &probe.self));
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open("SN-camB", ZV_OPEN_SN, &probe.other));
    ZV_EVENT_CALLBACK_HANDLE registration = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(probe.self, &probe, OnOffline, &registration));
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVUnregisterDeviceOfflineCallback(probe.self, nullptr));
    EXPECT_EQ("{-6}{Invalid event callback handle}", LastErrorText());

    // The result must be above zero: at least one registered handler was reached, otherwise the
    // wait below could only time out.
    ASSERT_LT(0u, m_fake.FireEvent(1000, 0, nullptr, 0));
    std::future<void> entered = probe.entered.get_future();
    ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, probe.closeSelf.load());
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, probe.closeLib.load());

    std::future<ZV_STATUS> close = std::async(std::launch::async, [&probe] { return ZVCloseDevice(probe.self); });
    // A close that held the open-list lock while waiting for the callback thread never ends.
    ASSERT_EQ(std::future_status::ready, close.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(ZV_STATUS_SUCCESS, close.get());
    // These two can be read at once, because the close has waited for the callback to end. The
    // handle of the other device is already gone, so closing it again below is refused.
    EXPECT_EQ(ZV_STATUS_SUCCESS, probe.closeOther.load());
    EXPECT_EQ(ZV_STATUS_INVALID_CALL, probe.closeLibWhileClosing.load());
    EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVCloseDevice(probe.other));
}

// ------------------------------------------------------------------ last error

TEST_F(CApiFixture, LastErrorIsPerThreadAndFollowsTheSizeProtocol)
{
    InitAndList();
    auto failOn = [](std::function<ZV_STATUS()> call) {
        // The call is captured by value because failOn returns while the thread may still be
        // running. The error is read on the same thread that caused it.
        return std::async(std::launch::async, [call] {
            call();
            int32_t code = 0;
            const std::string text = LastErrorText(&code);
            return std::to_string(code) + " " + text;
        });
    };
    // Two different failures may overlap in time, and each thread must still read its own code and
    // text.
    std::future<std::string> handleFailure = failOn([] { return ZVCloseDevice(nullptr); });
    std::future<std::string> pointerFailure = failOn([] { return ZVOpenDevice(nullptr, nullptr); });
    EXPECT_EQ("-6 {-6}{Invalid device handle}", handleFailure.get());
    EXPECT_EQ("-5 {-5}{NULL Pointer}", pointerFailure.get());

    std::thread([] {
        int32_t code = 1;
        size_t size = 0;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetLastError(&code, nullptr, &size));
        // A thread without a failure gets the "no error" text: 22 characters plus the terminator
        // make 23.
        EXPECT_EQ(23u, size);
        EXPECT_EQ(0, code);
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVCloseDevice(nullptr));
        const std::string text = "{-6}{Invalid device handle}";
        // The text has 27 characters and needs 28 bytes with its terminator, so this buffer is one
        // byte short and the size comes back as 0.
        std::string buffer(text.size(), 'x');
        size = buffer.size();
        EXPECT_EQ(ZV_STATUS_NEED_MORE_BUFFER, ZVGetLastError(&code, buffer.data(), &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(ZV_STATUS_INVALID_PARAMETER, ZVGetLastError(&code, buffer.data(), nullptr));
        // Neither refused query has put -6 into the code. The stored error has survived them as
        // well, and reading it twice below gives the same text, so reading does not clear it.
        EXPECT_EQ(0, code);
        EXPECT_EQ(text, LastErrorText(&code));
        EXPECT_EQ(text, LastErrorText(&code));
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, code);
    }).join();
}
}
