/* Shared checks for programs that drive a camera through the C API: capturing by callback or
   polling, flushing, read-only access, port access and settings files. The checks return 1 on
   success and 0 on failure, with the reason on stderr, so callers can chain them with &&. Both
   captures collect the counter found in each image and hand the list to an order test such as
   Gapless or Rising. They expect frames in the format that SetFormat writes. The define must
   precede the first include, or strict C modes hide nanosleep and struct timespec. */
#define _POSIX_C_SOURCE 199309L
#include "CApiProgramSupport.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Written to PixelFormat by SetFormat; IsProgramFormat relies on it when it expects one byte per
   pixel. */
static const int64_t kMono8 = 0x01080001;
static pthread_mutex_t programLock = PTHREAD_MUTEX_INITIALIZER;

/* State shared between OnFrame and the thread in CaptureByCallback. counters has room for wanted
   entries and count never passes wanted, while badFrames goes on counting after the list is full.
   frameIDs may be null and has its own capacity. */
typedef struct CAPTURE {
    uint32_t* counters;
    FRAME_IDS* frameIDs;
    int wanted;
    int count;
    int badFrames;
} CAPTURE;

/* Takes the one lock behind OnFrame and WaitForCount. The mutex is not recursive, so a thread
   holding it must not call WaitForCount. */
void LockProgram(void)
{
    pthread_mutex_lock(&programLock);
}

void UnlockProgram(void)
{
    pthread_mutex_unlock(&programLock);
}

/* Turns a status into 1 or 0 and prints the library's last error on failure. Call it directly on
   the result, since another API call in between could replace that error. */
int Check(ZV_STATUS status, const char* what)
{
    char text[1024];
    size_t size = sizeof text;
    int32_t code = 0;
    if (status == ZV_STATUS_SUCCESS)
        return 1;
    /* text is uninitialised, so it needs a fallback when the error itself cannot be fetched. */
    if (ZVGetLastError(&code, text, &size) != ZV_STATUS_SUCCESS)
        strcpy(text, "(no text)");
    fprintf(stderr, "%s failed: %d %s\n", what, (int)status, text);
    return 0;
}

/* Accepts only steps of exactly one: 7, 8 passes and 7, 9 fails. The unsigned sum wraps, so 0 may
   follow 0xFFFFFFFF. Lists of zero or one entry pass. */
int Gapless(const uint32_t* counters, int count, const char* what)
{
    int i;
    for (i = 1; i < count; ++i) {
        if (counters[i] != counters[i - 1] + 1) {
            fprintf(stderr, "%s: counter %u follows %u\n", what, (unsigned)counters[i], (unsigned)counters[i - 1]);
            return 0;
        }
    }
    return 1;
}

/* Tolerates lost frames but no repeated or reordered ones: 7, 9 passes, 7, 7 fails. Unlike Gapless
   it also fails when the counter wraps to 0. */
int Rising(const uint32_t* counters, int count, const char* what)
{
    int i;
    for (i = 1; i < count; ++i) {
        if (counters[i] <= counters[i - 1]) {
            fprintf(stderr, "%s: counter %u follows %u\n", what, (unsigned)counters[i], (unsigned)counters[i - 1]);
            return 0;
        }
    }
    return 1;
}

/* The camera writes its frame counter little-endian into the first four bytes. */
static uint32_t FrameCounter(const uint8_t* image)
{
    /* Each byte is widened before its shift, so a high top byte cannot run into the sign bit of
       int. Bytes 2, 1, 0, 0 give 258. */
    return (uint32_t)image[0] | (uint32_t)image[1] << 8 | (uint32_t)image[2] << 16 | (uint32_t)image[3] << 24;
}

static int IsProgramFormat(int32_t status, int32_t width, int32_t height, int32_t size)
{
    return status == 0 && width == PROGRAM_WIDTH && height == PROGRAM_HEIGHT && size == PROGRAM_WIDTH * PROGRAM_HEIGHT;
}

static void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame)
{
    CAPTURE* capture = (CAPTURE*)frame->pUserData;
    LockProgram();
    if (!IsProgramFormat(frame->status, frame->width, frame->height, frame->imageSize))
        capture->badFrames++;
    /* Frames beyond wanted can still arrive before the stop; they are checked above but no longer
       stored. */
    if (capture->count < capture->wanted)
        capture->counters[capture->count++] = FrameCounter(frame->pImageBuffer);
    if (capture->frameIDs && capture->frameIDs->count < capture->frameIDs->capacity)
        capture->frameIDs->ids[capture->frameIDs->count++] = frame->frameID;
    UnlockProgram();
}

