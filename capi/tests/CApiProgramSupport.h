/* What the C test programs share: status checks, the image format, capture by callback and by
 * polling with the camera's frame counters, and the settings round trip. */
#ifndef CAPI_PROGRAM_SUPPORT_H
#define CAPI_PROGRAM_SUPPORT_H

#include "ZvIAPI.h"

enum { PROGRAM_WIDTH = 320, PROGRAM_HEIGHT = 240 };

/* How the frame counters of one capture must follow each other: 1 when they do. */
typedef int (*COUNTER_ORDER)(const uint32_t* counters, int count, const char* what);
int Gapless(const uint32_t* counters, int count, const char* what);
int Rising(const uint32_t* counters, int count, const char* what);

/* 1 on success; otherwise prints what failed with the last error's text. */
int Check(ZV_STATUS status, const char* what);
/* PROGRAM_WIDTH x PROGRAM_HEIGHT, Mono8. */
int SetFormat(ZV_DEV_HANDLE device);
/* The frame IDs of every frame a capture delivered, up to the capacity. */
typedef struct FRAME_IDS {
    uint64_t* ids;
    int capacity;
    int count;
} FRAME_IDS;
/* Captures `frames` complete frames of the program's format through the capture callback
 * (frameIDs, when not NULL, receives the IDs of all frames until the stop), or by
 * ZVGetImage; the camera's frame counters of each way follow `order`. */
int CaptureByCallback(ZV_DEV_HANDLE device, int frames, COUNTER_ORDER order, FRAME_IDS* frameIDs);
int CaptureByPolling(ZV_DEV_HANDLE device, int frames, COUNTER_ORDER order);
/* After the queue overflowed while nobody fetched, ZVFlushQueue drops what waits; every frame
 * fetched next is a real one: complete with its frame ID, or incomplete with the bytes that came. */
int FlushAfterOverflowGivesRealFrames(ZV_DEV_HANDLE device);
/* A camera opened read-only (the key as ZVOpenDevice takes it): Gain is not writable, writes
 * through features and the raw port are refused with -8 and change nothing. */
int ReadOnlyRefusesWrites(ZV_OPEN_MODE mode, const char* key);
/* Raw port accesses that the camera refuses report the bytes done: none. */
int FailedPortAccessCountsNothing(ZV_DEV_HANDLE device);
/* Export, change the width, import: the exported width comes back. */
int SettingsRoundTrip(ZV_DEV_HANDLE device, const char* path);
/* Exports from a control open and from a read-only open of the camera: the camera sections are
 * the same and not empty. */
int ReadOnlyExportMatchesControl(ZV_OPEN_MODE mode, const char* key, const char* controlPath, const char* readOnlyPath);
/* Waits up to `seconds` for *value (read under the program's lock) to reach `wanted`. */
int WaitForCount(const int* value, int wanted, int seconds);
/* The shared lock for values that callbacks write while main waits. */
void LockProgram(void);
void UnlockProgram(void);

#endif
