/*
 * Keeps an error code and text per thread, so a failure stored by one thread neither shows up in
 * nor overwrites what another reads back.
 */
#include "LastError.h"

#include <gentl/GenTL.h>

#include <cstring>

namespace GenICam {
namespace Client {

namespace {
struct LAST_ERROR {
    int32_t Code = 0;
    std::string Text = "[0]TLError{No error occurred}";
};
thread_local LAST_ERROR t_lastError;
}  // namespace

void SetLastError(int32_t code, const std::string& text) {
    t_lastError.Code = code;
    t_lastError.Text = text;
}

int32_t GetLastError(int32_t* code, char* buffer, size_t* size) {
    // The terminator counts: the initial text of 29 characters needs 30 bytes.
    const size_t needed = t_lastError.Text.size() + 1;
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return GC_ERR_INVALID_PARAMETER;
    }
    std::memcpy(buffer, t_lastError.Text.c_str(), needed);
    *size = needed;
    *code = t_lastError.Code;
    return GC_ERR_SUCCESS;
}

}  // namespace Client
}  // namespace GenICam
