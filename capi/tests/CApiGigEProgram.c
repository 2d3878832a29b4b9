/* A customer program with a simulated GigE camera beside a simulated USB3 Vision camera, run in
 * the host side of a test's network namespaces: the list shows both with their class and the
 * GigE camera's addresses, and a second GigE camera in another subnet only when every subnet is
 * searched. The GigE camera is opened by its address (by its MAC for the last loss), shows its
 * Gev features, captures by callback and then by polling, reports the frame IDs of its
 * ExposureEnd events, gives real frames after a flush of an overflowed queue, counts no bytes for
 * failed raw port accesses, refuses a loopback persistent address and keeps a valid one, and
 * refuses writes when opened read-only; its loss is reported once when the camera resets its
 * control and once when its program is killed, and after it polling and feature reads answer -4.
 * Usage: <control socket of zvgigesim> <process id of zvgigesim>. Exit 0 on success. */
#define _POSIX_C_SOURCE 200112L
#include "CApiProgramSupport.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

enum { CALLBACK_FRAMES = 30, POLLED_FRAMES = 5, MAX_EVENTS = 4096, MAX_FRAME_IDS = 4096 };
static const char kCameraIP[] = "192.168.77.2";
static const char kHostIP[] = "192.168.77.1";
static const int64_t kExposureEnd = 36865;
static const int64_t kNotificationOn = 1;

typedef struct EVENTS {
    ZV_DEV_HANDLE device;
    uint64_t frameIDs[MAX_EVENTS];
    int count;
    int failedReads;
} EVENTS;

/* One command line to the simulator's control socket; 1 when it answers "ok". */
static int SimCommand(const char* socketPath, const char* line)
{
    struct sockaddr_un address;
    char answer[64] = {0};
    size_t used = 0;
    char c = 0;
    int ok = 0;
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socketPath, sizeof address.sun_path - 1);
    if (client >= 0 && connect(client, (struct sockaddr*)&address, sizeof address) == 0 &&
        write(client, line, strlen(line)) == (ssize_t)strlen(line) && write(client, "\n", 1) == 1) {
        while (used + 1 < sizeof answer && read(client, &c, 1) == 1 && c != '\n')
            answer[used++] = c;
        ok = strcmp(answer, "ok") == 0;
    }
    if (client >= 0)
        close(client);
    if (!ok)
        fprintf(stderr, "simulator command '%s' answered '%s'\n", line, answer);
    return ok;
}

/* The list holds `gigeWanted` GigE cameras and one USB3 Vision camera; *gigeIndex is the last
 * GigE camera's index. */
static int FindClasses(uint32_t count, int gigeWanted, uint32_t* gigeIndex)
{
    ZV_DEVICE_BASE_INFO infos[8];
    size_t size = sizeof infos;
    uint32_t i;
    int gige = 0;
    int u3v = 0;
    if (count > 8 || !Check(ZVGetAllDeviceBaseInfo(infos, &size), "ZVGetAllDeviceBaseInfo"))
        return 0;
    for (i = 0; i < count; ++i) {
        if (infos[i].deviceClass == ZV_DEVICE_CLASS_GEV) {
            gige++;
            *gigeIndex = i + 1;
        }
        u3v += infos[i].deviceClass == ZV_DEVICE_CLASS_U3V;
    }
    if (gige != gigeWanted || u3v != 1) {
        fprintf(stderr, "%u devices: %d GigE, %d USB3 Vision\n", (unsigned)count, gige, u3v);
        return 0;
    }
    return 1;
}

static char g_cameraMAC[32];

