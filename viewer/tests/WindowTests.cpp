// The viewer's windows and settings in-process, on the Xvfb screen of zv-xvfb-run.sh (1920x1040).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "mainwindow/AboutDlg.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/MainSpace.h"
#include "shared/UserFolders.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/Oem.h"
#include "mainwindow/WaitDialog.h"
#include "mainwindow/YesNoCancelBox.h"

namespace {

// A program folder of its own, with the shipped translation file unless a test removes it.
class ViewerWindow : public testing::Test {
protected:
    // The translation file has to be in place before a window opens, because a window without it
    // fails to start. Tests that want that failure remove the file themselves.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        MainSpace::SetProgramFolder(m_dir.path());
        WriteFile(TranslationFile(), ReadFile(ZV_TRANSLATION_XML));
    }
    // The window goes first, while the program folder is still set, because closing it writes the
    // settings file. The temporary folder itself is deleted later, with the fixture.
    void TearDown() override {
        ReleaseWindow();
        MainSpace::SetProgramFolder(QString());
    }
    // The pointer is kept so that TearDown can release the window even when a failed ASSERT ends
    // the test early.
    CMainWindow* OpenWindow() {
        m_window = CMainWindow::GetInstance();
        return m_window;
    }
    // What main does when the application is about to quit.
    void ReleaseWindow() {
        // Some tests release the window themselves to look at the written settings; the null
        // pointer then makes the call from TearDown do nothing.
        if (m_window) {
            // The last window closes before the application quits: the devices and producers go.
            m_window->close();
            // The slot is called by its name through Qt's meta-object system. Window and caller
            // share a thread, so it has run by the time this returns, and m_window must not be
            // used afterwards.
            QMetaObject::invokeMethod(m_window, "__SlotReleaseInstance");
        }
        m_window = nullptr;
    }
    QString Folder() const { return m_dir.path(); }
    QString TranslationFile() const { return Folder() + "/resource/translation/translation.xml"; }
    QString SettingsFile() const { return CAppSettingManager::GetSettingsFilePath(); }
    // Replaces the settings file and loads it, which fills the startup and the current record
    // alike. It has to come before OpenWindow for the window to see these values.
    void ReadSettings(const QByteArray& ini) {
        WriteFile(SettingsFile(), ini);
        CAppSettingManager::ReadSettings(SettingsFile());
    }
    static QStringList MenuTitles(QMainWindow* window) {
        QStringList titles;
        for (QAction* action : window->menuBar()->actions())
            titles << action->text();
        return titles;
    }
    // Matches the whole text, including the & of the shortcut key and in the language the window
    // was built with. Gives null when no action has that text, so callers check the result before
    // using it.
    static QAction* FindAction(QMainWindow* window, const QString& text) {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    QTemporaryDir m_dir;
    CMainWindow* m_window = nullptr;
};

}  // namespace

