/*
 * Builds the base exception from its parts and renders its text on demand, in the form picked by
 * one process-wide atomic mode that each what() call reads anew.
 */
#include "TLClassMain/ZvException.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_TextMode{0};
}

CZvException::CZvException(const std::string& message, const char* file, int line, const std::string& method)
    : std::runtime_error(message), m_Message(message), m_File(file ? file : ""), m_Line(line), m_Method(method) {}

const char* CZvException::what() const noexcept {
    try {
        m_Formatted = GetTextMode() == DETAILED_TEXT_MODE
                          ? "{" + m_Method + ":line[" + std::to_string(m_Line) + "]}{" + m_Message + "}"
                          : "{" + m_Message + "}";
        return m_Formatted.c_str();
    } catch (...) {
        // Formatting may run out of memory; what() is noexcept, so it falls back to the message
        // the base class already holds.
        return std::runtime_error::what();
    }
}

void CZvException::SetTextMode(int32_t mode) { g_TextMode = mode; }

int32_t CZvException::GetTextMode() { return g_TextMode; }