static int CheckIPInfo(uint32_t gigeIndex)
{
    ZV_DEVICE_IP_INFO info;
    memset(&info, 0, sizeof info);
    if (!Check(ZVGetDeviceIPInfo(gigeIndex, &info), "ZVGetDeviceIPInfo"))
        return 0;
    if (strcmp(info.szIP, kCameraIP) != 0 || strcmp(info.szNICIP, kHostIP) != 0 ||
        strcmp(info.szSubnetMask, "255.255.255.0") != 0 || strlen(info.szMAC) != 17) {
        fprintf(stderr, "IP info: camera %s/%s MAC %s, adapter %s\n", info.szIP, info.szSubnetMask, info.szMAC,
                info.szNICIP);
        return 0;
    }
    strcpy(g_cameraMAC, info.szMAC);
    /* The USB3 Vision camera has no addresses. */
    if (ZVGetDeviceIPInfo(gigeIndex == 1 ? 2 : 1, &info) == ZV_STATUS_SUCCESS) {
        fprintf(stderr, "IP info of the USB3 Vision camera\n");
        return 0;
    }
    return 1;
}

static int OpenBy(ZV_OPEN_MODE mode, const char* key, ZV_DEV_HANDLE* device)
{
    ZV_OPEN_PARAM param;
    param.pszContent = key;
    param.openMode = mode;
    param.accessMode = ZV_ACCESS_EXCLUSIVE;
    *device = NULL;
    return Check(ZVOpenDevice(&param, device), key);
}

/* The heartbeat time-out the producer wrote from TOV_HEARTBEAT_TIMEOUT, and a stream packet size. */
static int CheckGevFeatures(ZV_DEV_HANDLE device)
{
    int64_t heartbeat = 0;
    int64_t packetSize = 0;
    bool persistent = false;
    int ok = Check(ZVGetInt(device, ZV_FEATURE_GevHeartbeatTimeout, &heartbeat), "GevHeartbeatTimeout") &&
             Check(ZVGetInt(device, ZV_FEATURE_GevSCPSPacketSize, &packetSize), "GevSCPSPacketSize") &&
             Check(ZVGetBool(device, ZV_FEATURE_GevCurrentIPConfigurationPersistentIP, &persistent),
                   "GevCurrentIPConfigurationPersistentIP");
    const char* timeout = getenv("TOV_HEARTBEAT_TIMEOUT");
    if (ok && (!timeout || heartbeat != atoi(timeout) || packetSize <= 36)) {
        fprintf(stderr, "heartbeat time-out %lld, packet size %lld\n", (long long)heartbeat, (long long)packetSize);
        ok = 0;
    }
    return ok;
}

static void OnExposureEnd(ZV_FEATURE_ID featureID, void* userData)
{
    EVENTS* events = (EVENTS*)userData;
    int64_t frameID = 0;
    const ZV_STATUS status = ZVGetInt(events->device, ZV_FEATURE_EventExposureEndFrameID, &frameID);
    (void)featureID;
    LockProgram();
    if (status != ZV_STATUS_SUCCESS && events->failedReads++ == 0)
        Check(status, "EventExposureEndFrameID in the callback");
    else if (events->count < MAX_EVENTS)
        events->frameIDs[events->count++] = (uint64_t)frameID;
    UnlockProgram();
}

static int Contains(const uint64_t* values, int count, uint64_t value)
{
    int i;
    for (i = 0; i < count; ++i)
        if (values[i] == value)
            return 1;
    return 0;
}

/* The events' frame IDs rise and most of the captured frames are named: events may be dropped
 * under load, never invented. An event between two captured frames may name none of them: while
 * a busy host holds the callback up, the frames the camera sends meanwhile are dropped, and they
 * had their exposures too. */
static int EventsFollowFrames(const EVENTS* events, const FRAME_IDS* frames)
{
    const uint64_t first = frames->ids[0];
    const uint64_t last = frames->ids[frames->count - 1];
    int i;
    int named = 0;
    for (i = 0; i < events->count; ++i) {
        const uint64_t id = events->frameIDs[i];
        if (i > 0 && id <= events->frameIDs[i - 1]) {
            fprintf(stderr, "event frame ID %llu follows %llu\n", (unsigned long long)id,
                    (unsigned long long)events->frameIDs[i - 1]);
            return 0;
        }
        named += id >= first && id <= last && Contains(frames->ids, frames->count, id);
    }
    if (named < frames->count / 2 || events->failedReads != 0) {
        fprintf(stderr, "%d of %d frames (%llu to %llu) named by %d events; %d failed reads\n", named,
                frames->count, (unsigned long long)first, (unsigned long long)last, events->count,
                events->failedReads);
        return 0;
    }
    return 1;
}

