/*
 * Encodes a picture wholly in memory and only then replaces the file on disk, so an encoding
 * failure leaves the old file untouched. Both kinds of failure come back as a reason that starts
 * with the path.
 */
#include "shared/ImageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <cerrno>
#include <cstring>

#include "os/FileUtil.h"

namespace MainSpace {

QString FileFailure(const QString& path) {
    return path + ": " + QString::fromLocal8Bit(GenICam::Client::FileErrorText(errno).c_str());
}

bool SaveImageFile(const QImage& image, const QString& path, const char* format, QString& reason,
                   GenICam::Client::CSyncLater* later) {
    // Lower case, so "a.PNG" selects the "png" writer when no format is given.
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format ? QByteArray(format) : suffix);
    if (image.isNull() || !writer.write(image)) {
        reason = path + ": " + (image.isNull() ? QString("there is no picture to save") : writer.errorString());
        return false;
    }
    if (GenICam::Client::ReplaceFile(QFile::encodeName(path).toStdString(), bytes.constData(),
                                     static_cast<size_t>(bytes.size()), later) != GenICam::Client::REPLACE_DONE) {
        // The reason comes from errno, so nothing that may change it belongs between the replace
        // and this call.
        reason = FileFailure(path);
        return false;
    }
    return true;
}

}  // namespace MainSpace