// Reads six settings files and checks the values, the defaults and the warnings each one leads to.
// Both records must come out the same after a read.
TEST_F(ViewerWindow, SettingsFilesReadIntoBothRecords) {
    // Two thirds of the 1920 x 1040 available area, centred.
    const QPoint computedPos(320, 173);
    // 1920 * 2 / 3 is 1280 and 1040 * 2 / 3 is 693 after truncation. Centring leaves (1920 - 1280)
    // / 2 = 320 on the left and (1040 - 693) / 2 = 173 at the top.
    const QSize computedSize(1280, 693);
    // The computed numbers hold only on a screen of this size, so the test stops here on another
    // one.
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1920, 1040));
    // A stored position counts only together with a stored size: with the position alone, (5, 6)
    // is dropped and both are computed, without a warning. A language of abc reads as 0 and also
    // gives no warning, while a missing one becomes 1. An empty folder value is kept as it is,
    // unlike a missing key, which gives the save folder.
    struct Case {
        const char* what;
        QByteArray ini;
        int language;
        QString directory;  // "*" for the user's save folder, never the program folder
        QPoint pos;
        QSize size;
        QStringList warnedKeys;
    } cases[] = {
        {"missing file", QByteArray(), 1, "*", computedPos, computedSize, {"Language", "CurrentDirectory"}},
        {"only the position", "[General]\nLanguage=0\nCurrentDirectory=/data\nMainWindowPos=@Point(5 6)\n", 0, "/data",
         computedPos, computedSize, {}},
        {"position and size", "[General]\nLanguage=0\nCurrentDirectory=/d\nMainWindowPos=@Point(5 6)\nMainWindowSize=@Size(700 500)\n",
         0, "/d", QPoint(5, 6), QSize(700, 500), {}},
        {"language 2 stays", "[General]\nLanguage=2\n", 2, "*", computedPos, computedSize, {"CurrentDirectory"}},
        {"language that is not a number", "[General]\nLanguage=abc\n", 0, "*", computedPos, computedSize,
         {"CurrentDirectory"}},
        {"empty folder stays empty", "[General]\nLanguage=1\nCurrentDirectory=\n", 1, "", computedPos, computedSize, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A file of its own per case: QSettings caches a file whose size and time look unchanged.
        const QString path = Folder() + QString("/settings%1.ini").arg(index++);
        CMessageCapture capture;
        // A null array stands for no file at all, which differs from a file without content.
        if (!c.ini.isNull())
            WriteFile(path, c.ini);
        CAppSettingManager::ReadSettings(path);
        for (const APP_SETTINGS* s : {&CAppSettingManager::GetStartupSettings(), &CAppSettingManager::GetSettings()}) {
            EXPECT_EQ(s->Language, c.language) << c.what;
            EXPECT_EQ(s->CurrentDirectory, c.directory == "*" ? MainSpace::GetUserSaveFolder() : c.directory) << c.what;
            EXPECT_NE(s->CurrentDirectory, Folder()) << c.what;
            EXPECT_EQ(s->MainWindowPos, c.pos) << c.what;
            EXPECT_EQ(s->MainWindowSize, c.size) << c.what;
        }
        QStringList warned;
        // The keys are tried in the order the expected lists use, since the lists are compared
        // element by element.
        for (const char* key : {"Language", "CurrentDirectory", "MainWindowPos", "MainWindowSize"})
            if (capture.Contains(QString("Failed to find key: %1. Default settings will be loaded.").arg(key)))
                warned << key;
        EXPECT_EQ(warned, c.warnedKeys) << c.what;
    }
}

// Without a stored size the window takes two thirds of the screen, but a small logical screen (a
// 1920 x 1200 screen at QT_SCALE_FACTOR=2 is 960 x 600) gives no less than 853 x 533, where GigE
// names stay apart in the Devices dock, and never more than the screen.
TEST(ViewerWindowSize, DefaultSizeIsTwoThirdsButNotTooSmallForTheNames) {
    // The first two rows are plain two thirds: 1280 x 800 gives 853 x 533. For 960 x 570 that
    // would be 640 x 380, which is raised to the minimum. For 800 x 500 the minimum itself does
    // not fit, so the whole area is taken.
    struct Case {
        QSize area;
        QSize size;
    } cases[] = {
        {QSize(1920, 1040), QSize(1280, 693)},
        {QSize(1280, 800), QSize(853, 533)},
        {QSize(960, 570), QSize(853, 533)},
        {QSize(800, 500), QSize(800, 500)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CAppSettingManager::DefaultWindowSize(c.area), c.size) << c.area.width() << " x " << c.area.height();
    }
}

