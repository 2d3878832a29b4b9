/*
 * Converts between GB2312 bytes and QString through one shared Qt codec, with Latin-1 as the
 * fallback when Qt offers no such codec.
 */
#include "qtcommon/Gb2312.h"

#include <QTextCodec>

namespace ZvQt {

namespace {
QTextCodec* Codec() {
    static QTextCodec* const codec = QTextCodec::codecForName("GB2312");
    return codec;
}
}  // namespace

QString FromGb2312(const char* text, int size) {
    if (text == nullptr) return QString();
    // A negative size means zero-terminated text.
    return Codec() ? Codec()->toUnicode(text, size < 0 ? int(qstrlen(text)) : size) : QString::fromLatin1(text, size);
}

QByteArray ToGb2312(const QString& text) { return Codec() ? Codec()->fromUnicode(text) : text.toLatin1(); }

}  // namespace ZvQt
