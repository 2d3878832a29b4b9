/* A customer program that keeps its camera settings in files, run against files that fail it:
 * an export that cannot be written reports the failure and leaves the good file in place; an
 * import refuses what is no settings file (a pipe, a device, a folder, a huge file) at once; a
 * link another user planted is never followed.
 * Usage: program <empty folder>. Exit 0 on success. */
#define _GNU_SOURCE
#include "CApiProgramSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { PATH_SIZE = 1024 };

static char folder[PATH_SIZE / 2];

static const char* InFolder(const char* name)
{
    static char paths[8][PATH_SIZE];
    static int next = 0;
    char* path = paths[next++ % 8];
    snprintf(path, PATH_SIZE, "%s/%s", folder, name);
    return path;
}

/* 1 when the call failed with the status and a last-error text holding `text`. */
static int FailsWith(ZV_STATUS status, ZV_STATUS wanted, const char* text, const char* what)
{
    char message[1024];
    size_t size = sizeof message;
    int32_t code = 0;
    if (status != wanted) {
        fprintf(stderr, "%s: status %d, wanted %d\n", what, (int)status, (int)wanted);
        return 0;
    }
    if (ZVGetLastError(&code, message, &size) != ZV_STATUS_SUCCESS || strstr(message, text) == NULL) {
        fprintf(stderr, "%s: text '%s', wanted '%s'\n", what, message, text);
        return 0;
    }
    return 1;
}

static long FileBytes(const char* path, char* bytes, long capacity)
{
    FILE* file = fopen(path, "rb");
    long length;
    if (!file)
        return -1;
    length = (long)fread(bytes, 1, (size_t)capacity, file);
    fclose(file);
    return length;
}

/* Names in the folder other than the ones given: a failed export must leave no temporary file. */
static int OnlyFiles(const char* first, const char* second)
{
    DIR* dir = opendir(folder);
    struct dirent* entry;
    int ok = dir != NULL;
    while (ok && (entry = readdir(dir)) != NULL) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") && strcmp(name, "..") && strcmp(name, first) && strcmp(name, second)) {
            fprintf(stderr, "left behind: %s\n", name);
            ok = 0;
        }
    }
    if (dir)
        closedir(dir);
    return ok;
}

/* An export that runs out of room (a file-size limit, as a full disk) fails and keeps the file. */
static int ExportFailuresKeepTheGoodFile(ZV_DEV_HANDLE device)
{
    static char before[65536];
    static char after[65536];
    const char* path = InFolder("settings.txt");
    struct rlimit original;
    struct rlimit tiny;
    long length;
    int ok = Check(ZVExportConfigFile(device, path), "export") && getrlimit(RLIMIT_FSIZE, &original) == 0;
    length = FileBytes(path, before, sizeof before);
    ok = ok && length > 64;
    tiny = original;
    tiny.rlim_cur = 64;
    signal(SIGXFSZ, SIG_IGN);
    ok = ok && Check(ZVSetInt(device, ZV_FEATURE_Width, 256), "Width") && setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    if (ok) {
        const ZV_STATUS status = ZVExportConfigFile(device, path);
        setrlimit(RLIMIT_FSIZE, &original);
        ok = FailsWith(status, ZV_STATUS_ERROR, "Can't write config file", "export past the size limit");
    }
    ok = ok && FileBytes(path, after, sizeof after) == length && memcmp(before, after, (size_t)length) == 0;
    if (!ok)
        fprintf(stderr, "the good settings file did not survive the failed export\n");
    ok = ok && OnlyFiles("settings.txt", "");
    ok = ok && FailsWith(ZVExportConfigFile(device, "/dev/full"), ZV_STATUS_ERROR, "Can't open config file",
                         "export to a device, which is no file to replace");
    ok = ok && FailsWith(ZVExportConfigFile(device, InFolder("missing/settings.txt")), ZV_STATUS_ERROR,
                         "Can't open config file", "export into a missing folder");
    return ok;
}

