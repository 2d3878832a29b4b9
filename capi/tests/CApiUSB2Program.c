/* A customer program over two simulated USB2 cameras and one simulated USB3 Vision camera in one
 * run: the list shows all three with their device class; each camera captures frames by callback
 * and by polling with rising frame counters; the first USB2 camera also round-trips its settings
 * file and is closed while it acquires. Exit 0 on success. */
#define _POSIX_C_SOURCE 199309L
#include "ZvIAPI.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { CAMERAS = 3, CALLBACK_FRAMES = 20, POLLED_FRAMES = 5, WIDTH = 320, HEIGHT = 240 };
static const int64_t kMono8 = 0x01080001;

typedef struct CAPTURE {
    uint32_t counters[CALLBACK_FRAMES];
    int count;
    int badFrames;
    pthread_mutex_t lock; /* the callback thread writes while main waits */
} CAPTURE;

static int Check(ZV_STATUS status, const char* what)
{
    char text[1024];
    size_t size = sizeof text;
    int32_t code = 0;
    if (status == ZV_STATUS_SUCCESS)
        return 1;
    if (ZVGetLastError(&code, text, &size) != ZV_STATUS_SUCCESS)
        strcpy(text, "(no text)");
    fprintf(stderr, "%s failed: %d %s\n", what, (int)status, text);
    return 0;
}

/* The camera writes its frame counter little-endian into the first four bytes. */
static uint32_t FrameCounter(const uint8_t* image)
{
    return (uint32_t)image[0] | (uint32_t)image[1] << 8 | (uint32_t)image[2] << 16 | (uint32_t)image[3] << 24;
}

static void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame)
{
    CAPTURE* capture = (CAPTURE*)frame->pUserData;
    pthread_mutex_lock(&capture->lock);
    if (frame->status != 0 || frame->width != WIDTH || frame->height != HEIGHT || frame->imageSize != WIDTH * HEIGHT)
        capture->badFrames++;
    if (capture->count < CALLBACK_FRAMES) {
        capture->counters[capture->count] = FrameCounter(frame->pImageBuffer);
        capture->count++;
    }
    pthread_mutex_unlock(&capture->lock);
}

static int CapturedCount(CAPTURE* capture)
{
    int count;
    pthread_mutex_lock(&capture->lock);
    count = capture->count;
    pthread_mutex_unlock(&capture->lock);
    return count;
}

static int Rising(const uint32_t* counters, int count, const char* what)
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

static int SetFormat(ZV_DEV_HANDLE device)
{
    return Check(ZVSetInt(device, ZV_FEATURE_Width, WIDTH), "Width") &&
           Check(ZVSetInt(device, ZV_FEATURE_Height, HEIGHT), "Height") &&
           Check(ZVSetEnum(device, ZV_FEATURE_PixelFormat, kMono8), "PixelFormat");
}

static int CaptureByCallback(ZV_DEV_HANDLE device)
{
    CAPTURE capture;
    int waits = 0;
    int ok;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    memset(&capture, 0, sizeof capture);
    pthread_mutex_init(&capture.lock, NULL);
    ok = Check(ZVRegisterCaptureCallback(device, &capture, OnFrame), "register") &&
         Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    while (ok && CapturedCount(&capture) < CALLBACK_FRAMES && waits++ < 1000)
        nanosleep(&pause, NULL);
    ok = Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop") && ok;
    ok = Check(ZVUnregisterCaptureCallback(device), "unregister") && ok;
    if (ok && (capture.count < CALLBACK_FRAMES || capture.badFrames != 0)) {
        fprintf(stderr, "callback: %d frames, %d bad\n", capture.count, capture.badFrames);
        ok = 0;
    }
    ok = ok && Rising(capture.counters, CALLBACK_FRAMES, "callback");
    pthread_mutex_destroy(&capture.lock);
    return ok;
}

static int CaptureByPolling(ZV_DEV_HANDLE device)
{
    uint32_t counters[POLLED_FRAMES];
    uint8_t* image = (uint8_t*)malloc(WIDTH * HEIGHT);
    ZV_FRAME_DATA frame;
    int i;
    int ok = image && Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    for (i = 0; ok && i < POLLED_FRAMES; ++i) {
        memset(&frame, 0, sizeof frame);
        frame.pImageBuffer = image;
        ok = Check(ZVGetImage(device, &frame, 2000), "ZVGetImage");
        if (ok && (frame.status != 0 || frame.imageSize != WIDTH * HEIGHT || frame.pImageBuffer != image)) {
            fprintf(stderr, "polled frame %d: status %d size %d\n", i, (int)frame.status, (int)frame.imageSize);
            ok = 0;
        }
        if (ok)
            counters[i] = FrameCounter(image);
    }
    ok = Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop") && ok;
    free(image);
    return ok && Rising(counters, POLLED_FRAMES, "polling");
}

static int SettingsRoundTrip(ZV_DEV_HANDLE device, const char* path)
{
    int64_t width = 0;
    int ok = Check(ZVExportConfigFile(device, path), "export") &&
             Check(ZVSetInt(device, ZV_FEATURE_Width, 256), "Width") &&
             Check(ZVImportConfigFile(device, path, true), "import") &&
             Check(ZVGetInt(device, ZV_FEATURE_Width, &width), "Width");
    if (ok && width != WIDTH) {
        fprintf(stderr, "imported width %d\n", (int)width);
        ok = 0;
    }
    return ok;
}

/* Opens camera `index` (counted from 1), captures both ways; the first USB2 camera also
 * round-trips its settings and is closed while it acquires. */
static int Exercise(uint32_t index, int firstUSB2, const char* path)
{
    ZV_DEV_HANDLE device = NULL;
    int ok = Check(ZVOpenDeviceByIndex(index, &device), "ZVOpenDeviceByIndex");
    ok = ok && SetFormat(device) && CaptureByCallback(device) && CaptureByPolling(device);
    if (ok && firstUSB2)
        ok = SettingsRoundTrip(device, path) && Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    return ok;
}

int main(int argc, char** argv)
{
    ZV_DEVICE_BASE_INFO infos[CAMERAS];
    size_t size = sizeof infos;
    uint32_t count = 0;
    uint32_t i;
    int usb2 = 0;
    int u3v = 0;
    const char* path = argc > 1 ? argv[1] : "capi_usb2_settings.txt";
    int ok = Check(ZVInitLib(), "ZVInitLib") && Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList");
    if (ok && count != CAMERAS) {
        fprintf(stderr, "%u cameras listed\n", (unsigned)count);
        ok = 0;
    }
    ok = ok && Check(ZVGetAllDeviceBaseInfo(infos, &size), "ZVGetAllDeviceBaseInfo");
    for (i = 0; ok && i < count; ++i) {
        const int isUSB2 = infos[i].deviceClass == ZV_DEVICE_CLASS_USB2;
        usb2 += isUSB2;
        u3v += infos[i].deviceClass == ZV_DEVICE_CLASS_U3V;
        ok = Exercise(i + 1, isUSB2 && usb2 == 1, path);
        if (!ok)
            fprintf(stderr, "camera %u (%s) failed\n", (unsigned)(i + 1), infos[i].szDeviceID);
    }
    if (ok && (usb2 != 2 || u3v != 1)) {
        fprintf(stderr, "%d USB2 and %d USB3 Vision cameras listed\n", usb2, u3v);
        ok = 0;
    }
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    if (ok)
        printf("captured from %d USB2 and %d USB3 Vision cameras; settings restored\n", usb2, u3v);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