TEST_F(ViewerWindow, SetValueChangesOnlyTheCurrentRecordAndRoundTrips) {
    ReadSettings("[General]\nLanguage=0\nCurrentDirectory=/start\n");
    // Key names are case-sensitive and each key takes only values of its own kind, so a QSize is
    // refused for the position and abc for the language. For the folder, the position and the
    // size, a refused value follows the accepted one, so the checks after the loop would show it
    // if it had been stored.
    struct Case {
        const char* key;
        QVariant value;
        bool ok;
    } cases[] = {
        {"Language", QPoint(1, 2), false},  {"language", 1, false},           {"Language", "abc", false},
        {"Language", 1, true},              {"CurrentDirectory", "/next", true}, {"CurrentDirectory", QPoint(), false},
        {"MainWindowPos", QPoint(11, 12), true}, {"MainWindowPos", QSize(1, 1), false},
        {"MainWindowSize", QSize(640, 480), true}, {"MainWindowSize", QPoint(1, 1), false},
        {"mainwindowsize", QSize(1, 1), false}, {"Unknown", 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAppSettingManager::SetValue(c.key, c.value), c.ok) << c.key;
    const APP_SETTINGS& current = CAppSettingManager::GetSettings();
    EXPECT_EQ(current.Language, 1);
    EXPECT_EQ(current.CurrentDirectory, "/next");
    // The startup record keeps what the file held when it was read, whatever SetValue changes
    // later.
    EXPECT_EQ(CAppSettingManager::GetStartupSettings().Language, 0);
    EXPECT_EQ(CAppSettingManager::GetStartupSettings().CurrentDirectory, "/start");

    CAppSettingManager::WriteSettings(SettingsFile());
    // Reading again fills the startup record from the file, so the checks below see what was
    // really written and not what stayed in memory.
    CAppSettingManager::ReadSettings(SettingsFile());
    const APP_SETTINGS& read = CAppSettingManager::GetStartupSettings();
    EXPECT_EQ(read.Language, 1);
    EXPECT_EQ(read.CurrentDirectory, "/next");
    EXPECT_EQ(read.MainWindowPos, QPoint(11, 12));
    EXPECT_EQ(read.MainWindowSize, QSize(640, 480));
}

// A settings file QSettings cannot parse is replaced at the close by the viewer's settings, which
// then persist.
TEST_F(ViewerWindow, AnUnparsableSettingsFileIsReplacedAtTheClose) {
    // The bytes come from a fixed formula, so each run tests the same content. The cast keeps the
    // low eight bits: i = 1 gives 7919, which ends up as the byte 0xEF.
    QByteArray random(4096, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919) ^ (i >> 3));
    const QString text = "[General]\nLanguage=0\n";
    // size() counts 16-bit units, hence the factor of two for bytes. No byte order mark is added,
    // so the file is ASCII text with a zero byte beside each character.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {{"random bytes", random}, {"UTF-16", utf16}, {"a line of brackets", QByteArray(100000, '[')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadSettings(c.content);
        // Values set after the failed parse stand for what a user changes in a session. They
        // differ from the defaults, so finding them again after the second read shows that the
        // file was replaced.
        ASSERT_TRUE(CAppSettingManager::SetValue("MainWindowPos", QPoint(21, 22)));
        ASSERT_TRUE(CAppSettingManager::SetValue("CurrentDirectory", "/saved"));
        CAppSettingManager::WriteSettings(SettingsFile());
        CAppSettingManager::ReadSettings(SettingsFile());
        EXPECT_EQ(CAppSettingManager::GetStartupSettings().MainWindowPos, QPoint(21, 22));
        EXPECT_EQ(CAppSettingManager::GetStartupSettings().CurrentDirectory, "/saved");
    }
}

