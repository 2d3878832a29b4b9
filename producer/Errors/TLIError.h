// The last error of the calling thread, as GCGetLastError reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FormatString.h"

namespace GenICam {
namespace Client {

class CTLIError {
public:
    // The calling thread's record, holding the policy's initial text and 0 until the first
    // failure. It lives in the thread's own storage: making it allocates nothing.
    static CTLIError& GetInstance() noexcept;

    // A null text keeps the stored one; a text is kept to the length of a formatted text.
    void Set(int32_t code, const char* text) noexcept;
    // Back to no error, with the policy's initial text.
    void Clear() noexcept;
    int32_t GetCode() const { return m_code; }
    std::string_view GetText() const { return std::string_view(m_text, m_length); }

private:
    constexpr CTLIError() = default;
    void __Store(const char* text) noexcept;

    // Every text the producer records is a formatted one, so this holds it whole.
    char m_text[FORMAT_STRING_MAX + 1] = {};
    size_t m_length = 0;
    int32_t m_code = 0;
    bool m_started = false;
};

}  // namespace Client
}  // namespace GenICam
