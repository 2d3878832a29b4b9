#pragma once

#include "ZvIAPI.h"

// The status of the exception being handled, stored with its text as the calling thread's
// last error. Call only inside a catch block.
ZV_STATUS ZvReportCurrentException() noexcept;

// A hint a producer gave with a successful write of this call (Clear at its start), stored as the
// calling thread's last error.
void ZvForgetProducerHint() noexcept;
void ZvReportProducerHint() noexcept;

// Runs the work of one exported function; no exception leaves it.
template <typename TWork>
ZV_STATUS ZvApiFrame(TWork&& work) noexcept
{
    try {
        ZvForgetProducerHint();
        work();
        ZvReportProducerHint();
        return ZV_STATUS_SUCCESS;
    } catch (...) {
        return ZvReportCurrentException();
    }
}
