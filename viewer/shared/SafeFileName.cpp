#include "shared/SafeFileName.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace MainSpace {

QString MakeSafeFileName(const QString& name) {
    QString safe;
    for (const QChar c : name) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        safe += (control || c == '/' || c == '\\') ? QChar('_') : c;
    }
    safe.replace("..", "__");
    return safe == "." ? QString("_") : safe;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && MakeSafeFileName(name) == name;
}

QString WithFilterSuffix(const QString& path, const QString& filter) {
    static const QRegularExpression pattern("\\*\\.(\\w+)(?=[\\s;)])");
    const QRegularExpressionMatch match = pattern.match(filter);
    if (!match.hasMatch() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + "." + match.captured(1);
}

}  // namespace MainSpace
