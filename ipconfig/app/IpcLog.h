// The tool's diagnostics: "file(line) method warning: text" on Qt's debug stream, and the
// widget-creation status that constructors report failures through.
#pragma once

#include <QDebug>
#include <QString>

#define ZV_IPC_WARN(text) \
    (qDebug().noquote() << QString("%1(%2) %3 warning:").arg(__FILE__).arg(__LINE__).arg(Q_FUNC_INFO) << (text))

class CWindowStatus {
public:
    static bool IsOk() { return s_ok; }
    static const QString& Text() { return s_text; }
    static void Fail(const QString& text) {
        s_ok = false;
        s_text = text;
    }
    static void Reset() {
        s_ok = true;
        s_text.clear();
    }

private:
    static inline bool s_ok = true;
    static inline QString s_text;
};
