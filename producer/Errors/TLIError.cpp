#include "TLIError.h"

#include <cstring>

#include "ErrorPolicy.h"

namespace GenICam {
namespace Client {

// Constant-initialised and without a destructor: a thread's record costs no allocation, not even
// at an event thread's first wait time-out, and unloading the .cti leaves nothing to run at the
// thread's end.
CTLIError& CTLIError::GetInstance() noexcept {
    static thread_local CTLIError record;
    if (!record.m_started) {
        record.__Store(ErrorPolicy().initialText);
        record.m_started = true;
    }
    return record;
}

void CTLIError::Set(int32_t code, const char* text) noexcept {
    if (text != nullptr) __Store(text);
    m_code = code;
}

void CTLIError::Clear() noexcept { Set(0, ErrorPolicy().initialText); }

void CTLIError::__Store(const char* text) noexcept {
    m_length = strnlen(text, FORMAT_STRING_MAX);
    std::memcpy(m_text, text, m_length);
    m_text[m_length] = '\0';
}

}  // namespace Client
}  // namespace GenICam
