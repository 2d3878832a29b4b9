// The suite's 8-bit texts (literals with GB2312 punctuation, camera strings) to and from QString.
// Qt 5 has no codec for C strings; every Qt program goes through these two functions.
#pragma once

#include <QByteArray>
#include <QString>

namespace ZvQt {

// A negative size reads up to the terminator.
QString FromGb2312(const char* text, int size = -1);
inline QString FromGb2312(const QByteArray& text) { return FromGb2312(text.constData(), text.size()); }
QByteArray ToGb2312(const QString& text);

}  // namespace ZvQt
