/*
 * Keeps one shared table of translations, filled in bulk from parsed entries and then looked up by
 * feature name. Until CreateHashMap has run, each lookup misses, logs a warning and gives an empty
 * string.
 */
#include "translation/TranslateMap.h"

#include <QCoreApplication>

#include "mainwindow/Diagnostics.h"

CTranslateMap& CTranslateMap::GetInstance() {
    static CTranslateMap map;
    return map;
}

void CTranslateMap::CreateHashMap(const std::vector<TRANS_ENTRY>& entries) {
    m_map.clear();
    // emplace leaves an existing key alone, so a repeated name only logs a warning.
    for (const TRANS_ENTRY& entry : entries)
        if (!m_map.emplace(entry.feature_name, entry).second)
            ZV_WARNING << ("Failed to insert the word " + entry.feature_name + "to XML translate map");
}

std::string CTranslateMap::TransToSimplifiedChinese(const std::string& name) const {
    const auto found = m_map.find(name);
    if (found == m_map.end()) {
        ZV_WARNING << ("Failed to translate the word:" + name);
        return std::string();
    }
    return found->second.simplified_Chinese;
}

std::string CTranslateMap::Translate(const std::string& name, int language, std::string& error) const {
    if (language == 0)
        return TransToSimplifiedChinese(name);
    // Only this branch sets error; a missing name returns empty with error untouched.
    error = QCoreApplication::translate("CTranslateMap", "Unsupported language").toStdString();
    return std::string();
}
