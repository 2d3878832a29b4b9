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
    if (!g_ptrTLIError) {
        g_ptrTLIError.reset(new CTLIError());
        g_ptrTLIError->m_text = ErrorPolicy().initialText;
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
