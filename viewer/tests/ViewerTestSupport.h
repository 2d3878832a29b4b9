// Helpers of the viewer's tests: captured Qt messages, files, modal boxes, sandbox program folders.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QMutex>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include <ostream>

class QWidget;

// GoogleTest prints Qt values readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << '(' << point.x() << ", " << point.y() << ')';
}
inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << " x " << size.height();
}
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.width() << " x " << rect.height() << " at (" << rect.x() << ", " << rect.y() << ')';
}

// Collects every Qt message line while it lives.
class CMessageCapture {
public:
    CMessageCapture();
    ~CMessageCapture();
    QStringList Lines() const;
    bool Contains(const QString& text) const;

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    QtMessageHandler m_previous;
};

// A window test program's main: the tests run in an application named as the viewer.
inline int RunWindowTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvinView");
    return RUN_ALL_TESTS();
}

void WriteFile(const QString& path, const QByteArray& content);
QByteArray ReadFile(const QString& path);

// Runs the action on the first modal widget that shows up (polled by a timer, no fixed delay).
void OnNextModal(std::function<void(QWidget*)> action);

// The text of the warning box the action shows, saved as a picture in the screenshot folder when
// a name is given; empty when no box came. A watcher left from an action without a box touches
// no later box.
QString BoxTextAfter(QAction* action, const char* picture = nullptr);

// A press and its release at a point of a top-level widget, stamped with a time in ms as the
// window system stamps them: two within the double-click interval make a double-click.
void ClickThroughTheWindow(QWidget* window, const QPoint& at, int time);

// A program folder of its own below the build tree: hard links of the shipped folder's files and
// a copy of its resource tree, plus its own temp, runtime and configuration folders and error log.
class CSandbox {
public:
    CSandbox();
    bool IsValid() const { return m_valid; }
    QString Folder() const { return m_dir.path(); }
    QString Program() const { return Folder() + "/ZorvinView"; }
    QString TempFolder() const { return Folder() + "/tmp"; }
    QString RuntimeFolder() const { return Folder() + "/run"; }  // XDG_RUNTIME_DIR, mode 0700
    QString ConfigFolder() const { return Folder() + "/config"; }  // XDG_CONFIG_HOME
    QString ErrorLog() const { return Folder() + "/ErrorLog.log"; }
    QString SettingsFile() const { return Folder() + "/resource/settings/ZorvinView.ini"; }
    QProcessEnvironment Environment() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
