/*
 * Builds the viewer's diagnostic texts and sends them to Qt's debug output or to the error log.
 * Warning lines start with a prefix made from the compiler's file and function names. The error
 * log's path is worked out once per process, and its file holds just the latest entry.
 */
#include "mainwindow/Diagnostics.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "os/FileUtil.h"
#include "os/Win32.h"
#include "shared/UserFolders.h"

namespace MainSpace {

QString SourceName(const char* file) {
    QString name = QString::fromUtf8(file);
    name.replace('\\', '/');
    const int dot = name.lastIndexOf('.');
    // Only a dot after the last slash starts an extension, so "a.b/file" stays whole.
    if (dot > name.lastIndexOf('/'))
        name.truncate(dot);
    return name;
}

QString MethodName(const char* prettyFunction) {
    const QString text = QString::fromUtf8(prettyFunction);
    const int open = text.indexOf('(');
    const QString head = open < 0 ? text : text.left(open);
    // Without a return type there is no blank: lastIndexOf gives -1, and mid(0) keeps the whole
    // name, as for a constructor.
    return head.mid(head.lastIndexOf(' ') + 1);
}

CWarningLine::CWarningLine(const char* file, int line, const char* prettyFunction) : m_debug(QtWarningMsg) {
    const QString prefix =
        QString("%1(%2)%3 warning:").arg(SourceName(file)).arg(line).arg(MethodName(prettyFunction));
    // The prefix is printed bare, then quoting is restored for the QString values that follow.
    // QDebug sends the line when this object is destroyed, at the end of the warning statement.
    m_debug.noquote() << prefix;
    m_debug.quote();
}

CWarningLine& CWarningLine::operator<<(const QString& text) {
    m_debug << text;
    return *this;
}

CWarningLine& CWarningLine::operator<<(const char* text) {
    m_debug << text;
    return *this;
}

CWarningLine& CWarningLine::operator<<(const std::string& text) {
    // Passed as a C string, so it prints without the quotes that a QString gets.
    m_debug << text.c_str();
    return *this;
}

}  // namespace MainSpace

std::string FormatLogLine(const std::string& file, int line, const std::string& method, const std::string& message) {
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), "%s(%d):'%s':%s", file.c_str(), line, method.c_str(), message.c_str());
    return buffer;
}

void MakeErrorText(const std::string& file, int line, const std::string& method, const std::string& message) {
    qDebug().noquote() << QString::fromStdString(message + " at file " + file + ", line " + std::to_string(line) +
                                                 ", function " + method + "()");
}

namespace {

// ZV_VIEWER_ERROR_LOG when set, else ErrorLog.log in the viewer's state folder (created).
std::string MakeErrorLogPath() {
    // A path from the variable is taken as it stands; no folder is created for it.
    if (const char* path = std::getenv("ZV_VIEWER_ERROR_LOG"))
        return path;
    const QString folder = MainSpace::GetUserStateFolder();
    GenICam::Client::MakeFolders(QFile::encodeName(folder).toStdString());
    return (folder + "/ErrorLog.log").toStdString();
}

}  // namespace

const std::string& InitErrorLogPath() {
    // Later changes to the environment variable have no effect.
    static const std::string path = MakeErrorLogPath();  // thread-safe first initialisation
    return path;
}

void WriteErrorLog(const std::string& path, const std::string& file, int line, const std::string& method,
                   const std::string& text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), "%s(%d) %s: %s", file.c_str(), line, method.c_str(), text.c_str());
    ZvOS::OutputDebugStringA(buffer);
    // Replaced whole, as every store is: never written through a link or pipe another user planted.
    GenICam::Client::ReplaceFile(path, std::string(buffer) + "\n");
}

void LogInvalidVirtualCall(const std::string& path, const std::string& file, int line, const std::string& method) {
    WriteErrorLog(path, file, line, method, "invalid virtual function called");
}
