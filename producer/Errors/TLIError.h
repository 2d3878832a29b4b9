// The last error of the calling thread, as GCGetLastError reports it.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

class CTLIError {
public:
    // The calling thread's record, created on first use (the policy's initial text, 0) and freed
    // when the thread ends.
    static CTLIError& GetInstance();

    // A null text keeps the stored one; if the text cannot be stored, nothing changes.
    void Set(int32_t code, const char* text) noexcept;
    int32_t GetCode() const { return m_code; }
    const std::string& GetText() const { return m_text; }

private:
    CTLIError() = default;

    std::string m_text = "No Error";
    int32_t m_code = 0;
};

}  // namespace Client
}  // namespace GenICam
