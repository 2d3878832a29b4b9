/* A customer program that ends while its camera streams, without ZVCloseLib: it opens the first
 * listed camera, captures by callback (or polls on a thread of its own), and then returns 3 from
 * main after half a second, or calls exit(3) inside the capture callback. With fork-exit it forks
 * children as textbooks write them (exit, or a failed exec and then exit), each with status 3, and
 * returns 3 only when every child ended within a second with that status; fork-exit-opened does
 * the same with the camera opened but not acquiring. fork-beside-init forks its children every
 * 20 ms while three threads close, initialise and list in a loop, where a child may be forked
 * while a producer is being loaded or unloaded. init-close-cycles initialises and closes the library
 * many times, listing the cameras each round, and returns with it closed; init-close-cycles-then-init
 * returns with it initialised once more: either ends with 3 only when the library's exit step ran
 * once at the exit.
 * Usage: return | poll-return | exit-in-callback | fork-exit | fork-exit-opened | fork-beside-init |
 * init-close-cycles | init-close-cycles-then-init. The test expects the exit status 3. */
#define _GNU_SOURCE
#include "CApiProgramSupport.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum {
    PROGRAM_STATUS = 3,
    EXIT_AFTER_FRAMES = 5,
    FORKED_CHILDREN = 3,
    CHILD_END_MS = 1000,
    INIT_THREADS = 3,
    CHILDREN_BESIDE_INIT = 150,
    FORK_PAUSE_MS = 20,
    INIT_CLOSE_CYCLES = 40,
    COUNTED_STEPS = 256
};

static int g_exitInCallback;
static int g_frames;
static pid_t g_parent;

/* LeakSanitizer's check at a child's exit waits for allocator locks that the parent's threads may
 * have held at the fork, for good; what a child holds is the parent's anyway. Read only in a build
 * with the sanitizer. */
__attribute__((visibility("default"))) int __lsan_is_turned_off(void);
int __lsan_is_turned_off(void)
{
    return g_parent != 0 && getpid() != g_parent;
}

/* Every exit step registered with on_exit (the library's among them; exported for it to find) is
 * counted as it runs; the program's own reporter, registered before the library is first called,
 * runs after them all. */
typedef void (*EXIT_STEP)(int status, void* arg);
typedef struct COUNTED_STEP {
    EXIT_STEP step;
    void* arg;
} COUNTED_STEP;
static COUNTED_STEP g_countedSteps[COUNTED_STEPS];
static int g_stepsRegistered;
static int g_stepsRun;

static void RunCountedStep(int status, void* counted)
{
    const COUNTED_STEP* step = (const COUNTED_STEP*)counted;
    __atomic_add_fetch(&g_stepsRun, 1, __ATOMIC_RELAXED);
    step->step(status, step->arg);
}

static int (*g_nextOnExit)(EXIT_STEP, void*);

/* Looked up once, before the library is called: a forked child must not need the loader. */
static void FindNextOnExit(void)
{
    g_nextOnExit = (int (*)(EXIT_STEP, void*))dlsym(RTLD_NEXT, "on_exit");
}

__attribute__((visibility("default"))) int on_exit(EXIT_STEP step, void* arg);
int on_exit(EXIT_STEP step, void* arg)
{
    int (*next)(EXIT_STEP, void*) = g_nextOnExit;
    const int slot = __atomic_fetch_add(&g_stepsRegistered, 1, __ATOMIC_RELAXED);
    if (slot >= COUNTED_STEPS)
        return next(step, arg);
    g_countedSteps[slot].step = step;
    g_countedSteps[slot].arg = arg;
    return next(RunCountedStep, &g_countedSteps[slot]);
}

/* Ends the process with the program's status when exactly one step ran, else with 1. */
static void ReportOneStepRan(void)
{
    const int run = __atomic_load_n(&g_stepsRun, __ATOMIC_RELAXED);
    fprintf(stderr, "%d exit steps ran, %d registered\n", run, __atomic_load_n(&g_stepsRegistered, __ATOMIC_RELAXED));
    fflush(NULL);
    _exit(run == 1 ? PROGRAM_STATUS : 1);
}

static int InitCloseCycles(int thenInit)
{
    uint32_t count = 0;
    int cycle;
    if (atexit(ReportOneStepRan) != 0)
        return 1;
    for (cycle = 0; cycle < INIT_CLOSE_CYCLES; ++cycle) {
        if (!Check(ZVInitLib(), "ZVInitLib") || !Check(ZVUpdateDeviceList(&count, 100), "ZVUpdateDeviceList") ||
            !Check(ZVCloseLib(), "ZVCloseLib"))
            return 1;
    }
    return !thenInit || Check(ZVInitLib(), "ZVInitLib") ? PROGRAM_STATUS : 1;
}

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

