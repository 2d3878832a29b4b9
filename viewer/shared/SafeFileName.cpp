#include "shared/SafeFileName.h"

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

}  // namespace MainSpace