// A settings folder everybody may write (a sticky one, as /tmp), or one of another user's own (a
// suite they unpacked, run by root), and a link of that user's in it under the settings name, to a
// file only this user may write: the settings are not written through it.
TEST_F(ViewerWindow, SettingsAreNeverWrittenThroughALinkAnotherUserPlanted) {
    // Giving a link to another user with lchown needs root, so the test is skipped for anyone
    // else.
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to be made";
    // This also creates the settings folder and the file, which the unlink below expects to find.
    ReadSettings("[General]\nLanguage=0\n");
    const QByteArray folder = QFile::encodeName(QFileInfo(SettingsFile()).absolutePath());
    const QByteArray target = QFile::encodeName(m_dir.filePath("private"));
    ASSERT_EQ(0, mkdir(target.constData(), 0700));
    const QByteArray link = QFile::encodeName(SettingsFile());
    ASSERT_EQ(0, unlink(link.constData()));
    // The link dangles at first; the loop creates its target before each write.
    ASSERT_EQ(0, symlink((target + "/secret").constData(), link.constData()));
    // lchown changes the owner of the link itself, where chown would follow it to the target.
    ASSERT_EQ(0, lchown(link.constData(), 65534, 65534));
    const struct {
        mode_t mode;
        uid_t owner;
    } folders[] = {{01777, 0}, {0755, 65534}};
    for (const auto& f : folders) {
        // Written afresh for each folder, so a change made in one round cannot hide in the next.
        WriteFile(m_dir.filePath("private/secret"), "[General]\nmine=1\n");
        ASSERT_EQ(0, chown(folder.constData(), f.owner, f.owner));
        ASSERT_EQ(0, chmod(folder.constData(), f.mode));
        CMessageCapture capture;
        CAppSettingManager::WriteSettings(SettingsFile());
        // Two things are required: the link's target keeps its content, and the refusal is
        // reported in the log with its reason.
        EXPECT_EQ(ReadFile(m_dir.filePath("private/secret")), QByteArray("[General]\nmine=1\n")) << std::oct << f.mode;
        EXPECT_TRUE(capture.Contains("Failed to write the settings file: " + SettingsFile() + ": Permission denied"))
            << std::oct << f.mode;
    }
}

TEST_F(ViewerWindow, BuiltInBrandingPlacedByTheSettings) {
    ReadSettings("[General]\nLanguage=0\nMainWindowPos=@Point(100 120)\nMainWindowSize=@Size(800 600)\n");
    CMainWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    // The position and size are compared only once the window system has put the window on the
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "ZorvinView");
    EXPECT_EQ(window->pos(), QPoint(100, 120));
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(MenuTitles(window),
              QStringList({"&File", "&Device", "&View", "&Plugin", "&Window", "&Settings", "&Help"}));
    QAction* english = FindAction(window, "&English");
    QAction* chinese = FindAction(window, "&Simplified Chinese");
    ASSERT_TRUE(english && chinese && FindAction(window, "&About"));
    EXPECT_TRUE(english->isChecked());
    EXPECT_FALSE(chinese->isChecked());
    EXPECT_EQ(chinese->statusTip(), "Select Chinese");
    // Icons have no comparison of their own, so both are drawn at 64 pixels and compared as
    // images. The test's folder holds no logo, which is why the built-in one is expected.
    EXPECT_EQ(window->windowIcon().pixmap(64).toImage(), QIcon(QPixmap(":/images/DefaultLogo.png")).pixmap(64).toImage());
}

