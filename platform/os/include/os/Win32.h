// Windows services the suite relies on, served on POSIX. Names, arguments and
// failure conventions follow the Windows calls (null handles, FALSE, 0, error
// codes read with GetLastError); nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HGLOBAL;
typedef void* FARPROC;
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint64_t ULONGLONG;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

// Times in 100-ns units since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The OVERLAPPED record of an asynchronous device request; hEvent is an event from CreateEvent.
struct OVERLAPPED {
    uintptr_t Internal;      // status of the request (0 = success, STATUS_PENDING while running)
    uintptr_t InternalHigh;  // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
    // Optional: run by a device that completes requests in a thread of its own, in that thread,
    // once the request is complete and the device holds none of its locks (CompleteOverlappedAndRun).
    void (*Completed)(void* context);
    void* CompletedContext;
};

namespace ZvOS {

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr uintptr_t STATUS_PENDING = 0x103;

// System error codes used by the suite.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// Thread priorities (Win32 values).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// GlobalAlloc flags.
constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;
constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// CreateFile arguments.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

DWORD GetLastError();
void SetLastError(DWORD error);

// Handles of every kind below are checked against a table of live objects:
// a closed or made-up handle fails with ERROR_INVALID_HANDLE, never a crash.
BOOL CloseHandle(HANDLE handle);

// Events (auto- or manual-reset), waitable on one or several at once.
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Waitable timers: a due time in 100-ns units (negative = relative), an optional period in ms.
HANDLE CreateWaitableTimer(void* security, BOOL manualReset, const char* name);
BOOL SetWaitableTimer(HANDLE timer, int64_t dueTime100ns, int32_t periodMs);
BOOL CancelWaitableTimer(HANDLE timer);

// Threads. A thread handle is signalled when the thread ends.
using ::LPTHREAD_START_ROUTINE;
constexpr DWORD CREATE_SUSPENDED = 0x4;
HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter,
                    DWORD creationFlags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
// Best effort: a priority the system refuses is remembered and reported as success.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// An absolute scheduling priority (1..31, 8 normal, 16 and above real time) mapped to
// SCHED_FIFO or to a nice level. FALSE with ERROR_ACCESS_DENIED when the system refuses.
BOOL SetThreadAbsolutePriority(HANDLE thread, int priority);
// STILL_ACTIVE (259) while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

void Sleep(DWORD milliseconds);
// Monotonic milliseconds (never CPU time).
ULONGLONG GetTickCount64();
DWORD GetTickCount();
void GetSystemTimeAsFileTime(FILETIME* fileTime);

// Written to stderr when ZV_DEBUG_OUTPUT is set, else dropped; each message ends its line.
void OutputDebugStringA(const char* text);
BOOL IsDebuggerPresent();

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);
BOOL SetEnvironmentVariableA(const char* name, const char* value);

// Modules. GetModuleHandleOf gives the module that holds the given address.
HMODULE LoadLibraryA(const char* path);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleOf(const void* addressInModule);
DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size);

// Movable global memory. A handle made in one shared object locks in any other.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);  // null on success, the handle on failure
size_t GlobalSize(HGLOBAL memory);

// Files and devices. A path that a registered device provider claims opens its device;
// otherwise a regular file. Failure gives INVALID_HANDLE_VALUE, not null.
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped);
BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer,
                     DWORD outSize, DWORD* bytesReturned, OVERLAPPED* overlapped);
// Reads the request's record; the device handle is not needed (null is fine).
BOOL GetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
BOOL CancelIo(HANDLE device);

// A device behind CreateFileA/DeviceIoControl. Asynchronous requests complete through
// CompleteOverlapped: it writes status and byte count into the OVERLAPPED and sets its event.
class IDevice {
public:
    virtual ~IDevice() = default;
    // Returns TRUE when done at once, FALSE with SetLastError(ERROR_IO_PENDING) when pending
    // (the device then calls CompleteOverlapped later), FALSE with another error on refusal.
    virtual BOOL IoControl(DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                           DWORD* bytesReturned, OVERLAPPED* overlapped) = 0;
    virtual void CancelAll() = 0;
};

class IDeviceProvider {
public:
    virtual ~IDeviceProvider() = default;
    virtual bool Claims(const char* path) const = 0;
    // Null with SetLastError on failure. The handle owns the device: CloseHandle
    // cancels its requests (CancelAll) and deletes it once no call is using it.
    virtual IDevice* Open(const char* path) = 0;
    // Opened without access rights (desired access 0), as a program that only queries the
    // device does; unless the provider says otherwise, an ordinary open.
    virtual IDevice* OpenForQuery(const char* path) { return Open(path); }
    // True for a device that lives inside this process only (a simulated camera): another
    // process's device of the same path is another device.
    virtual bool IsProcessLocal(const char* path) const {
        (void)path;
        return false;
    }
};

void RegisterDeviceProvider(IDeviceProvider* provider);
void UnregisterDeviceProvider(IDeviceProvider* provider);
// Whether the provider that claims the path says its device lives in this process only.
bool IsProcessLocalDevice(const char* path);
// status is a system error code (ERROR_SUCCESS, ERROR_OPERATION_ABORTED, ...); it is what
// GetOverlappedResult reports through GetLastError.
void CompleteOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes);
// CompleteOverlapped, then the record's completion routine, if it has one.
void CompleteOverlappedAndRun(OVERLAPPED* overlapped, DWORD status, DWORD bytes);
// A device that holds a pending request back for lack of host resources marks it so, and clears
// the mark once the request goes on; the mark lives in the record's Offset, which device requests
// do not use, and a new request clears it. A waiter need not count that time against the device.
void MarkOverlappedHeld(OVERLAPPED* overlapped, bool held);
// True when the request is held back now or was since the last call.
bool TakeOverlappedHeld(OVERLAPPED* overlapped);

}  // namespace ZvOS
