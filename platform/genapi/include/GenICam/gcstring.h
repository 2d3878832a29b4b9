/*
 * Wraps std::string for text passed through the node-map interface, accepting null C strings as
 * empty. Conversions run both ways, so C strings, std::string and gcstring mix freely in calls.
 */
#pragma once
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace GenICam {

// 8-bit text as it crosses the node-map interface.
class gcstring {
public:
    gcstring() = default;
    gcstring(const char* text) : m_text(text ? text : "") {}
    // A null text forces the count to 0, which keeps it from reading past the empty literal.
    // Embedded zeros count: four bytes "ab\0c" give size() 4, while c_str() reads as "ab".
    gcstring(const char* text, size_t count) : m_text(text ? text : "", text ? count : 0) {}
    gcstring(const std::string& text) : m_text(text) {}
    gcstring(std::string&& text) : m_text(std::move(text)) {}

    const char* c_str() const { return m_text.c_str(); }
    // The pointer is invalidated when the string changes or is destroyed.
    operator const char*() const { return m_text.c_str(); }
    const std::string& str() const { return m_text; }
    size_t size() const { return m_text.size(); }
    size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }

    gcstring& operator+=(const gcstring& other) { m_text += other.m_text; return *this; }
    friend gcstring operator+(gcstring left, const gcstring& right) { return left += right; }
    friend bool operator==(const gcstring& a, const gcstring& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const gcstring& a, const gcstring& b) { return a.m_text != b.m_text; }
    // Needed beside the gcstring overload: with conversions in both directions, comparing to a
    // literal would otherwise be ambiguous. Null equals an empty string.
    friend bool operator==(const gcstring& a, const char* b) { return a.m_text == (b ? b : ""); }
    friend bool operator!=(const gcstring& a, const char* b) { return !(a == b); }
    friend bool operator<(const gcstring& a, const gcstring& b) { return a.m_text < b.m_text; }
    friend std::ostream& operator<<(std::ostream& out, const gcstring& text) { return out << text.m_text; }

private:
    std::string m_text;
};

using gcstring_vector = std::vector<gcstring>;

} // namespace GenICam
