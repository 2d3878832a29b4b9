// What differs between the producers in how failures read and are reported: the category of the
// error text, a new thread's record, the code of a reply buffer that is too small, and whether a
// call before GCInitLib is recorded. Each producer module holds its own copy of this library, so
// a producer sets its policy once when it is loaded.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

struct ERROR_POLICY {
    // The category in "{code}{function:line[n]}{<category>:<message>}".
    const char* (*category)(int32_t code);
    // The text of a thread's record before its first failure.
    const char* initialText;
    // The code of an information reply whose buffer is too small.
    int32_t bufferTooSmall;
    // A call before GCInitLib is stored as the thread's last error too.
    bool recordNotInitialized;
    // The message of a reply buffer that is too small (some producers write it in GB2312).
    const char* bufferTooSmallText = "User's Buffer is too small.";
    // The message of a failure that is not an exception class the export knows.
    const char* unknownErrorText = "Unexpected Error";
};

const ERROR_POLICY& ErrorPolicy();
void SetErrorPolicy(const ERROR_POLICY& policy);

}  // namespace Client
}  // namespace GenICam