/* Polls the value under the program lock every 10 ms and sleeps outside it, so that OnFrame can
   get in. For 10 seconds that is up to 1001 looks; with 0 seconds it still looks once. The value
   must be one that is changed under the same lock. */
int WaitForCount(const int* value, int wanted, int seconds)
{
    const struct timespec pause = {0, 10 * 1000 * 1000};
    int waits;
    int reached = 0;
    for (waits = 0; !reached && waits <= seconds * 100; ++waits) {
        LockProgram();
        reached = *value >= wanted;
        UnlockProgram();
        if (!reached)
            nanosleep(&pause, NULL);
    }
    return reached;
}

int SetFormat(ZV_DEV_HANDLE device)
{
    return Check(ZVSetInt(device, ZV_FEATURE_Width, PROGRAM_WIDTH), "Width") &&
           Check(ZVSetInt(device, ZV_FEATURE_Height, PROGRAM_HEIGHT), "Height") &&
           Check(ZVSetEnum(device, ZV_FEATURE_PixelFormat, kMono8), "PixelFormat");
}

/* Starts the stream, waits up to 10 seconds for the wanted number of frames, then stops and judges
   them. Too few frames or a single bad one fails the capture before order is asked. */
int CaptureByCallback(ZV_DEV_HANDLE device, int frames, COUNTER_ORDER order, FRAME_IDS* frameIDs)
{
    CAPTURE capture;
    int ok;
    memset(&capture, 0, sizeof capture);
    capture.wanted = frames;
    capture.frameIDs = frameIDs;
    capture.counters = (uint32_t*)calloc((size_t)frames, sizeof *capture.counters);
    ok = capture.counters && Check(ZVRegisterCaptureCallback(device, &capture, OnFrame), "register") &&
         Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    ok = ok && WaitForCount(&capture.count, frames, 10);
    /* Stop and unregister run even after a failure or timeout, because the callback holds a
       pointer to capture, which lives on this stack frame, and to counters, which is freed below. */
    ok = Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop") && ok;
    ok = Check(ZVUnregisterCaptureCallback(device), "unregister") && ok;
    if (capture.count < frames || capture.badFrames != 0) {
        fprintf(stderr, "callback: %d frames, %d bad\n", capture.count, capture.badFrames);
        ok = 0;
    }
    ok = ok && order(capture.counters, frames, "callback");
    free(capture.counters);
    return ok;
}

int CaptureByPolling(ZV_DEV_HANDLE device, int frames, COUNTER_ORDER order)
{
    uint32_t* counters = (uint32_t*)calloc((size_t)frames, sizeof *counters);
    uint8_t* image = (uint8_t*)malloc(PROGRAM_WIDTH * PROGRAM_HEIGHT);
    ZV_FRAME_DATA frame;
    int i;
    int ok = counters && image && Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    for (i = 0; ok && i < frames; ++i) {
        /* Cleared for each fetch so that values of the previous frame cannot pass for new ones. */
        memset(&frame, 0, sizeof frame);
        frame.pImageBuffer = image;
        ok = Check(ZVGetImage(device, &frame, 2000), "ZVGetImage");
        /* The image must arrive in the caller's buffer, so a changed pointer is an error as well. */
        if (ok && (!IsProgramFormat(frame.status, frame.width, frame.height, frame.imageSize) ||
                   frame.pImageBuffer != image)) {
            fprintf(stderr, "polled frame %d: status %d size %d\n", i, (int)frame.status, (int)frame.imageSize);
            ok = 0;
        }
        if (ok)
            counters[i] = FrameCounter(image);
    }
    ok = Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop") && ok;
    ok = ok && order(counters, frames, "polling");
    free(image);
    free(counters);
    return ok;
}

static void Pause(long milliseconds)
{
    /* tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns. */
    const struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
    nanosleep(&pause, NULL);
}

/* 1 when any byte of the image differs from the fill it had before the fetch. */
static int Written(const uint8_t* image, size_t size, uint8_t fill)
{
    size_t i;
    for (i = 0; i < size; ++i)
        if (image[i] != fill)
            return 1;
    return 0;
}