/* The child ends as textbooks write it, without a call into the library. */
static void RunChild(int child)
{
    if (child % 2) {
        char* missing[] = {(char*)"/nonexistent/zv-exit-program-child", NULL};
        execvp(missing[0], missing);
    }
    exit(PROGRAM_STATUS);
}

/* 1 when the child ended within CHILD_END_MS with the program's status; a child still running
 * then is killed, so that the program ends in any case. */
static int ChildEndedInTime(pid_t child)
{
    int status = 0;
    long waited;
    for (waited = 0; waited < CHILD_END_MS; waited += 5) {
        if (waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == PROGRAM_STATUS)
                return 1;
            fprintf(stderr, "child %d ended with wait status %d\n", (int)child, status);
            return 0;
        }
        SleepMs(5);
    }
    fprintf(stderr, "child %d still running after %d ms\n", (int)child, CHILD_END_MS);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 0;
}

static int ForkedChildrenEndInTime(void)
{
    int ended = 0;
    int child;
    for (child = 0; child < FORKED_CHILDREN; ++child) {
        const pid_t pid = fork();
        if (pid == 0)
            RunChild(child);
        if (pid < 0)
            return 0;
        ended += ChildEndedInTime(pid);
    }
    return ended == FORKED_CHILDREN;
}

static int g_stopInitLoops;

static void* CloseInitAndListInALoop(void* unused)
{
    uint32_t count = 0;
    (void)unused;
    while (!__atomic_load_n(&g_stopInitLoops, __ATOMIC_RELAXED)) {
        ZVCloseLib();
        ZVInitLib();
        ZVUpdateDeviceList(&count, 100);
    }
    return NULL;
}

static int ChildrenBesideInitEndInTime(void)
{
    pthread_t threads[INIT_THREADS];
    int ended = 0;
    int child;
    int thread;
    for (thread = 0; thread < INIT_THREADS; ++thread) {
        if (pthread_create(&threads[thread], NULL, CloseInitAndListInALoop, NULL) != 0)
            return 0;
    }
    for (child = 0; child < CHILDREN_BESIDE_INIT; ++child) {
        const pid_t pid = fork();
        if (pid == 0)
            RunChild(child);
        if (pid < 0)
            break;
        ended += ChildEndedInTime(pid);
        SleepMs(FORK_PAUSE_MS);
    }
    __atomic_store_n(&g_stopInitLoops, 1, __ATOMIC_RELAXED);
    for (thread = 0; thread < INIT_THREADS; ++thread)
        pthread_join(threads[thread], NULL);
    fprintf(stderr, "%d of %d children ended in time\n", ended, CHILDREN_BESIDE_INIT);
    return ended == CHILDREN_BESIDE_INIT;
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    const int polling = strcmp(mode, "poll-return") == 0;
    const int forking = strncmp(mode, "fork-exit", 9) == 0;
    ZV_DEV_HANDLE device = NULL;
    uint32_t count = 0;
    pthread_t poller;
    g_parent = getpid();
    FindNextOnExit();
    g_exitInCallback = strcmp(mode, "exit-in-callback") == 0;
    if (strcmp(mode, "fork-beside-init") == 0)
        return ChildrenBesideInitEndInTime() ? PROGRAM_STATUS : 1;
    if (strncmp(mode, "init-close-cycles", 17) == 0)
        return InitCloseCycles(strcmp(mode, "init-close-cycles-then-init") == 0);
    if (!Check(ZVInitLib(), "ZVInitLib") || !Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") ||
        !Check(ZVOpenDeviceByIndex(1, &device), "ZVOpenDeviceByIndex") || !SetFormat(device))
        return 1;
    if (strcmp(mode, "fork-exit-opened") == 0)
        return ForkedChildrenEndInTime() ? PROGRAM_STATUS : 1;
    if (!polling && !Check(ZVRegisterCaptureCallback(device, NULL, OnFrame), "ZVRegisterCaptureCallback"))
        return 1;
    if (!Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "AcquisitionStart"))
        return 1;
    if (polling && pthread_create(&poller, NULL, Poll, device) != 0)
        return 1;
    if (forking)
        return ForkedChildrenEndInTime() ? PROGRAM_STATUS : 1;
    SleepMs(g_exitInCallback ? 10000 : 500);
    return g_exitInCallback ? 1 : PROGRAM_STATUS;
}
