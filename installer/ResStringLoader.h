// The installer's texts in the language of its record file: "cn" chooses Chinese, any
// other value English.
#pragma once

#include <string>

// String-table entry id (260-character buffer); empty when there is none.
void LoadResString(unsigned id, std::string& text);

class CResStringLoader {
public:
    CResStringLoader();
    virtual ~CResStringLoader() = default;

    bool IsChinese() const { return m_chinese; }
    // The text id (Chinese) or id + 1 (English).
    void LoadText(unsigned chineseId, std::string& text) const;

private:
    bool m_chinese = false;
};