/* Lets frames pile up unfetched, flushes the queue, then fetches 20 frames and demands that each
   one was really filled in. */
int FlushAfterOverflowGivesRealFrames(ZV_DEV_HANDLE device)
{
    enum { FETCHED = 20, FILL = 0xA5, SIZE = PROGRAM_WIDTH * PROGRAM_HEIGHT };
    uint8_t* image = (uint8_t*)malloc(SIZE);
    ZV_FRAME_DATA frame;
    int i;
    int ok = image && Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    if (ok)
        Pause(300);
    ok = ok && Check(ZVFlushQueue(device), "ZVFlushQueue");
    for (i = 0; ok && i < FETCHED; ++i) {
        /* A known pattern before each fetch lets Written tell a delivered image from a buffer
           nobody touched. */
        memset(image, FILL, SIZE);
        memset(&frame, 0, sizeof frame);
        frame.pImageBuffer = image;
        ok = Check(ZVGetImage(device, &frame, 2000), "ZVGetImage after the flush");
        /* A frame with a non-zero status passes as long as something was written; one with status
           0 must also have the program's format and an ID other than UINT64_MAX. */
        if (ok && (!Written(image, SIZE, FILL) ||
                   (frame.status == 0 && (frame.frameID == UINT64_MAX ||
                                          !IsProgramFormat(frame.status, frame.width, frame.height, frame.imageSize))))) {
            fprintf(stderr, "frame %d after the flush: status %d, %dx%d, ID %llx, %s\n", i, (int)frame.status,
                    (int)frame.width, (int)frame.height, (unsigned long long)frame.frameID,
                    Written(image, SIZE, FILL) ? "written" : "nothing written");
            ok = 0;
        }
    }
    ok = Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop") && ok;
    free(image);
    return ok;
}

/* Passes only on the exact status wanted; success and any other error both fail. */
static int Refused(ZV_STATUS status, ZV_STATUS wanted, const char* what)
{
    if (status == wanted)
        return 1;
    fprintf(stderr, "%s: %d, not %d\n", what, (int)status, (int)wanted);
    return 0;
}

/* The refusal of a read-only write comes before the camera could judge the address. */
static const uint64_t kPortAddress = 0;
/* FailedPortAccessCountsNothing expects both a read and a write to fail here. */
static const uint64_t kNoRegister = 0xFFFFFFF0u;

int ReadOnlyRefusesWrites(ZV_OPEN_MODE mode, const char* key)
{
    ZV_OPEN_PARAM param;
    ZV_DEV_HANDLE device = NULL;
    /* Starts as true so that a ZVIsWritable call that sets nothing fails the test. */
    bool writable = true;
    double gain = 0;
    double after = 0;
    uint32_t word = 0;
    size_t size = sizeof word;
    int ok;
    param.pszContent = key;
    param.openMode = mode;
    param.accessMode = ZV_ACCESS_READONLY;
    ok = Check(ZVOpenDevice(&param, &device), "read-only open") &&
         Check(ZVIsWritable(device, ZV_FEATURE_Gain, &writable), "ZVIsWritable") &&
         Check(ZVGetFloat(device, ZV_FEATURE_Gain, &gain), "Gain");
    if (ok && writable) {
        fprintf(stderr, "Gain writable on a read-only open\n");
        ok = 0;
    }
    /* The status alone is not enough: Gain is read back to show that the refused write left it
       unchanged. */
    ok = ok && Refused(ZVSetFloat(device, ZV_FEATURE_Gain, gain + 1), ZV_STATUS_INVALID_ACCESS, "read-only Gain write") &&
         Check(ZVGetFloat(device, ZV_FEATURE_Gain, &after), "Gain");
    if (ok && after != gain) {
        fprintf(stderr, "a read-only write changed Gain from %g to %g\n", gain, after);
        ok = 0;
    }
    ok = ok && Refused(ZVWriteRemoteDevicePort(device, kPortAddress, &word, &size), ZV_STATUS_INVALID_ACCESS,
                       "read-only port write");
    /* size went in as 4, so 0 shows that the refused call reset it. */
    if (ok && size != 0) {
        fprintf(stderr, "refused port write reports %u bytes\n", (unsigned)size);
        ok = 0;
    }
    /* device stays null when the open gave no handle; otherwise it is closed even if a check
       failed. */
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    return ok;
}

