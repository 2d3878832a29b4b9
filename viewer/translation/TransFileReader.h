// Reader of the feature-name translation file (and of the branding file, which shares its form):
// root > entry > feature_name + simplified_Chinese. Texts come out as UTF-8.
#pragma once

#include <QXmlStreamReader>
#include <string>
#include <vector>

struct TRANS_ENTRY {
    std::string feature_name;
    std::string simplified_Chinese;
};

class CTransFileReader {
public:
    // True once the whole file has been parsed; else false with the error text.
    bool ReadFile(const std::string& path, std::string& error);
    void GetEntries(std::vector<TRANS_ENTRY>& entries) const { entries = m_entries; }

private:
    void _ReadDocument();
    void _ReadRoot();
    void _ReadEntry();
    std::string _ReadText();
    void _RaiseInvalidFile();

    std::vector<TRANS_ENTRY> m_entries;
    QXmlStreamReader m_reader;
};
