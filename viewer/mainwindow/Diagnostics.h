// Diagnostics shared by the whole viewer: the warning line, the log-line formatters and the
// error-log file that records virtual hooks a derived class failed to override.
#pragma once

#include <QDebug>
#include <QString>
#include <string>

namespace MainSpace {

// "mainwindow/MainWindow" from a source path relative to viewer/ ("mainwindow/MainWindow.cpp").
QString SourceName(const char* file);
// "CMainWindow::Foo" from a pretty function name ("bool CMainWindow::Foo(int)").
QString MethodName(const char* prettyFunction);

// One warning line: the source, "(", line, ")", the method, " warning:" and the text.
class CWarningLine {
public:
    CWarningLine(const char* file, int line, const char* prettyFunction);
    CWarningLine& operator<<(const QString& text);  // printed between double quotes
    CWarningLine& operator<<(const char* text);
    CWarningLine& operator<<(const std::string& text);

private:
    QDebug m_debug;
};

}  // namespace MainSpace

// ZV_WARNING << "text";  the one warning line of the viewer.
#define ZV_WARNING MainSpace::CWarningLine(__FILE__, __LINE__, __PRETTY_FUNCTION__)

// "%s(%d):'%s':%s", cut to 1023 characters.
std::string FormatLogLine(const std::string& file, int line, const std::string& method, const std::string& message);
// Qt debug line: message, " at file ", file, ", line ", line, ", function ", method, "()".
void MakeErrorText(const std::string& file, int line, const std::string& method, const std::string& message);
// The process-wide error-log path, made once, also for concurrent first callers.
const std::string& InitErrorLogPath();
// "%s(%d) %s: %s" to the debugger output, then the file replaced by that one line.
void WriteErrorLog(const std::string& path, const std::string& file, int line, const std::string& method,
                   const std::string& text);
void LogInvalidVirtualCall(const std::string& path, const std::string& file, int line, const std::string& method);
