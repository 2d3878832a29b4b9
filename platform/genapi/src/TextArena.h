#pragma once
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace GenApi {

// Holds the texts of a node map (names, links, tool tips, units, formulas)
// back to back in large blocks; the views it hands out stay valid for the
// arena's lifetime, and no text costs a heap block of its own.
class CTextArena {
public:
    std::string_view Keep(std::string_view text)
    {
        if (text.empty())
            return {};
        if (text.size() > BlockSize / 4)
            return __Copy(m_large.emplace_back(new char[text.size()]).get(), text);
        if (m_blocks.empty() || m_used + text.size() > BlockSize) {
            m_blocks.emplace_back(new char[BlockSize]);
            m_used = 0;
        }
        std::string_view kept = __Copy(m_blocks.back().get() + m_used, text);
        m_used += text.size();
        return kept;
    }

private:
    static constexpr size_t BlockSize = 64 * 1024;

    static std::string_view __Copy(char* where, std::string_view text)
    {
        std::memcpy(where, text.data(), text.size());
        return {where, text.size()};
    }

    std::vector<std::unique_ptr<char[]>> m_blocks, m_large;
    size_t m_used = 0;
};

} // namespace GenApi
