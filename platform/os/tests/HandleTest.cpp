/*
 * Runs a table of handle-taking calls against values that are no open handle, and expects each
 * call to fail with ERROR_INVALID_HANDLE. Separate tests use live handles of the wrong kind and a
 * wait list with one bad entry. The last test covers what these checks rest on: the last error
 * belongs to the calling thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "TestHandles.h"

using namespace ZvOS;

namespace {

struct HANDLE_CALL {
    const char* name;
    // The calls signal failure differently: some return FALSE, others WAIT_FAILED,
    // THREAD_PRIORITY_ERROR_RETURN or a DWORD of -1. Each entry turns its own convention into one
    // bool, so a single loop can check them all.
    std::function<bool(HANDLE)> fails;  // true when the call reports failure for the handle
};

const HANDLE_CALL CALLS[] = {
    {"SetEvent", [](HANDLE h) { return !SetEvent(h); }},
    {"ResetEvent", [](HANDLE h) { return !ResetEvent(h); }},
    {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_FAILED; }},
    {"SetWaitableTimer", [](HANDLE h) { return !SetWaitableTimer(h, -1, 0); }},
    {"ResumeThread", [](HANDLE h) { return ResumeThread(h) == static_cast<DWORD>(-1); }},
    {"GetThreadPriority", [](HANDLE h) { return GetThreadPriority(h) == THREAD_PRIORITY_ERROR_RETURN; }},
    {"ReadFile", [](HANDLE h) { char c; DWORD n; return !ReadFile(h, &c, 1, &n, nullptr); }},
    {"DeviceIoControl", [](HANDLE h) { return !DeviceIoControl(h, 1, nullptr, 0, nullptr, 0, nullptr, nullptr); }},
    {"CancelIo", [](HANDLE h) { return !CancelIo(h); }},
    {"CloseHandle", [](HANDLE h) { return !CloseHandle(h); }},
};

void ExpectEveryCallRefuses(HANDLE handle, const std::string& what) {
    for (const HANDLE_CALL& call : CALLS) {
        // Each call has to set the error itself; without the reset, the value left by the call
        // before it would pass the check.
        SetLastError(ERROR_SUCCESS);
        EXPECT_TRUE(call.fails(handle)) << call.name << " on " << what;
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError()) << call.name << " on " << what;
    }
}

TEST(InvalidHandle, ClosedMadeUpNullAndInvalidHandlesAreRefused) {
    HANDLE closed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    ExpectEveryCallRefuses(closed, "a closed handle");
    ExpectEveryCallRefuses(reinterpret_cast<HANDLE>(0x1234), "a made-up handle");
    ExpectEveryCallRefuses(nullptr, "null");
    ExpectEveryCallRefuses(INVALID_HANDLE_VALUE, "INVALID_HANDLE_VALUE");
    // The address of a live local is readable memory, so it has to be refused for not being a
    // handle, not because touching it fails.
    int local = 0;
    ExpectEveryCallRefuses(&local, "a pointer");
}

TEST(InvalidHandle, AHandleOfAnotherKindIsRefused) {
    // The handle is open and valid, so finding it is not enough: its kind has to be compared with
    // what the call needs.
    CHandle timer(CreateWaitableTimer(nullptr, FALSE, nullptr));
    EXPECT_FALSE(SetEvent(timer.get()));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    CHandle event = MakeEvent(true);
    EXPECT_FALSE(SetWaitableTimer(event.get(), -1, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(static_cast<DWORD>(-1), ResumeThread(event.get()));
}

TEST(InvalidHandle, WaitOnSeveralFailsWhenOneIsInvalid) {
    CHandle event = MakeEvent(true, true);
    // The wait is for any one handle, yet the bad second entry fails the whole call instead of
    // being skipped.
    HANDLE handles[2] = {event.get(), reinterpret_cast<HANDLE>(0x5678)};
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, handles, FALSE, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(LastError, IsKeptPerThread) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::thread other([] {
        // A new thread starts at ERROR_SUCCESS and does not inherit the error set just before.
        // What it sets itself must not show in the first thread after the join.
        EXPECT_EQ(ERROR_SUCCESS, GetLastError());
        SetLastError(ERROR_ACCESS_DENIED);
    });
    other.join();
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

}  // namespace
