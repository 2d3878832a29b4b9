/*
 * Lets tests read Qt's log output, answer modal boxes, send mouse clicks and prepare a program
 * folder of their own. Message captures share one mutex-guarded list that Qt's message handler
 * fills. The box helpers rest on a polling timer, which keeps firing inside the event loop of a
 * modal box, so the watcher must be set up before the action that opens the box. The sandbox is
 * built in its constructor, and its validity flag tells whether every step of that worked.
 */
#include "ViewerTestSupport.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTest>
#include <QWindow>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <unistd.h>

namespace {
QMutex g_mutex;
QStringList g_lines;
}  // namespace

CMessageCapture::CMessageCapture() {
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    m_previous = qInstallMessageHandler(&CMessageCapture::Handler);
}

CMessageCapture::~CMessageCapture() {
    qInstallMessageHandler(m_previous);
}

// Qt may call this from any thread, hence the lock. The message is not passed on to the previous
// handler.
void CMessageCapture::Handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&g_mutex);
    g_lines << message;
}

QStringList CMessageCapture::Lines() const {
    QMutexLocker lock(&g_mutex);
    // The copy is made under the lock, so Contains can walk it while other threads keep logging.
    return g_lines;
}

bool CMessageCapture::Contains(const QString& text) const {
    for (const QString& line : Lines())
        if (line.contains(text))
            return true;
    return false;
}

void WriteFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void OnNextModal(std::function<void(QWidget*)> action) {
    QTimer* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopping first keeps the timer from running the action again if the action enters an
        // event loop. The timer is still emitting its signal here, so it is deleted later and not
        // at once.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

QString BoxTextAfter(QAction* action, const char* picture) {
    struct WATCH {
        bool Active = true;
        QString Text;
    };
    // Shared, because the watcher outlives this call when no box comes; Active then tells it to
    // leave a later box alone.
    auto watch = std::make_shared<WATCH>();
    OnNextModal([watch, picture](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!watch->Active || !box) {
            return;
        }
        watch->Text = box->text();
        if (picture) {
            QDir().mkpath(ZV_SCREENSHOT_DIR);
            const QString path = QString(ZV_SCREENSHOT_DIR) + "/" + picture;
            if (!box->grab().save(path)) {
                qWarning() << "Failed to save" << path;
            }
        }
        box->accept();
    });
    action->trigger();
    QTest::qWait(300);  // a start or stop that shows nothing leaves the watcher waiting
    watch->Active = false;
    return watch->Text;
}

namespace {
QString SandboxTemplate() {
    QDir().mkpath(ZV_TEST_SANDBOX_ROOT);
    return QString(ZV_TEST_SANDBOX_ROOT) + "/sandbox-XXXXXX";
}
}  // namespace

CSandbox::CSandbox() : m_dir(SandboxTemplate()) {
    if (!m_dir.isValid())
        return;
    m_valid = true;
    const QString bin = ZV_BIN_DIR;
    // The first failure leaves m_valid false and skips the links and copies after it. Hard links
    // need both folders on one file system.
    for (const QFileInfo& entry : QDir(bin).entryInfoList(QDir::Files))
        m_valid = m_valid && ::link(QFile::encodeName(entry.filePath()).constData(),
                                    QFile::encodeName(Folder() + "/" + entry.fileName()).constData()) == 0;
    QDirIterator it(bin + "/resource", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // With a bin of /b, the file /b/resource/a.png lands at /resource/a.png below Folder().
        const QString target = Folder() + source.mid(bin.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // Copied and not linked, because writing through a hard link would change the shipped file
        // too, and the settings file lies in this tree.
        m_valid = m_valid && QFile::copy(source, target);
    }
    m_valid = m_valid && QDir().mkpath(TempFolder()) && QDir().mkpath(RuntimeFolder()) &&
              QFile::setPermissions(RuntimeFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
}

QProcessEnvironment CSandbox::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", TempFolder());
    environment.insert("XDG_RUNTIME_DIR", RuntimeFolder());
    environment.insert("XDG_CONFIG_HOME", ConfigFolder());
    environment.insert("ZV_VIEWER_ERROR_LOG", ErrorLog());
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

void ClickThroughTheWindow(QWidget* window, const QPoint& at, int time) {
    // The handle is null until the widget has a native window, so the widget must have been shown
    // before.
    QWindow* handle = window->windowHandle();
    const QPointF global = handle->mapToGlobal(at);
    // The first button argument is the state after the event: left held for the press, none for
    // the release.
    qt_handleMouseEvent(handle, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier,
                        time);
    qt_handleMouseEvent(handle, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier,
                        time + 1);
    QApplication::processEvents();
}
