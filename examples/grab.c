/* Enumerates the cameras, opens the first one, grabs 10 frames and closes it.
 *
 * Build against libZvIAPI.so and capi/ZvIAPI.h, then run it with the suite's variables set:
 *     . build/bin/zorvin-env.sh
 *     ZV_SIM_U3V=1 build/examples/grab        (one simulated camera when there is no real one)
 */
#include "ZvIAPI.h"

#include <stdio.h>
#include <stdlib.h>

enum { FRAMES = 10, TIMEOUT_MS = 2000 };

/* Prints what failed and the library's own text for it; 0 on failure. */
static int Check(ZV_STATUS status, const char* what)
{
    char text[512];
    size_t size = sizeof text;
    int32_t code = 0;
    if (status == ZV_STATUS_SUCCESS)
        return 1;
    if (ZVGetLastError(&code, text, &size) != ZV_STATUS_SUCCESS)
        snprintf(text, sizeof text, "(no text)");
    fprintf(stderr, "%s failed (%d): %s\n", what, (int)status, text);
    return 0;
}

static int ListCameras(uint32_t count)
{
    size_t size = count * sizeof(ZV_DEVICE_BASE_INFO);
    ZV_DEVICE_BASE_INFO* infos = (ZV_DEVICE_BASE_INFO*)malloc(size);
    uint32_t i;
    int ok = infos != NULL && Check(ZVGetAllDeviceBaseInfo(infos, &size), "ZVGetAllDeviceBaseInfo");
    for (i = 0; ok && i < size / sizeof(ZV_DEVICE_BASE_INFO); ++i)
        printf("camera %u: %s %s, serial %s\n", (unsigned)(i + 1), infos[i].szVendorName, infos[i].szModelName,
               infos[i].szSN);
    free(infos);
    return ok;
}

static int Grab(ZV_DEV_HANDLE camera)
{
    int64_t payloadSize = 0;
    uint8_t* image = NULL;
    int i;
    int ok = Check(ZVGetInt(camera, ZV_FEATURE_PayloadSize, &payloadSize), "PayloadSize") &&
             (image = (uint8_t*)malloc((size_t)payloadSize)) != NULL &&
             Check(ZVSendCommand(camera, ZV_FEATURE_AcquisitionStart), "AcquisitionStart");
    if (!ok) {
        free(image);
        return 0;
    }
    for (i = 0; ok && i < FRAMES; ++i) {
        ZV_FRAME_DATA frame = {0};
        frame.pImageBuffer = image;
        frame.reserved = (int32_t)payloadSize; /* the buffer's size: a larger frame is refused */
        ok = Check(ZVGetImage(camera, &frame, TIMEOUT_MS), "ZVGetImage");
        if (ok)
            printf("frame %llu: %dx%d, %d bytes, %s\n", (unsigned long long)frame.frameID, (int)frame.width,
                   (int)frame.height, (int)frame.imageSize, frame.status == 0 ? "complete" : "incomplete");
    }
    ok = Check(ZVSendCommand(camera, ZV_FEATURE_AcquisitionStop), "AcquisitionStop") && ok;
    free(image);
    return ok;
}

int main(void)
{
    uint32_t count = 0;
    ZV_DEV_HANDLE camera = NULL;
    int ok = Check(ZVInitLib(), "ZVInitLib");
    if (!ok)
        return EXIT_FAILURE;
    ok = Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList");
    if (ok && count == 0) {
        fprintf(stderr, "no camera found\n");
        ok = 0;
    }
    ok = ok && ListCameras(count) && Check(ZVOpenDeviceByIndex(1, &camera), "ZVOpenDeviceByIndex");
    ok = ok && Grab(camera);
    if (camera)
        ok = Check(ZVCloseDevice(camera), "ZVCloseDevice") && ok;
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
