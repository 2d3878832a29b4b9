/* A customer program that ends while its camera streams, without ZVCloseLib: it opens the first
 * listed camera, captures by callback (or polls on a thread of its own), and then returns 3 from
 * main after half a second, or calls exit(3) inside the capture callback.
 * Usage: return | poll-return | exit-in-callback. The test expects the exit status 3. */
#define _POSIX_C_SOURCE 200112L
#include "CApiProgramSupport.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { PROGRAM_STATUS = 3, EXIT_AFTER_FRAMES = 5 };

static int g_exitInCallback;
static int g_frames;

static void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame)
{
    (void)frame;
    if (g_exitInCallback && ++g_frames == EXIT_AFTER_FRAMES)
        exit(PROGRAM_STATUS);
}

static void* Poll(void* device)
{
    static uint8_t image[PROGRAM_WIDTH * PROGRAM_HEIGHT];
    ZV_FRAME_DATA frame;
    memset(&frame, 0, sizeof frame);
    frame.pImageBuffer = image;
    for (;;)
        ZVGetImage(device, &frame, 30);
    return NULL;
}

static void SleepMs(long ms)
{
    struct timespec pause;
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&pause, NULL);
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    const int polling = strcmp(mode, "poll-return") == 0;
    ZV_DEV_HANDLE device = NULL;
    uint32_t count = 0;
    pthread_t poller;
    g_exitInCallback = strcmp(mode, "exit-in-callback") == 0;
    if (!Check(ZVInitLib(), "ZVInitLib") || !Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") ||
        !Check(ZVOpenDeviceByIndex(1, &device), "ZVOpenDeviceByIndex") || !SetFormat(device))
        return 1;
    if (!polling && !Check(ZVRegisterCaptureCallback(device, NULL, OnFrame), "ZVRegisterCaptureCallback"))
        return 1;
    if (!Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "AcquisitionStart"))
        return 1;
    if (polling && pthread_create(&poller, NULL, Poll, device) != 0)
        return 1;
    SleepMs(g_exitInCallback ? 10000 : 500);
    return g_exitInCallback ? 1 : PROGRAM_STATUS;
}
