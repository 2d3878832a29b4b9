#include "ZVIError.h"

#include <boost/thread/tss.hpp>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// Longest stored text is one less, as with the library's other formatted texts.
constexpr size_t kTextBufferSize = 1024;

// Made as the library loads, as its other statics are: its destructor goes in as an exit handler,
// which made on first use could happen under a caller's locks or beside a fork.
boost::thread_specific_ptr<CZVIError> g_threadRecords;
}

CZVIError::CZVIError()
{
    Reset();
}

CZVIError* CZVIError::GetInstance()
{
    auto& record = g_threadRecords;
    if (!record.get()) {
        std::unique_ptr<CZVIError> fresh(new CZVIError);
        record.reset(fresh.get());
        fresh.release();
    }
    return record.get();
}

void CZVIError::SetThreadError(int32_t code, const char* text) noexcept
{
    try {
        GetInstance()->SetError(code, text);
    } catch (...) {
    }
}

void CZVIError::ResetThreadError() noexcept
{
    try {
        GetInstance()->Reset();
    } catch (...) {
    }
}

ZV_STATUS CZVIError::GetLastError(int32_t* code, char* text, size_t* size) noexcept
{
    const CZVIError* record = nullptr;
    try {
        record = GetInstance();
    } catch (...) {
        // An exception must not cross the C interface.
        return ZV_STATUS_ERROR;
    }

    ZV_STATUS result = ZV_STATUS_SUCCESS;
    int32_t reported = record->m_code;
    const size_t needed = record->m_text.size() + 1;
    if (!size) {
        result = ZV_STATUS_INVALID_PARAMETER;
        reported = ZV_STATUS_SUCCESS;
    } else if (!text) {
        *size = needed;
    } else if (*size < needed) {
        *size = 0;
        result = ZV_STATUS_NEED_MORE_BUFFER;
    } else {
        std::memcpy(text, record->m_text.c_str(), needed);
        *size = needed;
    }
    if (code)
        *code = reported;
    return result;
}

void CZVIError::SetError(int32_t code, const char* text)
{
    if (!text)
        return;
    char formatted[kTextBufferSize];
    std::snprintf(formatted, sizeof formatted, "{%d}%s", static_cast<int>(code), text);
    m_text = formatted;
    m_code = code;
}

void CZVIError::Reset()
{
    SetError(ZV_STATUS_SUCCESS, "{No error occurred}");
}

int32_t CZVIError::GetCode() const
{
    return m_code;
}

const std::string& CZVIError::GetText() const
{
    return m_text;
}