/* An export through a link replaces the file it names and keeps the link. */
static int ExportThroughALink(ZV_DEV_HANDLE device)
{
    struct stat status;
    int ok = symlink("settings.txt", InFolder("link.txt")) == 0 &&
             Check(ZVExportConfigFile(device, InFolder("link.txt")), "export through a link") &&
             lstat(InFolder("link.txt"), &status) == 0 && S_ISLNK(status.st_mode) &&
             Check(ZVImportConfigFile(device, InFolder("link.txt"), true), "import through a link");
    if (!ok)
        fprintf(stderr, "the link did not stay a link\n");
    return ok && OnlyFiles("settings.txt", "link.txt");
}

/* What another local user leaves in a sticky folder everybody may write (as /tmp) is never
 * followed nor written: a link of theirs to this user's file, read or written, and a pipe of theirs
 * with a reader waiting. Each call fails and this user's file is untouched. Making files of another
 * user needs root; without it there is nothing to check. */
static int RefusesWhatAnotherUserPlanted(ZV_DEV_HANDLE device)
{
    static char before[65536];
    static char after[65536];
    const char* shared = InFolder("shared");
    const char* planted = InFolder("shared/settings.txt");
    const char* pipe = InFolder("shared/pipe.txt");
    const char* target = InFolder("settings.txt");
    const struct {
        const char* path;
        int import;
    } rows[] = {{planted, 0}, {planted, 1}, {pipe, 0}};
    long length = FileBytes(target, before, sizeof before);
    size_t i;
    int reader = -1;
    char got[16];
    int ok;
    if (geteuid() != 0)
        return 1;
    ok = length > 0 && mkdir(shared, 0777) == 0 && chmod(shared, 01777) == 0 && symlink(target, planted) == 0 &&
         lchown(planted, 65534, (gid_t)-1) == 0 && mkfifo(pipe, 0666) == 0 && chown(pipe, 65534, 65534) == 0 &&
         (reader = open(pipe, O_RDONLY | O_NONBLOCK)) >= 0;
    for (i = 0; ok && i < sizeof rows / sizeof rows[0]; ++i)
        ok = FailsWith(rows[i].import ? ZVImportConfigFile(device, rows[i].path, true)
                                      : ZVExportConfigFile(device, rows[i].path),
                       ZV_STATUS_ERROR, "Can't open config file", rows[i].path);
    ok = ok && FileBytes(target, after, sizeof after) == length && memcmp(before, after, (size_t)length) == 0;
    if (!ok)
        fprintf(stderr, "what the other user planted was followed\n");
    if (ok && read(reader, got, sizeof got) > 0) {
        fprintf(stderr, "the settings went into the other user's pipe\n");
        ok = 0;
    }
    if (reader >= 0)
        close(reader);
    unlink(planted);
    unlink(pipe);
    rmdir(shared);
    return ok;
}

/* The swapper's folder with what the exports put in it, or its link (never what the link names). */
static void RemoveRaced(const char* path)
{
    struct stat status;
    char inside[PATH_SIZE];
    if (lstat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        snprintf(inside, sizeof inside, "%s/settings.txt", path);
        unlink(inside);
        rmdir(path);
    } else {
        unlink(path);
    }
}

/* Another user swaps a folder of theirs on the export's path with a link to this user's folder, as
 * fast as they can, while the program exports a few hundred times through that path: this user's
 * file never changes. */
