#pragma once

#include <string>

namespace GenICam {
namespace Client {

// Wide text as 8-bit (UTF-8) text; false, with out unchanged, for null or unconvertible text.
bool WCharToString(const wchar_t* text, std::string& out);

}  // namespace Client
}  // namespace GenICam
