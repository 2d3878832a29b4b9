/*
 * Turns proposed names into plain file names and completes chosen paths with a suffix from a
 * dialog filter. Checking a name reuses the cleaning step: a name is plain if cleaning leaves it
 * unchanged. Both suffix functions share one pattern for reading filters.
 */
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
    // Replaced from left to right, so "..." becomes "__.".
    safe.replace("..", "__");
    return safe == "." ? QString("_") : safe;
}

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && MakeSafeFileName(name) == name;
}

namespace {

const QRegularExpression& SuffixPattern() {
    // The suffix must be followed by a space, ";" or ")", and "*.*" does not match because "*" is
    // no word character.
    static const QRegularExpression pattern("\\*\\.(\\w+)(?=[\\s;)])");
    return pattern;
}

QStringList ListedSuffixes(const QString& filter) {
    QStringList listed;
    for (QRegularExpressionMatchIterator it = SuffixPattern().globalMatch(filter); it.hasNext();)
        listed << it.next().captured(1);
    return listed;
}

}  // namespace

// Any existing suffix counts here: "gamma2.2" has the suffix "2" and stays as it is.
QString WithFilterSuffix(const QString& path, const QString& filter) {
    const QRegularExpressionMatch match = SuffixPattern().match(filter);
    if (!match.hasMatch() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + "." + match.captured(1);
}

QString WithListedFilterSuffix(const QString& path, const QString& selectedFilter, const QString& filters) {
    const QStringList selected = ListedSuffixes(selectedFilter);
    // A dot alone is no extension: "gamma2.2" and "model(1.2.3.4[MAC])" still take the filter's.
    if (selected.isEmpty() || ListedSuffixes(filters).contains(QFileInfo(path).suffix(), Qt::CaseInsensitive))
        return path;
    return path + "." + selected.first();
}

}  // namespace MainSpace
