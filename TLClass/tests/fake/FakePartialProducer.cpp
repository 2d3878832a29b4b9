// A producer that exports only a few GenTL functions and no last-error text.
#include <gentl/GenTL.h>

namespace {
int g_System;
}

extern "C" {

GC_API GCInitLib(void) { return GC_ERR_SUCCESS; }

GC_API GCCloseLib(void) { return GC_ERR_SUCCESS; }

GC_API TLOpen(TL_HANDLE* phTL) {
    *phTL = &g_System;
    return GC_ERR_SUCCESS;
}

// Any other call a test makes fails with an invalid parameter.
GC_API TLClose(TL_HANDLE) { return GC_ERR_INVALID_PARAMETER; }

}  // extern "C"
