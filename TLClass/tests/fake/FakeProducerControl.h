// What a test can tell the fake producer; exported by it and found by name.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
typedef void (*PFakeTL_Reset)();
// From now on the function answers code and sets text as the calling thread's last error.
typedef void (*PFakeTL_SetResult)(const char* function, int32_t code, const char* text);
// The single URL of every port; null leaves the ports without URLs.
typedef void (*PFakeTL_SetUrl)(const char* url);
typedef void (*PFakeTL_SetPortName)(const char* name);
// Port memory: reads and writes must fall inside one block set here.
typedef void (*PFakeTL_SetMemory)(uint64_t address, const void* data, size_t size);
typedef bool (*PFakeTL_GetMemory)(uint64_t address, void* data, size_t size);
typedef uint32_t (*PFakeTL_CallCount)(const char* function);
// The function answers normally skip more times, then fails like FakeTL_SetResult.
typedef void (*PFakeTL_SetResultAfter)(const char* function, uint32_t skip, int32_t code, const char* text);
typedef void (*PFakeTL_ClearResult)(const char* function);
// Copies the calls since the last take, ","-separated, and forgets them; returns the size needed.
typedef size_t (*PFakeTL_TakeCallLog)(char* buffer, size_t size);
typedef void (*PFakeTL_SetTLType)(const char* type);
typedef void (*PFakeTL_AddInterface)(const char* id, const char* tlType, const char* ip);
typedef void (*PFakeTL_RemoveInterface)(const char* id);
// "cam1,cam2@192.168.1.10": the cameras the interface finds at its next update.
typedef void (*PFakeTL_SetDevices)(const char* interfaceID, const char* cameras);
// "silent", "delayMs", "infoCount", "hold" or "macUnreadable"; a null interface ID: the transport
// layer's "infoCount".
typedef void (*PFakeTL_SetInterfaceOption)(const char* interfaceID, const char* option, int32_t value);
typedef uint32_t (*PFakeTL_GetStopCount)(const char* interfaceID);
typedef int32_t (*PFakeTL_GetInterfaceRegister)(const char* interfaceID, uint64_t address);
typedef void (*PFakeTL_SetStreamCount)(uint32_t count);
typedef void (*PFakeTL_SetOfflineEventSupported)(bool supported);
// The chunks every buffer reports from now on: count SINGLE_CHUNK_DATA records.
typedef void (*PFakeTL_SetChunkLayout)(const void* entries, size_t count);
typedef uint32_t (*PFakeTL_FireEvent)(int32_t type, uint64_t eventID, const void* value, size_t size);
typedef uint32_t (*PFakeTL_CountRegisteredEvents)(int32_t type);
// The vendor buffer record: 0 not served (the default), 1 served, 2 answered with something else.
typedef void (*PFakeTL_SetBufferRecord)(int32_t mode);
// What DSGetInfo answers for a STREAM_INFO command; a negative value stops serving it.
typedef void (*PFakeTL_SetStreamInfo)(int32_t command, int64_t value);
// Fills the first buffer of the last opened stream's input pool and signals it; false when none.
typedef bool (*PFakeTL_FillBuffer)(const void* data, size_t size, uint32_t flags);
// "open", "announced", "queued" (input pool), "acquiring", "locked" (TLParamsLocked) of that stream.
typedef int64_t (*PFakeTL_StreamState)(const char* what);
}

// FAKE_FILL_UNREPORTED: the buffer answers neither its filled size nor its frame ID.
enum FAKE_FILL_FLAGS : uint32_t { FAKE_FILL_INCOMPLETE = 1, FAKE_FILL_NULL_USER = 2, FAKE_FILL_UNREPORTED = 4 };
