// Plugin.ini: the order and the enable state of every plug-in from one run of the viewer to
// the next. One object per process; each plug-in manager puts its entries back when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PLUGIN_SETTING {
    std::string ID;
    std::string Name;
    int32_t Priority = 0;
    bool Enable = true;
};

class CPluginSettings {
public:
    static CPluginSettings& GetInstance();

    // Appends the file's entries; false with a text when the file has no usable version.
    bool Read(const std::string& path, std::string& errorText);
    // False with a text when the file could not be written.
    bool Write(const std::string& path, std::string& errorText) const;

    const std::vector<PLUGIN_SETTING>& GetSettings() const { return m_settings; }
    void SetSettings(std::vector<PLUGIN_SETTING> settings) { m_settings = std::move(settings); }

private:
    std::vector<PLUGIN_SETTING> m_settings;
};
