/* A customer program end to end: open the first simulated USB3 Vision camera, set the image
 * format, capture 100 frames by callback and 10 by polling with gapless frame counters, then
 * export the settings, change a value, import them and see it restored. Exit 0 on success. */
#include "CApiProgramSupport.h"

#include <stdio.h>
#include <stdlib.h>

enum { CALLBACK_FRAMES = 100, POLLED_FRAMES = 10 };

int main(int argc, char** argv)
{
    uint32_t count = 0;
    ZV_DEV_HANDLE device = NULL;
    const char* path = argc > 1 ? argv[1] : "capi_program_settings.txt";
    int ok = Check(ZVInitLib(), "ZVInitLib") && Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") &&
             Check(ZVOpenDeviceByIndex(1, &device), "ZVOpenDeviceByIndex");
    ok = ok && SetFormat(device) && CaptureByCallback(device, CALLBACK_FRAMES, Gapless, NULL) &&
         CaptureByPolling(device, POLLED_FRAMES, Gapless) && SettingsRoundTrip(device, path);
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    if (ok)
        printf("captured %d frames by callback and %d by polling; settings restored\n", CALLBACK_FRAMES, POLLED_FRAMES);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