// Follows the start-up order for a Chinese viewer: branding, settings, locale, translators, then
// the window. It changes state of the whole process and puts it back at the end.
TEST_F(ViewerWindow, LanguageOneShowsChineseTitleAndMenus) {
    WriteFile(Folder() + "/resource/oem/oem.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><entry><feature_name>TitleSimplifiedChinese</feature_name>"
              "<simplified_Chinese>\xE4\xBD\x90\xE6\x96\x87\xE7\x9B\xB8\xE6\x9C\xBA\xE6\x9F\xA5\xE7\x9C\x8B\xE5\x99\xA8"
              "</simplified_Chinese></entry></root>");
    COem::GetInstance().LoadOemFile(COem::GetOemFilePath().toStdString());
    ReadSettings("[General]\nLanguage=1\nMainWindowPos=@Point(0 0)\nMainWindowSize=@Size(640 360)\n");
    // Qt ignores a library path whose folder does not exist, so the folder has to be there before
    // the setup runs.
    QDir().mkpath(Folder() + "/resource/qtplugins");
    MainSpace::SetupCodecsAndLocale();
    QTranslator appTranslator;
    QTranslator qtTranslator;
    // The translators go in before the window opens, so that its texts are looked up with them in
    // place.
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator);
    EXPECT_FALSE(appTranslator.isEmpty());
    EXPECT_FALSE(qtTranslator.isEmpty());
    EXPECT_EQ(QLocale().name(), "zh_CN");
    EXPECT_TRUE(QCoreApplication::libraryPaths().contains(Folder() + "/resource/qtplugins"));

    CMainWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QString title = QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87\xE7\x9B\xB8\xE6\x9C\xBA\xE6\x9F\xA5\xE7\x9C\x8B\xE5\x99\xA8");
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(MenuTitles(window),
              QStringList({QString::fromUtf8("文件(&F)"), QString::fromUtf8("设备(&D)"), QString::fromUtf8("视图(&V)"),
                           QString::fromUtf8("插件(&P)"), QString::fromUtf8("窗口(&W)"), QString::fromUtf8("设置(&S)"),
                           QString::fromUtf8("帮助(&H)")}));
    EXPECT_TRUE(FindAction(window, QString::fromUtf8("简体中文(&S)"))->isChecked());
    // Qt's own catalogue is in force too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    // The image window's save failure, which names the file and the reason after its text.
    EXPECT_EQ(QCoreApplication::translate("CInternalChildWindow", "Failed to save image: %1").arg("a.png: why"),
              QString::fromUtf8("保存图像失败：a.png: why"));
    // popup returns at once, where exec would block the test until the menu closes.
    window->menuBar()->actions()[0]->menu()->popup(window->mapToGlobal(QPoint(10, 30)));
    QMenu* settings = window->menuBar()->actions()[0]->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->setActiveAction(settings->actions()[0]);
    // Handles the pending events, so that the highlighted entry can be painted before the pictures
    // are taken.
    QTest::qWait(0);
    const QString shot = QString(ZV_SCREENSHOT_DIR) + "/viewer-language1.png";
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(shot));
    EXPECT_TRUE(settings->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-language1-menu.png"));
    settings->hide();

    // Translators and the default locale belong to the whole process; left in place, they would
    // turn the English texts of later tests into Chinese.
    QCoreApplication::removeTranslator(&appTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The branding object is a singleton that outlives the test, so a plain title is loaded over
    // the Chinese one.
    WriteFile(Folder() + "/resource/oem/oem.xml",
              "<root><entry><feature_name>TitleSimplifiedChinese</feature_name><simplified_Chinese>ZorvinView"
              "</simplified_Chinese></entry></root>");
    COem::GetInstance().LoadOemFile(COem::GetOemFilePath().toStdString());
}

// Language 2 is kept by the settings reader but acts like 0 here: no translator is loaded and the
// locale stays en_US.
TEST_F(ViewerWindow, OnlyLanguageOneLoadsTranslatorsAndTheChineseLocale) {
    struct Case {
        QByteArray ini;
        bool chinese;
    } cases[] = {{"[General]\nLanguage=0\n", false}, {"[General]\nLanguage=2\n", false}, {"[General]\nLanguage=1\n", true}};
    int index = 0;
    for (const Case& c : cases) {
        // A file of its own per case: QSettings caches a file whose size and time look unchanged.
        const QString path = Folder() + QString("/language%1.ini").arg(index++);
        WriteFile(path, c.ini);
        CAppSettingManager::ReadSettings(path);
        // Both calls below depend on the language just read, so the settings have to be loaded
        // before them.
        MainSpace::SetupCodecsAndLocale();
        QTranslator appTranslator;
        QTranslator qtTranslator;
        MainSpace::InstallTranslator(&appTranslator, &qtTranslator);
        EXPECT_EQ(!appTranslator.isEmpty(), c.chinese) << c.ini.constData();
        EXPECT_EQ(!qtTranslator.isEmpty(), c.chinese) << c.ini.constData();
        EXPECT_EQ(QLocale().name(), c.chinese ? "zh_CN" : "en_US") << c.ini.constData();
        // Without a translator Qt returns the source text itself, which is why &Help is the
        // expected English result.
        EXPECT_EQ(QCoreApplication::translate("CMainWindow", "&Help"), c.chinese ? QString::fromUtf8("帮助(&H)") : "&Help");
        // Removed in each round, so that a translator from one case cannot answer the lookups of
        // the next.
        QCoreApplication::removeTranslator(&appTranslator);
        QCoreApplication::removeTranslator(&qtTranslator);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The box says which file failed and how; the window then closes and the placement survives.
TEST_F(ViewerWindow, AMissingOrBrokenTranslationFileIsNamedInTheBoxAndTheWindowCloses) {
    const struct {
        const char* what;
        QByteArray content;  // empty: no file
        QString text;
    } cases[] = {
        {"missing", QByteArray(), "Failed to init the application:Cannot open file " + TranslationFile()},
        {"a wrong structure", "<root><entry><feature_name>A</feature_name></entry>",
         "Failed to init the application:" + TranslationFile() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file that SetUp or the case before left behind, so that an empty content
        // really means no file.
        QFile::remove(TranslationFile());
        if (!c.content.isEmpty())
            WriteFile(TranslationFile(), c.content);
        ReadSettings("[General]\nLanguage=0\nMainWindowPos=@Point(30 40)\nMainWindowSize=@Size(500 300)\n");
        QString text;
        QString boxTitle;
        int buttons = 0;
        // The box comes up while OpenWindow is still running, so the watcher has to be set before
        // that call. It copies what the checks need, because the box is gone once OpenWindow
        // returns.
        OnNextModal([&](QWidget* modal) {
            QMessageBox* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            text = box->text();
            boxTitle = box->windowTitle();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        CMessageCapture capture;
        CMainWindow* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(text.startsWith(c.text)) << text.toStdString();
        // A missing file may give exactly the expected text, so the bound is lowered by one. A
        // broken file must give more than the prefix, since the reason follows the file name.
        EXPECT_GT(text.size(), c.text.size() - (c.content.isEmpty() ? 1 : 0));  // the reader's own words follow
        EXPECT_EQ(boxTitle, "Error");
        EXPECT_EQ(buttons, QMessageBox::Ok);
        EXPECT_FALSE(window->IsStarted());
        // The log carries the same reason as the box, without the leading words that mid cuts off
        // here.
        EXPECT_TRUE(capture.Contains(text.mid(QString("Failed to init the application:").size())));
        window->show();
        // The window closes by itself once events are handled, so the test waits for that and does
        // not close it.
        EXPECT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 5000));
        // The user's placement survives the failed start.
        ReleaseWindow();
        // Read through a QSettings of its own and only after the release, so the values come from
        // the file and not from the viewer's records.
        QSettings written(SettingsFile(), QSettings::IniFormat);
        EXPECT_EQ(written.value("MainWindowPos").toPoint(), QPoint(30, 40));
        EXPECT_EQ(written.value("MainWindowSize").toSize(), QSize(500, 300));
    }
}

// Both limits belong to the valid range: the first day of 1980 and the last day of 3000 pass, and
// the days just outside them fail.
TEST(MainWindowDate, YearsOutside1980To3000Fail) {
    struct Case {
        QDate date;
        bool ok;
    } cases[] = {{QDate(1979, 12, 31), false}, {QDate(1980, 1, 1), true}, {QDate(3000, 12, 31), true},
                 {QDate(3001, 1, 1), false}};
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(CMainWindow::__CheckSystemTime(c.date, error), c.ok) << c.date.toString().toStdString();
        // A valid date must leave the error text empty.
        EXPECT_EQ(error, c.ok ? QString() : QString("The system time is invalid.(Valid sysytem time is 1980 ~ 3000"));
    }
}

TEST_F(ViewerWindow, ChoosingChineseMovesTheCheckMarkOnly) {
    ReadSettings("[General]\nLanguage=0\n");
    CMainWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    QString text;
    // Set before the trigger, because trigger does not return until the box has been answered.
    OnNextModal([&](QWidget* modal) {
        text = qobject_cast<QMessageBox*>(modal)->text();
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    QAction* english = FindAction(window, "&English");
    QAction* chinese = FindAction(window, "&Simplified Chinese");
    ASSERT_TRUE(english && chinese);
    chinese->trigger();
    EXPECT_EQ(text, "Language Settings will take effect after application restarts");
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_FALSE(english->isChecked());
    // The menus keep their English texts: the choice only goes into the current record, while the
    // startup record still holds the language this run began with.
    EXPECT_EQ(MenuTitles(window),
              QStringList({"&File", "&Device", "&View", "&Plugin", "&Window", "&Settings", "&Help"}));
    EXPECT_EQ(CAppSettingManager::GetSettings().Language, 1);
    EXPECT_EQ(CAppSettingManager::GetStartupSettings().Language, 0);
    // Choosing the checked language again leaves it checked.
    OnNextModal([](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click(); });
    // Triggering a checkable action normally flips its mark, so a second choice of the same
    // language could clear it.
    chinese->trigger();
    EXPECT_TRUE(chinese->isChecked());
}

TEST_F(ViewerWindow, ClosingWritesPositionAndSize) {
    ReadSettings("[General]\nLanguage=0\nCurrentDirectory=/images\n");
    CMainWindow* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // No position or size was in the settings file, so finding these numbers in it later shows
    // that the close wrote the window's actual placement.
    window->move(210, 220);
    window->resize(900, 500);
    EXPECT_TRUE(window->close());
    ReleaseWindow();
    QSettings written(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(written.value("MainWindowPos").toPoint(), QPoint(210, 220));
    EXPECT_EQ(written.value("MainWindowSize").toSize(), QSize(900, 500));
    // The language and the folder have to survive too, although only the window was moved and
    // resized.
    EXPECT_EQ(written.value("Language").toInt(), 0);
    EXPECT_EQ(written.value("CurrentDirectory").toString(), "/images");
}

TEST_F(ViewerWindow, ActivatedByAnotherInstanceMessage) {
    ReadSettings("[General]\nLanguage=0\n");
    CMainWindow* window = OpenWindow();
    window->show();
    QWidget other;
    other.show();
    // Another window takes the focus first; otherwise the viewer might already be active and the
    // slot would prove nothing.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    CMessageCapture capture;
    // The slot is called directly with the text a second instance would send, so no second process
    // is needed.
    window->SlotActiveMainWindow("Message from another application");
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(capture.Contains("Receive message from another application: Message from another application"));
}

namespace {
// Finds a button by its exact label and gives null when the box has none with it.
QAbstractButton* Button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}
}  // namespace

// Opens a new box for each way of leaving it and compares the answer. Everything except Yes and No
// must come out as Cancel, the answer that changes nothing being also the default for Enter.
TEST(YesNoCancelBox, AnswerOfEachWayOut) {
    struct Case {
        const char* what;
        std::function<void(CYesNoCancelBox*)> act;
        int answer;
    } cases[] = {
        {"Yes", [](CYesNoCancelBox* box) { Button(box, "Yes")->click(); }, QMessageBox::Yes},
        {"No", [](CYesNoCancelBox* box) { Button(box, "No")->click(); }, QMessageBox::No},
        {"Cancel", [](CYesNoCancelBox* box) { Button(box, "Cancel")->click(); }, QMessageBox::Cancel},
        {"Escape", [](CYesNoCancelBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, QMessageBox::Cancel},
        {"close button", [](CYesNoCancelBox* box) { box->close(); }, QMessageBox::Cancel},
        {"Enter takes the default", [](CYesNoCancelBox* box) { QTest::keyClick(box, Qt::Key_Return); },
         QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        CYesNoCancelBox box("Loading user settings will cause all the changes to the camera lost,do you want to continue?",
                            nullptr);
        ASSERT_TRUE(box.IsConstructed());
        EXPECT_EQ(box.windowTitle(), "Tooltip");
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        EXPECT_EQ(box.buttonRole(Button(&box, "Yes")), QMessageBox::YesRole);
        EXPECT_EQ(box.buttonRole(Button(&box, "No")), QMessageBox::NoRole);
        // QMessageBox takes a lone button with the reject role as its escape button, which lets
        // Escape and the close button answer Cancel.
        EXPECT_EQ(box.buttonRole(Button(&box, "Cancel")), QMessageBox::RejectRole);
        EXPECT_EQ(box.defaultButton()->text(), "Cancel");
        // The watcher acts while DoExec is blocking. The cast relies on this box being the only
        // modal widget at that moment; the references it captures stay valid because DoExec
        // returns within the same round.
        OnNextModal([&](QWidget* modal) { c.act(static_cast<CYesNoCancelBox*>(modal)); });
        EXPECT_EQ(box.DoExec(), c.answer) << c.what;
    }
}

TEST_F(ViewerWindow, AboutShowsVersionAndLogo) {
    // A plain red square, so that it cannot be mistaken for the built-in logo.
    QImage brand(8, 8, QImage::Format_RGB32);
    brand.fill(Qt::red);
    struct Case {
        const char* what;
        bool branded;
        QImage expected;
    } cases[] = {
        {"branded logo missing", false, QImage(":/images/DefaultLogo.png")},
        {"branded logo present", true, brand},
    };
    for (const Case& c : cases) {
        // Each case starts without a branded logo, and only the second one saves one before the
        // content is fetched.
        QFile::remove(Folder() + "/resource/oem/images/logo.png");
        if (c.branded) {
            QDir().mkpath(Folder() + "/resource/oem/images");
            ASSERT_TRUE(brand.save(Folder() + "/resource/oem/images/logo.png"));
        }
        const ABOUT_CONTENT about = GetViewerAboutContent();
        CAboutDlg dialog(nullptr, about.Logo, about.Version, about.NoticeYears);
        EXPECT_EQ(dialog.windowTitle(), "About ZorvinView");
        // Qt adds the title and system-menu hints that a close button needs; no help button.
        EXPECT_EQ(int(dialog.windowFlags() & 0xA000003), 0xA000003);
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
        // The checks rely on the order of the labels: the logo first, the version text second.
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        // Both pictures are brought to one pixel format first, since images of different formats
        // do not compare as equal.
        EXPECT_EQ(labels[0]->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
                  c.expected.convertToFormat(QImage::Format_RGB32))
            << c.what;
        EXPECT_TRUE(labels[1]->text().startsWith(QString("Version: %1<br><br>").arg(ZV_PROJECT_VERSION)))
            << labels[1]->text().toStdString();
        // exec blocks until the dialog is closed, so the click on its button is arranged
        // beforehand.
        OnNextModal([](QWidget* modal) { modal->findChild<QPushButton*>()->click(); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
}

TEST(WaitDialog, FixedSizeWithAnimationAndWrappedText) {
    CWaitDialog dialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    // Ten repeats make a text far too long for one line, so the size check shows that the dialog
    // does not grow with its text.
    dialog.SetInfomation(QString("Updating the device list, please wait ").repeated(10));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(240, 100));
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    ASSERT_NE(labels[0]->movie(), nullptr);
    EXPECT_EQ(labels[0]->movie()->state(), QMovie::Running);
    // More than one frame means that the picture is a real animation; a still image would have
    // just one.
    EXPECT_GT(labels[0]->movie()->frameCount(), 1);
    EXPECT_TRUE(labels[1]->wordWrap());
}

TEST(Fonts, UnknownFamilyKeepsTheCurrentOneAtTheNewSize) {
    const QString family = QApplication::font().family();
    // Default is treated like a family that does not exist: the family stays and only the size
    // changes.
    for (const char* name : {"No Such Family 1234", "Default"}) {
        MainSpace::SetApplicationFont(name, 13);
        EXPECT_EQ(QApplication::font().family(), family);
        EXPECT_EQ(QApplication::font().pointSize(), 13);
        const QRect t = QFontMetrics(QApplication::font()).boundingRect("T");
        // QRect's bottom is the last row inside the rectangle, so the height needs the added 1: a
        // top of -12 and a bottom of -1 make 12 rows.
        EXPECT_EQ(MainSpace::GetFontHeight(), t.bottom() - t.top() + 1);
    }
    MainSpace::SetApplicationFont("Default", 30);
    const QRect big = QFontMetrics(QApplication::font()).boundingRect("T");
    // The height has to follow the new font size, so a value kept from the 13 point font would
    // fail here.
    EXPECT_EQ(MainSpace::GetFontHeight(), big.height());
    // The application font is shared by the whole process, so the test does not leave 30 points
    // behind.
    MainSpace::SetApplicationFont("Default", 9);
}

// RunWindowTests creates the QApplication before any test runs, which the windows, fonts and
// screen queries here need.
int main(int argc, char** argv) { return RunWindowTests(argc, argv); }