static int ExportsRacedByAnotherUserNeverReachTheFile(ZV_DEV_HANDLE device)
{
    static char before[65536];
    static char after[65536];
    const char* shared = InFolder("raced");
    const char* swapped = InFolder("raced/swapped");
    const char* link = InFolder("raced/link");
    const char* target = InFolder("settings.txt");
    char through[PATH_SIZE];
    long length = FileBytes(target, before, sizeof before);
    int ready[2];
    int i;
    int ok;
    char byte = 0;
    pid_t swapper;
    if (geteuid() != 0)
        return 1;
    snprintf(through, sizeof through, "%s/settings.txt", link);
    ok = length > 0 && chmod(folder, 0755) == 0 && mkdir(shared, 0777) == 0 && chmod(shared, 01777) == 0 &&
         pipe(ready) == 0;
    if (!ok)
        return 0;
    swapper = fork();
    if (swapper == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 || mkdir(swapped, 0755) != 0 ||
            symlink(folder, link) != 0 || write(ready[1], "r", 1) != 1)
            _exit(2);
        for (;;)
            syscall(SYS_renameat2, AT_FDCWD, swapped, AT_FDCWD, link, RENAME_EXCHANGE);
    }
    close(ready[1]);
    ok = swapper > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    for (i = 0; ok && i < 300; ++i)
        ZVExportConfigFile(device, through);
    if (swapper > 0) {
        kill(swapper, SIGKILL);
        waitpid(swapper, NULL, 0);
    }
    ok = ok && FileBytes(target, after, sizeof after) == length && memcmp(before, after, (size_t)length) == 0;
    if (!ok)
        fprintf(stderr, "an export reached this user's file through the swapped folder\n");
    RemoveRaced(swapped);
    RemoveRaced(link);
    rmdir(shared);
    return ok;
}

/* Each refusal comes at once: a pipe nobody writes to must not block the caller. */
static int ImportRefusesWhatIsNoSettingsFile(ZV_DEV_HANDLE device)
{
    const char* pipe = InFolder("pipe");
    const char* huge = InFolder("huge.txt");
    const struct {
        const char* path;
        const char* text;
    } rows[] = {
        {"/dev/zero", "Config file is not a regular file"},
        {pipe, "Config file is not a regular file"},
        {folder, "Config file is not a regular file"},
        {huge, "Config file is larger than 16 MiB"},
        {InFolder("missing.txt"), "Can't open config file"},
    };
    const time_t started = time(NULL);
    size_t i;
    FILE* file = fopen(huge, "wb");
    int ok = mkfifo(pipe, 0600) == 0 && file && fseek(file, 16L << 20, SEEK_SET) == 0 && fputc('x', file) != EOF;
    if (file)
        fclose(file);
    for (i = 0; ok && i < sizeof rows / sizeof rows[0]; ++i)
        ok = FailsWith(ZVImportConfigFile(device, rows[i].path, true), ZV_STATUS_ERROR, rows[i].text, rows[i].path);
    if (ok && time(NULL) - started > 5) {
        fprintf(stderr, "the refusals took %d s\n", (int)(time(NULL) - started));
        ok = 0;
    }
    unlink(pipe);
    unlink(huge);
    return ok;
}

int main(int argc, char** argv)
{
    uint32_t count = 0;
    ZV_DEV_HANDLE device = NULL;
    int ok = argc > 1 && strlen(argv[1]) < sizeof folder;
    if (!ok) {
        fprintf(stderr, "usage: %s <empty folder>\n", argv[0]);
        return EXIT_FAILURE;
    }
    strcpy(folder, argv[1]);
    ok = Check(ZVInitLib(), "ZVInitLib") && Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList") &&
         Check(ZVOpenDeviceByIndex(1, &device), "ZVOpenDeviceByIndex");
    ok = ok && SetFormat(device) && ExportFailuresKeepTheGoodFile(device) && ExportThroughALink(device) &&
         RefusesWhatAnotherUserPlanted(device) &&
         ExportsRacedByAnotherUserNeverReachTheFile(device) && ImportRefusesWhatIsNoSettingsFile(device);
    if (device)
        ok = Check(ZVCloseDevice(device), "ZVCloseDevice") && ok;
    ok = Check(ZVCloseLib(), "ZVCloseLib") && ok;
    unlink(InFolder("link.txt"));
    unlink(InFolder("settings.txt"));
    if (ok)
        printf("failed exports kept the good file; imports refused what is no settings file\n");
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
