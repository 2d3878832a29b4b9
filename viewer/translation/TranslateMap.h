// The process-wide map from feature name to its Simplified Chinese name.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "translation/TransFileReader.h"

class CTranslateMap {
public:
    static CTranslateMap& GetInstance();
    // Replaces the content; for a name that comes twice the first entry stays.
    void CreateHashMap(const std::vector<TRANS_ENTRY>& entries);
    // The Chinese text, empty (and a warning) when the name is not in the map.
    std::string TransToSimplifiedChinese(const std::string& name) const;
    // Language 0 looks the name up; any other code fails with "Unsupported language".
    std::string Translate(const std::string& name, int language, std::string& error) const;

private:
    std::unordered_map<std::string, TRANS_ENTRY> m_map;
};
