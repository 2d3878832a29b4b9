/*
 * Reads the language once, at construction, and from then on picks one entry of each pair of
 * string-table texts.
 */
#include "ResStringLoader.h"

#include "ParseIniFile.h"
#include "os/Resource.h"

void LoadResString(unsigned id, std::string& text) {
    char buffer[260];
    text = ZvOS::CResource::LoadString(id, buffer, sizeof(buffer)) ? buffer : "";
}

CResStringLoader::CResStringLoader() {
    const CParseIniFile file("InstallConfig.ini");
    std::string language = "en";
    const std::string value = file.ReadString("AppConfig", "Language", "");
    if (!value.empty())
        language = value;
    m_chinese = language == "cn";
}

void CResStringLoader::LoadText(unsigned chineseId, std::string& text) const {
    // With chineseId 100, Chinese loads 100 and English 101, so both texts need adjacent ids.
    LoadResString(m_chinese ? chineseId : chineseId + 1, text);
}