static int CaptureWithEvents(ZV_DEV_HANDLE device)
{
    static EVENTS events;
    static uint64_t ids[MAX_FRAME_IDS];
    FRAME_IDS frameIDs = {ids, MAX_FRAME_IDS, 0};
    ZV_FEATURE_CALLBACK_HANDLE registration = NULL;
    int ok;
    memset(&events, 0, sizeof events);
    events.device = device;
    ok = Check(ZVSetEnum(device, ZV_FEATURE_EventSelector, kExposureEnd), "EventSelector") &&
         Check(ZVSetEnum(device, ZV_FEATURE_EventNotification, kNotificationOn), "EventNotification") &&
         Check(ZVRegisterFeatureCallback(device, &events, OnExposureEnd, ZV_FEATURE_EventExposureEnd, &registration),
               "ZVRegisterFeatureCallback");
    ok = ok && CaptureByCallback(device, CALLBACK_FRAMES, Rising, &frameIDs);
    /* The last frames' events may still be on their way; the check below judges what came. */
    if (ok)
        (void)WaitForCount(&events.count, frameIDs.count, 5);
    if (registration)
        ok = Check(ZVUnregisterFeatureCallback(device, ZV_FEATURE_EventExposureEnd, registration), "unregister") && ok;
    LockProgram();
    ok = ok && EventsFollowFrames(&events, &frameIDs);
    UnlockProgram();
    return ok;
}

static int PersistentAddress(ZV_DEV_HANDLE device)
{
    char ip[32], mask[32], gateway[32];
    size_t ipSize = sizeof ip, maskSize = sizeof mask, gatewaySize = sizeof gateway;
    int ok;
    if (ZVSetDevicePersistentIpAddress(device, "127.0.0.5", "255.0.0.0", "0.0.0.0") == ZV_STATUS_SUCCESS) {
        fprintf(stderr, "a loopback persistent address was accepted\n");
        return 0;
    }
    ok = Check(ZVSetDevicePersistentIpAddress(device, "192.168.77.20", "255.255.255.0", kHostIP), "persistent IP") &&
         Check(ZVGetDevicePersistentIpAddress(device, ip, &ipSize, mask, &maskSize, gateway, &gatewaySize),
               "read persistent IP");
    if (ok && (strcmp(ip, "192.168.77.20") != 0 || strcmp(mask, "255.255.255.0") != 0 || strcmp(gateway, kHostIP) != 0)) {
        fprintf(stderr, "persistent address %s %s %s\n", ip, mask, gateway);
        ok = 0;
    }
    return ok;
}

static void OnOffline(void* userData)
{
    LockProgram();
    ++*(int*)userData;
    UnlockProgram();
}

/* After the loss, frames delivered before it may still be fetched; then polling and every
 * feature read, cached values included, answer the offline status. */
static int OfflineAnswersOffline(ZV_DEV_HANDLE device)
{
    enum { MAX_WAITING = 450 };
    static uint8_t image[PROGRAM_WIDTH * PROGRAM_HEIGHT];
    ZV_FRAME_DATA frame;
    int64_t width = 0;
    double gain = 0;
    int fetched = 0;
    ZV_STATUS status = ZV_STATUS_SUCCESS;
    while (status == ZV_STATUS_SUCCESS && fetched <= MAX_WAITING) {
        memset(&frame, 0, sizeof frame);
        frame.pImageBuffer = image;
        status = ZVGetImage(device, &frame, 100);
        fetched += status == ZV_STATUS_SUCCESS;
    }
    if (status != ZV_STATUS_OFFLINE || ZVGetInt(device, ZV_FEATURE_Width, &width) != ZV_STATUS_OFFLINE ||
        ZVGetFloat(device, ZV_FEATURE_Gain, &gain) != ZV_STATUS_OFFLINE) {
        fprintf(stderr, "after the loss: %d frames, then %d; Width %d, Gain %d\n", fetched, (int)status,
                (int)ZVGetInt(device, ZV_FEATURE_Width, &width), (int)ZVGetFloat(device, ZV_FEATURE_Gain, &gain));
        return 0;
    }
    return 1;
}

