// printf-style formatting that checks each argument's type at run time instead of trusting
// the format: a mismatched or missing argument prints a marker, never reads garbage.
// Length modifiers keep their Windows meaning (%d, %ld, %X: 32 bits; %I64u, %lld, %zu: 64 bits),
// so texts read the same as on the system the messages were written for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace GenICam {
namespace Client {

// Formatted texts hold at most this many characters; longer output is cut.
constexpr size_t FORMAT_STRING_MAX = 1023;

class CFormatArg {
public:
    enum class EKind { Signed, Unsigned, Real, Text, Pointer };

    template <typename T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
    CFormatArg(T value)  // NOLINT: implicit by design
        : m_kind(std::is_signed<T>::value ? EKind::Signed : EKind::Unsigned),
          m_integer(static_cast<uint64_t>(static_cast<typename std::conditional<
                                              std::is_signed<T>::value, int64_t, uint64_t>::type>(value))) {}
    template <typename T, typename std::enable_if<std::is_enum<T>::value, int>::type = 0>
    CFormatArg(T value) : CFormatArg(static_cast<typename std::underlying_type<T>::type>(value)) {}
    CFormatArg(double value) : m_kind(EKind::Real), m_real(value) {}
    CFormatArg(const char* text) : m_kind(EKind::Text), m_text(text) {}
    CFormatArg(char* text) : m_kind(EKind::Text), m_text(text) {}
    CFormatArg(const std::string& text) : m_kind(EKind::Text), m_text(text.c_str()) {}
    CFormatArg(const void* pointer) : m_kind(EKind::Pointer), m_pointer(pointer) {}

    EKind Kind() const { return m_kind; }
    uint64_t Integer() const { return m_integer; }
    double Real() const { return m_real; }
    const char* Text() const { return m_text; }
    const void* Pointer() const { return m_pointer; }

private:
    EKind m_kind;
    uint64_t m_integer = 0;
    double m_real = 0;
    const char* m_text = nullptr;
    const void* m_pointer = nullptr;
};

std::string FormatStringArgs(const char* format, const CFormatArg* args, size_t count);

template <typename... Args>
std::string FormatString(const char* format, const Args&... args) {
    const CFormatArg list[] = {CFormatArg(args)..., CFormatArg(0)};
    return FormatStringArgs(format, list, sizeof...(Args));
}

inline std::string FormatString(const std::string& format) { return FormatStringArgs(format.c_str(), nullptr, 0); }

}  // namespace Client
}  // namespace GenICam
