/* A host that loads the library as a plug-in: each round loads it, initialises and closes it, and
 * unloads it again; the producers are loaded with it, no camera is present. Under LeakSanitizer the run fails when a round leaves memory behind.
 * Usage: <path of libZvIAPI.so>. Exit 0 on success. */
#include "ZvIAPI.h"

#include <dlfcn.h>
#include <stdio.h>

enum { ROUNDS = 3 };

typedef ZV_STATUS (*PFN_LIB_CALL)(void);

static int Round(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    PFN_LIB_CALL init = NULL;
    PFN_LIB_CALL close = NULL;
    int ok = 0;
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 0;
    }
    *(void**)&init = dlsym(library, "ZVInitLib");
    *(void**)&close = dlsym(library, "ZVCloseLib");
    ok = init && close && init() == ZV_STATUS_SUCCESS && close() == ZV_STATUS_SUCCESS;
    if (!ok)
        fprintf(stderr, "ZVInitLib or ZVCloseLib failed\n");
    return dlclose(library) == 0 && ok;
}

int main(int argc, char** argv)
{
    int round = 0;
    if (argc < 2)
        return 2;
    for (round = 0; round < ROUNDS; ++round) {
        if (!Round(argv[1]))
            return 1;
    }
    return 0;
}