/* Both sizes go in as 4 and must come back as 0. Read and write both run before the verdict, so
   the message can show the two together. */
int FailedPortAccessCountsNothing(ZV_DEV_HANDLE device)
{
    uint32_t word = 0;
    size_t readSize = sizeof word;
    size_t writeSize = sizeof word;
    const ZV_STATUS read = ZVReadRemoteDevicePort(device, kNoRegister, &word, &readSize);
    const ZV_STATUS write = ZVWriteRemoteDevicePort(device, kNoRegister, &word, &writeSize);
    if (read == ZV_STATUS_SUCCESS || write == ZV_STATUS_SUCCESS || readSize != 0 || writeSize != 0) {
        fprintf(stderr, "port at 0x%llx: read %d size %u, write %d size %u\n", (unsigned long long)kNoRegister,
                (int)read, (unsigned)readSize, (int)write, (unsigned)writeSize);
        return 0;
    }
    return 1;
}

/* The camera must already have PROGRAM_WIDTH, as after SetFormat. Width is moved to 256 between
   export and import, so only a working import brings it back; the test needs PROGRAM_WIDTH to
   differ from 256. */
int SettingsRoundTrip(ZV_DEV_HANDLE device, const char* path)
{
    int64_t width = 0;
    int ok = Check(ZVExportConfigFile(device, path), "export") &&
             Check(ZVSetInt(device, ZV_FEATURE_Width, 256), "Width") &&
             Check(ZVImportConfigFile(device, path, true), "import") &&
             Check(ZVGetInt(device, ZV_FEATURE_Width, &width), "Width");
    if (ok && width != PROGRAM_WIDTH) {
        fprintf(stderr, "imported width %d\n", (int)width);
        ok = 0;
    }
    return ok;
}

/* The camera section of a settings file, into section (at most size bytes with its zero). */
static int ReadCameraSection(const char* path, char* section, size_t size)
{
    static char text[65536];
    const char* start;
    const char* end;
    FILE* file = fopen(path, "rb");
    size_t length = 0;
    if (file) {
        length = fread(text, 1, sizeof text - 1, file);
        fclose(file);
    }
    /* Ends the text for strstr. A file that could not be opened leaves length 0 and fails below as
       having no section. */
    text[length] = '\0';
    start = strstr(text, "Remote device features are as follows:");
    start = start ? strchr(start, '\n') : NULL;
    /* The section runs from the line break after the heading up to the one before the next closing
       tag, so it begins with a newline. In a file longer than the buffer, a closing tag past the
       cut is not found. */
    end = start ? strstr(start, "\n</") : NULL;
    if (!end || (size_t)(end - start) >= size) {
        fprintf(stderr, "no camera section in %s\n", path);
        return 0;
    }
    memcpy(section, start, (size_t)(end - start));
    section[end - start] = '\0';
    return 1;
}

/* Opens, exports and closes in one go, so the camera is free again before the next open. */
static int ExportFrom(ZV_OPEN_MODE mode, const char* key, ZV_ACCESS_MODE access, const char* path)
{
    ZV_OPEN_PARAM param;
    ZV_DEV_HANDLE device = NULL;
    int ok;
    param.pszContent = key;
    param.openMode = mode;
    param.accessMode = access;
    ok = Check(ZVOpenDevice(&param, &device), "open for export") && Check(ZVExportConfigFile(device, path), "export");
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    return ok;
}

int ReadOnlyExportMatchesControl(ZV_OPEN_MODE mode, const char* key, const char* controlPath, const char* readOnlyPath)
{
    static char control[32768];
    static char readOnly[32768];
    int ok = ExportFrom(mode, key, ZV_ACCESS_CONTROL, controlPath) &&
             ExportFrom(mode, key, ZV_ACCESS_READONLY, readOnlyPath) &&
             ReadCameraSection(controlPath, control, sizeof control) &&
             ReadCameraSection(readOnlyPath, readOnly, sizeof readOnly);
    /* Equal sections are not enough, since two nearly empty ones would match too. Past the leading
       newline there must be another, so at least two lines are required. */
    if (ok && (strcmp(control, readOnly) != 0 || strchr(control + 1, '\n') == NULL)) {
        fprintf(stderr, "camera settings of a control open:%s\nof a read-only open:%s\n", control, readOnly);
        ok = 0;
    }
    return ok;
}
