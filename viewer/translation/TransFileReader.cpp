#include "translation/TransFileReader.h"

#include <QCoreApplication>
#include <QFile>

#include "mainwindow/Diagnostics.h"

bool CTransFileReader::ReadFile(const std::string& path, std::string& error) {
    QFile file(QString::fromUtf8(path.c_str()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = "Cannot open file " + path;
        return false;
    }
    m_reader.setDevice(&file);
    _ReadDocument();
    file.close();
    if (m_reader.hasError()) {
        error = m_reader.errorString().toStdString();
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString().toStdString();
        return false;
    }
    return true;
}

void CTransFileReader::_RaiseInvalidFile() {
    m_reader.raiseError(QCoreApplication::translate("CTransFileReader", "Invalid translation file"));
}

void CTransFileReader::_ReadDocument() {
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.isStartElement() && m_reader.name() == QLatin1String("root"))
            break;
    }
    if (!m_reader.isStartElement())
        return;  // no root element: no entries, no error unless the XML itself is broken
    _ReadRoot();
    if (!(m_reader.isEndElement() && m_reader.name() == QLatin1String("root")))
        _RaiseInvalidFile();
}

void CTransFileReader::_ReadRoot() {
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.isEndElement() && m_reader.name() == QLatin1String("root"))
            return;
        if (m_reader.isStartElement() && m_reader.name() == QLatin1String("entry")) {
            _ReadEntry();
            if (!(m_reader.isEndElement() && m_reader.name() == QLatin1String("entry"))) {
                ZV_WARNING << "Invalid translation file";
                _RaiseInvalidFile();
                return;
            }
        }
    }
}

// Ends at the entry's end tag. An entry whose texts are not both non-empty yields no pair.
void CTransFileReader::_ReadEntry() {
    TRANS_ENTRY entry;
    while (!m_reader.atEnd()) {
        m_reader.readNext();
        if (m_reader.isEndElement() && m_reader.name() == QLatin1String("entry"))
            return;
        if (!m_reader.isStartElement())
            continue;
        if (m_reader.name() == QLatin1String("feature_name"))
            entry.feature_name = _ReadText();
        else if (m_reader.name() == QLatin1String("simplified_Chinese"))
            entry.simplified_Chinese = _ReadText();
        else
            continue;
        if (m_reader.hasError())
            return;
        if (!entry.feature_name.empty() && !entry.simplified_Chinese.empty()) {
            m_entries.push_back(entry);
            m_reader.skipCurrentElement();  // the rest of the entry, up to its end tag
            return;
        }
    }
}

std::string CTransFileReader::_ReadText() {
    const QString element = m_reader.name().toString();
    const QString text = m_reader.readElementText();
    if (!(m_reader.isEndElement() && m_reader.name() == element))
        _RaiseInvalidFile();
    return text.toStdString();
}
