/*
 * Converts wide text to UTF-8, taking each wchar_t as one whole code point, as on Linux. The
 * result is built aside and handed over only when complete, so a failed call leaves the output
 * unchanged.
 */
#include "os/StringUtil.h"

namespace GenICam {
namespace Client {

namespace {

bool AppendUtf8(char32_t code, std::string& text) {
    // Surrogates and values past the Unicode range have no valid UTF-8 form.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

}  // namespace

bool WCharToString(const wchar_t* text, std::string& out) {
    if (!text)
        return false;
    std::string converted;
    for (const wchar_t* cursor = text; *cursor; ++cursor)
        if (!AppendUtf8(static_cast<char32_t>(*cursor), converted))
            return false;
    out = converted;
    return true;
}

}  // namespace Client
}  // namespace GenICam