/* Opens the camera (still in the program's format, its parameters locked by the acquisition
 * that the earlier loss cut off), acquires, makes the loss and sees the callback run once, also
 * after the close. */
static int LossReportedOnce(ZV_OPEN_MODE mode, const char* key, const char* socketPath, pid_t simulator, int kill9)
{
    static int calls;
    ZV_DEV_HANDLE device = NULL;
    ZV_EVENT_CALLBACK_HANDLE registration = NULL;
    int ok;
    calls = 0;
    ok = OpenBy(mode, key, &device) &&
         Check(ZVRegisterDeviceOfflineCallback(device, &calls, OnOffline, &registration), "offline callback") &&
         Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
    if (ok)
        ok = kill9 ? kill(simulator, SIGKILL) == 0 : SimCommand(socketPath, "0 reset-ccp");
    ok = ok && WaitForCount(&calls, 1, 30) && OfflineAnswersOffline(device);
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    LockProgram();
    if (calls != 1) {
        fprintf(stderr, "offline callback ran %d times (%s)\n", calls, kill9 ? "killed" : "control reset");
        ok = 0;
    }
    UnlockProgram();
    return ok;
}

/* Settings files beside the program's description cache. */
static int ExportsOfControlAndReadOnlyOpens(void)
{
    char control[4096];
    char readOnly[4096];
    const char* dir = getenv("ZORVIN_GENICAM_CACHE");
    snprintf(control, sizeof control, "%s/control-settings.txt", dir ? dir : ".");
    snprintf(readOnly, sizeof readOnly, "%s/read-only-settings.txt", dir ? dir : ".");
    return ReadOnlyExportMatchesControl(ZV_OPEN_IP, kCameraIP, control, readOnly);
}

int main(int argc, char** argv)
{
    uint32_t count = 0;
    uint32_t gigeIndex = 0;
    ZV_DEV_HANDLE device = NULL;
    int ok;
    if (argc != 3) {
        fprintf(stderr, "usage: %s <control socket> <simulator pid>\n", argv[0]);
        return EXIT_FAILURE;
    }
    /* The camera in another subnet answers only the discovery of every subnet. */
    ok = Check(ZVInitLib(), "ZVInitLib") && Check(ZVUpdateAllDeviceList(&count, 1000), "ZVUpdateAllDeviceList") &&
         FindClasses(count, 2, &gigeIndex) && Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") &&
         FindClasses(count, 1, &gigeIndex) && CheckIPInfo(gigeIndex) && OpenBy(ZV_OPEN_IP, kCameraIP, &device);
    /* Polling after a callback run: nothing of the earlier acquisition comes as a frame. */
    ok = ok && CheckGevFeatures(device) && SetFormat(device) && CaptureWithEvents(device) &&
         CaptureByPolling(device, POLLED_FRAMES, Rising) && FlushAfterOverflowGivesRealFrames(device) &&
         FailedPortAccessCountsNothing(device) && PersistentAddress(device);
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    ok = ok && ReadOnlyRefusesWrites(ZV_OPEN_IP, kCameraIP) && ExportsOfControlAndReadOnlyOpens();
    ok = ok && LossReportedOnce(ZV_OPEN_IP, kCameraIP, argv[1], 0, 0) &&
         LossReportedOnce(ZV_OPEN_MAC, g_cameraMAC, argv[1], (pid_t)atoi(argv[2]), 1);
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    if (ok)
        printf("GigE camera listed beside a USB3 Vision camera, captured with events; both losses reported once\n");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
