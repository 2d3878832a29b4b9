#include "TLIError.h"

#include <memory>

#include "ErrorPolicy.h"

namespace GenICam {
namespace Client {

namespace {
// thread_local rather than a pthread key: the runtime keeps the library loaded until every
// thread holding a record has ended, so unloading the .cti never leaves a dangling destructor.
thread_local std::unique_ptr<CTLIError> g_ptrTLIError;
}  // namespace

CTLIError& CTLIError::GetInstance() {
    // Installed only once complete, so a failure on the way (out of memory) leaves no record
    // with another producer's first text behind. Installing it cannot fail: unlike a key-based
    // thread-specific pointer, a thread_local one always holds what it was given.
    if (!g_ptrTLIError) {
        std::unique_ptr<CTLIError> record(new CTLIError());
        record->m_text = ErrorPolicy().initialText;
        g_ptrTLIError = std::move(record);
    }
    return *g_ptrTLIError;
}

void CTLIError::Set(int32_t code, const char* text) noexcept {
    try {
        if (text != nullptr) m_text = text;
    } catch (...) {
        return;
    }
    m_code = code;
}

}  // namespace Client
}  // namespace GenICam
