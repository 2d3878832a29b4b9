/* A customer program: initialise, list two simulated cameras, open one by serial number
 * and one by index, read the base information and close everything. Exit 0 on success. */
#include "CApiProgramSupport.h"

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    uint32_t count = 0;
    size_t size = 0;
    ZV_DEVICE_BASE_INFO* infos = NULL;
    ZV_DEV_HANDLE bySerial = NULL;
    ZV_DEV_HANDLE byIndex = NULL;
    ZV_OPEN_PARAM param;
    /* The null buffer asks only for the byte count, which sizes the allocation below. The chain
       stops at the first call that fails. */
    int ok = Check(ZVInitLib(), "ZVInitLib") && Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") &&
             Check(ZVGetAllDeviceBaseInfo(NULL, &size), "size query");
    /* size counts bytes, not records, so two cameras must give exactly twice the record size. */
    if (ok && (count != 2 || size != 2 * sizeof(ZV_DEVICE_BASE_INFO))) {
        fprintf(stderr, "expected two cameras, got %u (%u bytes)\n", (unsigned)count, (unsigned)size);
        ok = 0;
    }
    if (ok) {
        infos = (ZV_DEVICE_BASE_INFO*)malloc(size);
        ok = infos && Check(ZVGetAllDeviceBaseInfo(infos, &size), "ZVGetAllDeviceBaseInfo");
    }
    if (ok && (infos[0].deviceClass != ZV_DEVICE_CLASS_U3V || infos[0].szSN[0] == '\0')) {
        fprintf(stderr, "unexpected first record: class %d serial '%s'\n", (int)infos[0].deviceClass, infos[0].szSN);
        ok = 0;
    }
    if (ok) {
        /* pszContent points into infos, so the records must stay allocated until the open is done. */
        param.pszContent = infos[0].szSN;
        param.openMode = ZV_OPEN_SN;
        param.accessMode = ZV_ACCESS_CONTROL;
        ok = Check(ZVOpenDevice(&param, &bySerial), "ZVOpenDevice") &&
             Check(ZVOpenDeviceByIndex(2, &byIndex), "ZVOpenDeviceByIndex");
    }
    /* Indices count from 1: index 1 is infos[0], already open through its serial number, so
       exactly ZV_STATUS_INVALID_ACCESS must come back. Index 2 above is the other camera. */
    if (ok && ZVOpenDeviceByIndex(1, &byIndex) != ZV_STATUS_INVALID_ACCESS) {
        fprintf(stderr, "a second open of an open camera was not refused\n");
        ok = 0;
    }
    if (ok)
        printf("%s %s %s\n", infos[0].szVendorName, infos[0].szModelName, infos[0].szSN);
    ok = ok && Check(ZVCloseDevice(bySerial), "ZVCloseDevice");
    /* Stands left of && so that the library is closed after an earlier failure too. */
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    free(infos);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
