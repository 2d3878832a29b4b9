/*
 * Tests device requests through the Win32-style calls with a fake provider and a fake device. The
 * fixture registers the provider, CreateFileA asks it for paths it claims, and the device either
 * echoes at once or parks the OVERLAPPED record until a test completes or cancels it. The tests
 * follow such a record from issue to completion, including reuse by a polling waiter, and check
 * that closing the handle ends both the requests and the device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestHandles.h"

using namespace ZvOS;

namespace {

constexpr DWORD IOCTL_ECHO = 1;     // answers at once
constexpr DWORD IOCTL_PENDING = 2;  // completes later, by Complete or CancelAll

class CFakeDevice : public IDevice {
public:
    // The counter belongs to the provider, so a device must be destroyed before its provider;
    // tests read the counter to see whether a device still exists.
    explicit CFakeDevice(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
    ~CFakeDevice() override { --m_alive; }

    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   OVERLAPPED* overlapped) override {
        if (code == IOCTL_ECHO) {
            // The smaller size bounds the copy, so a short output buffer gets only the first
            // bytes.
            const DWORD size = std::min(inSize, outSize);
            std::memcpy(out, in, size);
            if (returned)
                *returned = size;
            return TRUE;
        }
        if (code == IOCTL_PENDING && overlapped) {
            // Tests complete requests from a second thread, so the list is guarded. Only the
            // pointer is stored: the caller's record must outlive the request.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending.push_back(overlapped);
            // FALSE together with ERROR_IO_PENDING is the Win32 way to say that the request was
            // accepted and will finish later.
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }

    void CancelAll() override { CompleteAll(ERROR_OPERATION_ABORTED, 0); }

    void CompleteAll(DWORD status, DWORD bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (OVERLAPPED* overlapped : m_pending)
            CompleteOverlapped(overlapped, status, bytes);
        // Clearing under the same lock makes sure that no record is completed twice, for example
        // by CompleteAll and then by the CancelAll of a close.
        m_pending.clear();
    }

private:
    std::atomic<int>& m_alive;
    std::mutex m_mutex;
    std::vector<OVERLAPPED*> m_pending;
};

class CFakeProvider : public IDeviceProvider {
public:
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // \\.\fake0 is claimed, /tmp/fake is not.
    bool Claims(const char* path) const override { return std::string(path).rfind("\\\\.\\fake", 0) == 0; }
    IDevice* Open(const char* path) override {
        if (std::string(path) == "\\\\.\\fake-absent") {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // The handle made by CreateFileA owns the device. This pointer is only a side door for the
        // tests and dangles once the handle is closed.
        last = new CFakeDevice(alive);
        return last;
    }

    std::atomic<int> alive{0};
    CFakeDevice* last = nullptr;
};

class CDevices : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeviceProvider(&m_provider); }
    // The registry was given the fixture's own member, so it has to forget it before the fixture
    // is destroyed.
    void TearDown() override { UnregisterDeviceProvider(&m_provider); }

    HANDLE Open(const char* path) {
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    }

    CFakeProvider m_provider;
};

TEST_F(CDevices, SynchronousRequestAndRefusedOpen) {
    CHandle device(Open("\\\\.\\fake0"));
    ASSERT_NE(INVALID_HANDLE_VALUE, device.get());
    char in[4] = {'a', 'b', 'c', 'd'};
    char out[4] = {};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device.get(), IOCTL_ECHO, in, 4, out, 4, &returned, nullptr));
    EXPECT_EQ(4u, returned);
    EXPECT_EQ(0, std::memcmp(in, out, 4));
    // Code 99 is neither of the two the fake knows, so the device's own refusal must reach the
    // caller through the last error.
    EXPECT_FALSE(DeviceIoControl(device.get(), 99, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());

    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("\\\\.\\fake-absent"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(CDevices, PendingRequestCompletesThroughItsEvent) {
    CHandle device(Open("\\\\.\\fake0"));
    // The event has to start signalled, or the WAIT_TIMEOUT after the request would not show that
    // issuing it reset the event.
    CHandle event = MakeEvent(true, true);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    EXPECT_FALSE(DeviceIoControl(device.get(), IOCTL_PENDING, nullptr, 0, nullptr, 0, nullptr, &overlapped));
    EXPECT_EQ(ERROR_IO_PENDING, GetLastError());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event.get(), 0)) << "issuing a request resets its event";

    DWORD transferred = 0;
    // Asking without waiting must report the request as unfinished, not as failed.
    EXPECT_FALSE(GetOverlappedResult(device.get(), &overlapped, &transferred, FALSE));
    EXPECT_EQ(ERROR_IO_INCOMPLETE, GetLastError());

    std::thread completer([this] {
        Sleep(20);
        m_provider.last->CompleteAll(ERROR_SUCCESS, 512);
    });
    // No device handle is given: the status, the byte count and the event are all reached through
    // the record.
    EXPECT_TRUE(GetOverlappedResult(nullptr, &overlapped, &transferred, TRUE)) << "the record is enough";
    EXPECT_EQ(512u, transferred);
    completer.join();
}

// A waiter that sees the status by polling may reuse its record at once; the
// completion must not touch the record after publishing the status, nor signal
// the event the record names afterwards.
struct REUSE_CASE {
    const char* name;
    bool eventInRecord;
    BOOL wait;  // with no event, wait=TRUE polls too
};

class CRecordReuse : public CDevices, public ::testing::WithParamInterface<REUSE_CASE> {};

TEST_P(CRecordReuse, PollingWaiterReusesTheRecordAtOnce) {
    CHandle device(Open("\\\\.\\fake0"));
    CHandle requestEvent = MakeEvent(true);
    CHandle nextEvent = MakeEvent(true);
    // The overlap of completion and reuse is a matter of timing, so many rounds are run to give it
    // a chance to occur.
    for (int round = 0; round < 200; ++round) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = GetParam().eventInRecord ? requestEvent.get() : nullptr;
        ResetEvent(nextEvent.get());
        ASSERT_FALSE(DeviceIoControl(device.get(), IOCTL_PENDING, nullptr, 0, nullptr, 0, nullptr, &overlapped));
        std::thread completer([this] { m_provider.last->CompleteAll(ERROR_SUCCESS, 64); });
        DWORD transferred = 0;
        // With wait FALSE this loop does the polling. With wait TRUE and no event, the polling
        // happens inside the call.
        while (!GetOverlappedResult(nullptr, &overlapped, &transferred, GetParam().wait))
            ASSERT_EQ(ERROR_IO_INCOMPLETE, GetLastError());
        // The completer may still be inside its completion call here. If it read hEvent only after
        // publishing the status, it would find nextEvent and signal that one.
        overlapped = OVERLAPPED{};
        overlapped.hEvent = nextEvent.get();
        // Joining before the checks ensures that a late signal would already have arrived.
        completer.join();
        EXPECT_EQ(64u, transferred) << round;
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(nextEvent.get(), 0)) << "round " << round;
        if (GetParam().eventInRecord) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(requestEvent.get(), 0)) << "round " << round;
        }
    }
}

// The names become part of the test names, as in
// PollingWaiterReusesTheRecordAtOnce/PollWithoutEvent, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Waiters, CRecordReuse,
                         ::testing::Values(REUSE_CASE{"PollWithoutEvent", false, TRUE},
                                           REUSE_CASE{"PollBesideEvent", true, FALSE}),
                         [](const ::testing::TestParamInfo<REUSE_CASE>& info) { return info.param.name; });

TEST_F(CDevices, CancelIoAndCloseAbortPendingRequests) {
    // A raw handle, since the test closes it itself and goes on to use the closed value.
    HANDLE device = Open("\\\\.\\fake0");
    CHandle event = MakeEvent(false);
    OVERLAPPED first{};
    first.hEvent = event.get();
    DeviceIoControl(device, IOCTL_PENDING, nullptr, 0, nullptr, 0, nullptr, &first);
    EXPECT_TRUE(CancelIo(device));
    // Starting at 1 shows that the aborted request really wrote its byte count of 0.
    DWORD transferred = 1;
    EXPECT_FALSE(GetOverlappedResult(device, &first, &transferred, TRUE));
    EXPECT_EQ(ERROR_OPERATION_ABORTED, GetLastError());
    EXPECT_EQ(0u, transferred);

    OVERLAPPED second{};
    second.hEvent = event.get();
    DeviceIoControl(device, IOCTL_PENDING, nullptr, 0, nullptr, 0, nullptr, &second);
    EXPECT_EQ(1, m_provider.alive.load());
    EXPECT_TRUE(CloseHandle(device));
    // The handle is gone by now, so the status is read from the record itself; the close must have
    // completed it before returning.
    EXPECT_EQ(ERROR_OPERATION_ABORTED, static_cast<DWORD>(second.Internal));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.get(), 0));
    EXPECT_EQ(0, m_provider.alive.load()) << "the handle owned the device";
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_ECHO, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(CDevices, UnclaimedPathsAreFilesAndFilesTakeNoDeviceRequests) {
    // A path the provider does not claim must open as an ordinary file; the count of 0 shows that
    // no device was made for it.
    CHandle file(CreateFileA("/proc/self/status", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, file.get());
    EXPECT_EQ(0, m_provider.alive.load());
    EXPECT_FALSE(DeviceIoControl(file.get(), IOCTL_ECHO, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

}  // namespace
