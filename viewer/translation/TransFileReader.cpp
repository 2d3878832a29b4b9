#include "translation/TransFileReader.h"

#include <QCoreApplication>
#include <cerrno>

#include "os/FileUtil.h"

#include "mainwindow/Diagnostics.h"

namespace {

// Far above any translation or branding file, small enough to read whole.
constexpr size_t kLargestFile = size_t{16} << 20;

}  // namespace

// Read whole as the settings are, a regular file only: a FIFO or a device under the name would
// block the start or have effects.
bool CTransFileReader::ReadFile(const std::string& path, std::string& error) {
    std::string bytes;
    if (!GenICam::Client::ReadRegularFile(path, kLargestFile, true, bytes)) {
        const int reason = errno;
        error = reason == EIO || reason == EFBIG ? GenICam::Client::FileErrorText(reason) : "Cannot open file " + path;
        return false;
    }
    m_reader.addData(QByteArray::fromStdString(bytes));
    _ReadDocument();
    if (m_reader.hasError()) {
        error = m_reader.errorString().toStdString();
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
