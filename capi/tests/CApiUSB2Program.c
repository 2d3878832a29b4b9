/* A customer program over two simulated USB2 cameras and one simulated USB3 Vision camera in one
 * run: the list shows all three with their device class; each camera has an empty event queue and
 * captures frames by callback and by polling with rising frame counters, gives real frames after
 * a flush of an overflowed queue, counts no bytes for failed raw port accesses and refuses writes
 * when opened read-only; the first USB2 camera also round-trips its settings file and is closed
 * while it acquires. Exit 0 on success. */
#include "CApiProgramSupport.h"

#include <stdio.h>
#include <stdlib.h>

enum { CAMERAS = 3, CALLBACK_FRAMES = 20, POLLED_FRAMES = 5 };

/* A camera without camera events (USB2) has an empty event queue, as one with events has before
 * any arrive: both answer, neither with an invalid-handle error. */
static int EmptyEventQueue(ZV_DEV_HANDLE device)
{
    uint32_t events = 99;
    int ok = Check(ZVGetEventNumInQueue(device, &events), "ZVGetEventNumInQueue") &&
             Check(ZVFlushEvent(device), "ZVFlushEvent");
    if (ok && events != 0) {
        fprintf(stderr, "%u events queued\n", (unsigned)events);
        ok = 0;
    }
    return ok;
}

/* Opens camera `index` (counted from 1), captures both ways; the first USB2 camera also
 * round-trips its settings and is closed while it acquires. */
static int Exercise(uint32_t index, int firstUSB2, const char* path)
{
    ZV_DEV_HANDLE device = NULL;
    char key[16];
    int ok = Check(ZVOpenDeviceByIndex(index, &device), "ZVOpenDeviceByIndex") && EmptyEventQueue(device);
    ok = ok && SetFormat(device) && CaptureByCallback(device, CALLBACK_FRAMES, Rising, NULL) &&
         CaptureByPolling(device, POLLED_FRAMES, Rising) && FlushAfterOverflowGivesRealFrames(device) &&
         FailedPortAccessCountsNothing(device);
    if (ok && firstUSB2)
        ok = SettingsRoundTrip(device, path) && Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    snprintf(key, sizeof key, "%u", (unsigned)index);
    return ok && ReadOnlyRefusesWrites(ZV_OPEN_INDEX, key);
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
