// The main window's plug-in module in-process, on the Xvfb screen: loading the program folder's
// plug-ins at start-up, the "&Plugin" menu over a window's plug-in manager, the messages both
// ways, and the close that writes Plugin.ini and unloads the files.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QSpinBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QRegularExpression>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "PluginLoader.h"
#include "PluginManagerDialog.h"
#include "mainwindow/CrashDump.h"
#include "TLClassMain/IDevice.h"
#include "PluginManager.h"
#include "PluginSettings.h"
#include "TestPluginRecord.h"
#include "ViewerTestSupport.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "sim/U3VSim.h"

namespace {

const QString OBSERVER = QString::fromUtf8("Test observer \xc2\xb5");
const QString INVERTER = QString::fromUtf8("Test inverter \xc2\xb5");
const QString CONVERTER = QString::fromUtf8("Test converter \xc2\xb5");
const QString CURVE_LUT = "Curve Lut Tool Plugin";
const QString BURST_SAVE = "BurstSave Plugin";

// A program folder of its own whose plug-in folder holds the chosen modules.
class MainWindowPlugins : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        MainSpace::SetProgramFolder(m_dir.path());
        WriteFile(m_dir.path() + "/resource/translation/translation.xml", ReadFile(ZV_TRANSLATION_XML));
        ASSERT_TRUE(QDir().mkpath(PluginFolder()));
        CPluginSettings::GetInstance().SetSettings({});
        // English: the image windows hand the start-up language to their plug-ins.
        const QString settings = CAppSettingManager::GetSettingsFilePath();
        WriteFile(settings, "[General]\nLanguage=0\n");
        CAppSettingManager::ReadSettings(settings);
    }
    void TearDown() override {
        DropManager();
        if (m_window) {
            m_window->close();
            QMetaObject::invokeMethod(m_window, "__SlotReleaseInstance");
        }
        MainSpace::SetProgramFolder(QString());
    }

    QString PluginFolder() const { return m_dir.path() + "/resource/zvplugins"; }
    QString AddTestPlugin(const char* kind, const QString& name) {
        return Add(QString(ZV_TEST_PLUGIN_DIR "/zv_test_plugin_") + kind + ".plx", name);
    }
    QString Add(const QString& source, const QString& name) {
        const QString target = PluginFolder() + "/" + name;
        EXPECT_TRUE(QFile::copy(source, target)) << source.toStdString();
        return target;
    }
    // The copy's call record; the lookup keeps the module loaded, so the record outlives the close.
    static TEST_PLUGIN_RECORD& Record(const QString& path) {
        QLibrary library(path);
        EXPECT_TRUE(library.load()) << path.toStdString();
        return *reinterpret_cast<PTestPluginRecord>(library.resolve("TestPluginRecord"))();
    }
    static void Emit(const QString& path, IPlugin* plugin, int32_t type) {
        QLibrary library(path);
        reinterpret_cast<PTestPluginEmit>(library.resolve("TestPluginEmit"))(plugin, type);
    }

    CMainWindow* OpenWindow() {
        m_window = CMainWindow::GetInstance();
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return m_window;
    }
    // What an image window does: a manager over the loaded files, its plug-ins admitted.
    Plugin::IPluginManager* CreateManager(int32_t language = 0) {
        Plugin::IPluginManager* manager =
            Plugin::GetPluginLoader()->CreatePluginManager(CPluginSettings::GetInstance().GetSettings());
        PLUGIN_INIT_PARAM param;
        std::memset(&param, 0, sizeof param);
        param.Parent = m_window;
        param.Language = language;
        std::list<std::string> errors;
        manager->DoInitAllPlugins(&param, errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        m_managers.push_back(manager);
        return manager;
    }
    void DropManager() {
        for (Plugin::IPluginManager* manager : m_managers) {
            manager->DoUninitAllPlugins();
            Plugin::GetPluginLoader()->DestroyPluginManager(manager);
        }
        m_managers.clear();
    }

    // The window's texts in the language it runs in.
    static QString WindowText(const char* text) { return QCoreApplication::translate("CMainWindow", text); }
    QMenu* PluginMenu() const {
        for (QAction* action : m_window->menuBar()->actions())
            if (action->text() == WindowText("&Plugin"))
                return action->menu();
        return nullptr;
    }
    // The actions after "Plugin &Manager" and its separator.
    QList<QAction*> PluginActions() const {
        QList<QAction*> actions = PluginMenu()->actions();
        EXPECT_GE(actions.size(), 2);
        EXPECT_EQ(actions.at(0)->text(), WindowText("Plugin &Manager"));
        EXPECT_TRUE(actions.at(1)->isSeparator());
        return actions.mid(2);
    }
    QStringList PluginActionTexts() const {
        QStringList texts;
        for (QAction* action : PluginActions())
            texts << action->text();
        return texts;
    }
    QAction* PluginAction(const QString& text) const {
        for (QAction* action : PluginActions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    QAction* ManagerAction() const { return PluginMenu()->actions().at(0); }
    // Guarded pointers tell a rebuild: the allocator may hand a deleted action's address out again.
    std::vector<QPointer<QAction>> Guard() const {
        std::vector<QPointer<QAction>> actions;
        for (QAction* action : PluginActions())
            actions.emplace_back(action);
        return actions;
    }
    static long Alive(const std::vector<QPointer<QAction>>& actions) {
        return std::count_if(actions.begin(), actions.end(), [](const QPointer<QAction>& a) { return !a.isNull(); });
    }
    QAction* WindowAction(const char* text) const {
        for (QAction* action : m_window->findChildren<QAction*>())
            if (action->text() == WindowText(text))
                return action;
        return nullptr;
    }
    // The simulated cameras' items: two levels below the transport layers.
    std::vector<QTreeWidgetItem*> DeviceItems() const {
        std::vector<QTreeWidgetItem*> items;
        for (QTreeWidgetItemIterator it(m_window->GetDeviceListWnd()->GetTree()); *it; ++it)
            if ((*it)->parent() && (*it)->parent()->parent())
                items.push_back(*it);
        return items;
    }
    static QWidget* VisibleWindow(const QString& titleStart) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle().startsWith(titleStart))
                return top;
        return nullptr;
    }
    void Select(size_t device) const { m_window->GetDeviceListWnd()->GetTree()->setCurrentItem(DeviceItems().at(device)); }

    // The rows of the window's manager dialog: the processing order.
    QStringList ManagerDialogRows() {
        QStringList rows;
        OnNextModal([&rows](QWidget* modal) {
            auto* table = modal->findChild<QTableWidget*>("m_pTablePluginList");
            for (int row = 0; table && row < table->rowCount(); ++row)
                rows << table->item(row, 0)->text();
            modal->findChild<QPushButton*>("m_pBtnCancel")->click();
        });
        ManagerAction()->trigger();
        return rows;
    }
    struct RUN {
        int language = -1;
        QStringList menu;
        QStringList order;
    };
    // One run of the program as main starts it: the user opens the one camera, reads the menu and
    // the manager dialog, may choose English for the next run, and closes the window.
    RUN RunOnce(const QString& name, bool chooseEnglish) {
        RUN run;
        CPluginSettings::GetInstance().SetSettings({});  // what a new process starts with
        CAppSettingManager::ReadSettings(CAppSettingManager::GetSettingsReadPath());
        run.language = CAppSettingManager::GetStartupSettings().Language;
        QTranslator appTranslator;
        QTranslator qtTranslator;
        MainSpace::InstallTranslator(&appTranslator, &qtTranslator);
        OpenWindow();
        EXPECT_TRUE(QTest::qWaitFor([this] { return DeviceItems().size() == 1; }, 10000));
        if (DeviceItems().size() == 1) {
            Select(0);
            WindowAction("&Open Device")->trigger();
        }
        if (m_window->GetOpenDevices().size() == 1) {
            run.menu = PluginActionTexts();
            run.order = ManagerDialogRows();
            PluginMenu()->popup(m_window->mapToGlobal(QPoint(200, 30)));
            EXPECT_TRUE(QTest::qWaitForWindowExposed(PluginMenu()));
            QDir().mkpath(ZV_SCREENSHOT_DIR);
            EXPECT_TRUE(PluginMenu()->grab().save(QString(ZV_SCREENSHOT_DIR "/plugin-menu-%1.png").arg(name)));
            PluginMenu()->hide();
        }
        if (chooseEnglish) {
            OnNextModal([](QWidget* box) { box->close(); });
            WindowAction("&English")->trigger();
        }
        m_window->close();
        QMetaObject::invokeMethod(m_window, "__SlotReleaseInstance");
        m_window = nullptr;
        return run;
    }

    QTemporaryDir m_dir;
    CMainWindow* m_window = nullptr;
    std::vector<Plugin::IPluginManager*> m_managers;
};

IPlugin* PluginNamed(const Plugin::PluginAgencyList& agencies, const QString& name) {
    for (const auto& agency : agencies)
        if (QString::fromUtf8(agency.GetPlugin()->GetDisplayName()) == name)
            return agency.GetPlugin();
    return nullptr;
}

}  // namespace

TEST_F(MainWindowPlugins, StartUpWarnsOnceAboutBadFilesAndTheMenuListsPluginsByName) {
    AddTestPlugin("observer", "a-observer.plx");
    AddTestPlugin("inverter", "B-inverter.plx");
    AddTestPlugin("converter", "c-converter.plx");
    Add(ZV_PLUGIN_FOLDER "/CurveLut.plx", "d-CurveLut.plx");
    const QString missing = AddTestPlugin("no_destroy", "e-no-destroy.plx");
    WriteFile(PluginFolder() + "/f-text.plx", "not a module");
    QString title;
    QString text;
    int boxes = 0;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        ++boxes;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    OpenWindow();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, "Warning");
    EXPECT_EQ(text, "Failed to load some plugins. Details:\r\n\r\nCan not find symbol \"DestoryPluginObject\" from " +
                        missing + "\r\n\r\nInvalid plug-in file: " + PluginFolder() +
                        "/f-text.plx\r\npossible reasons: (1)The plug-in is not compatible with the application(an x64 "
                        "application using an x86 plug-in or an x86 application using an x64 plug-in);(2)The plug-in "
                        "is not a valid dynamic link library;");
    // No image window yet: only the manager action, disabled.
    EXPECT_TRUE(PluginActions().isEmpty());
    EXPECT_FALSE(ManagerAction()->isEnabled());

    m_window->SlotUpdatePluginActions(CreateManager()->GetAllPluginAgencies(), false);
    // Loaded as a, B, c, d; listed by the plug-ins' own names (upper case first).
    EXPECT_EQ(PluginActionTexts(), QStringList({CURVE_LUT, CONVERTER, INVERTER, OBSERVER}));
    EXPECT_TRUE(ManagerAction()->isEnabled());
    for (QAction* action : PluginActions()) {
        const bool hasGui = action->text() != OBSERVER;
        EXPECT_EQ(action->isEnabled(), hasGui) << action->text().toStdString();
        EXPECT_EQ(action->isCheckable(), hasGui) << action->text().toStdString();
        EXPECT_FALSE(action->isChecked());
        EXPECT_EQ(action->statusTip(), "Show or hide the graphical user interface of " + action->text());
    }
    PluginMenu()->popup(m_window->mapToGlobal(QPoint(200, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PluginMenu()));
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(PluginMenu()->grab().save(ZV_SCREENSHOT_DIR "/plugin-menu.png"));
    PluginMenu()->hide();
}

TEST_F(MainWindowPlugins, ActionsSendShowAndHideAndFollowThePluginsOwnReports) {
    const QString inverter = AddTestPlugin("inverter", "inverter.plx");
    const QString converter = AddTestPlugin("converter", "converter.plx");
    OpenWindow();
    const Plugin::PluginAgencyList agencies = CreateManager()->GetAllPluginAgencies();
    m_window->SlotUpdatePluginActions(agencies, false);
    Record(inverter).TakeMessages();
    Record(converter).TakeMessages();

    QAction* action = PluginAction(INVERTER);
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    action->trigger();
    EXPECT_EQ(Record(inverter).TakeMessages(), std::vector<int32_t>({PLUGIN_MSG_SHOW_GUI, PLUGIN_MSG_HIDE_GUI}));
    EXPECT_TRUE(Record(converter).TakeMessages().empty());

    // Reports made inside the module check and uncheck; nothing goes back.
    IPlugin* plugin = PluginNamed(agencies, INVERTER);
    const struct {
        int32_t type;
        bool checked;
    } reports[] = {{PLUGIN_MSG_GUI_SHOWN, true},  {PLUGIN_MSG_START_ACQ, true}, {PLUGIN_MSG_GUI_HIDDEN, false},
                   {PLUGIN_MSG_ENABLED, false},   {PLUGIN_MSG_GUI_SHOWN, true}, {PLUGIN_MSG_GUI_HIDDEN, false}};
    for (const auto& report : reports) {
        Emit(inverter, plugin, report.type);
        EXPECT_EQ(action->isChecked(), report.checked) << report.type;
    }
    EXPECT_FALSE(PluginAction(CONVERTER)->isChecked());
    EXPECT_TRUE(Record(inverter).TakeMessages().empty());
}

TEST_F(MainWindowPlugins, RebuildsOnlyForAnotherSetOfPluginsOrWhenForced) {
    AddTestPlugin("inverter", "inverter.plx");
    AddTestPlugin("converter", "converter.plx");
    OpenWindow();
    Plugin::IPluginManager* first = CreateManager();
    Plugin::PluginAgencyList agencies = first->GetAllPluginAgencies();
    m_window->SlotUpdatePluginActions(agencies, false);
    const auto built = Guard();

    // Order and repetition do not count.
    Plugin::PluginAgencyList shuffled = {agencies.at(1), agencies.at(0), agencies.at(1)};
    m_window->SlotUpdatePluginActions(shuffled, false);
    EXPECT_EQ(Alive(built), 2);

    // A disabled plug-in with a window: its action is rebuilt disabled only when forced.
    first->GetAllPluginAgencies().at(0).SetPendingEnabled(false);
    first->ApplyEnableStates();
    const QString disabled = QString::fromUtf8(agencies.at(0).GetPlugin()->GetDisplayName());
    m_window->SlotUpdatePluginActions(first->GetAllPluginAgencies(), false);
    EXPECT_TRUE(PluginAction(disabled)->isEnabled());
    m_window->SlotUpdatePluginActions(first->GetAllPluginAgencies(), true);
    EXPECT_FALSE(PluginAction(disabled)->isEnabled());
    EXPECT_TRUE(PluginAction(disabled)->isCheckable());
    EXPECT_EQ(Alive(built), 0);

    // Another window of the same files has objects of its own.
    const auto forced = Guard();
    m_window->SlotUpdatePluginActions(CreateManager()->GetAllPluginAgencies(), false);
    EXPECT_EQ(PluginActionTexts(), QStringList({CONVERTER, INVERTER}));
    EXPECT_EQ(Alive(forced), 0);
    EXPECT_TRUE(PluginAction(disabled)->isEnabled());

    m_window->SlotUpdatePluginActions({}, false);
    EXPECT_TRUE(PluginActions().isEmpty());
    EXPECT_FALSE(ManagerAction()->isEnabled());
}

// The menu's handles go before the files are unloaded, and Plugin.ini keeps the order.
TEST_F(MainWindowPlugins, CloseReleasesThePluginsThenWritesSettingsAndUnloads) {
    const QString inverter = AddTestPlugin("inverter", "inverter.plx");
    OpenWindow();
    m_window->SlotUpdatePluginActions(CreateManager()->GetAllPluginAgencies(), false);
    DropManager();
    TEST_PLUGIN_RECORD& record = Record(inverter);
    EXPECT_EQ(record.Destroyed, 0);
    m_window->close();
    EXPECT_EQ(record.Created, 1);
    EXPECT_EQ(record.Destroyed, 1);
    QSettings ini(PluginFolder() + "/Plugin.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("Version/Major").toInt(), 1);
    EXPECT_EQ(ini.value("Plugin0/ID").toString(), "inverter-id");
    EXPECT_TRUE(static_cast<Plugin::CPluginLoader*>(Plugin::GetPluginLoader())->GetLibraries().empty());
}

TEST_F(MainWindowPlugins, ShippedPluginsShowAndHideTheirDialogsFromTheMenu) {
    Add(ZV_PLUGIN_FOLDER "/BurstSave.plx", "BurstSave.plx");
    Add(ZV_PLUGIN_FOLDER "/CurveLut.plx", "CurveLut.plx");
    OpenWindow();
    const Plugin::PluginAgencyList agencies = CreateManager()->GetAllPluginAgencies();
    m_window->SlotUpdatePluginActions(agencies, false);
    ASSERT_EQ(PluginActionTexts(), QStringList({BURST_SAVE, CURVE_LUT}));
    const struct {
        QString name;
        QString title;
    } shipped[] = {{BURST_SAVE, "Images Save Plugin"}, {CURVE_LUT, "Curve LUT Tool"}};
    for (const auto& c : shipped) {
        SCOPED_TRACE(c.name.toStdString());
        IPlugin* plugin = PluginNamed(agencies, c.name);
        QAction* action = PluginAction(c.name);
        action->trigger();
        EXPECT_TRUE(plugin->IsGUIVisible());
        EXPECT_TRUE(action->isChecked());
        action->trigger();
        EXPECT_TRUE(plugin->IsGUIHidden());
        EXPECT_FALSE(action->isChecked());
        // The dialog closed by the user unchecks the action.
        action->trigger();
        QWidget* dialog = VisibleWindow(c.title);
        ASSERT_NE(dialog, nullptr);
        dialog->close();
        EXPECT_FALSE(action->isChecked());
    }
}

// Language 1: each module's own catalogue; the texts reach the viewer as UTF-8.
TEST_F(MainWindowPlugins, ShippedPluginsSpeakChineseForLanguageOne) {
    Add(ZV_PLUGIN_FOLDER "/BurstSave.plx", "BurstSave.plx");
    OpenWindow();
    const Plugin::PluginAgencyList agencies = CreateManager(1)->GetAllPluginAgencies();
    ASSERT_EQ(agencies.size(), 1u);
    IPlugin* plugin = agencies.front().GetPlugin();
    EXPECT_STREQ(plugin->GetDisplayName(), "连续保存插件");
    EXPECT_STREQ(plugin->GetDescription(), "此插件可以连续保存图像");
    EXPECT_STREQ(plugin->GetErrorString(-3), "无效的输入参数");
    m_window->SlotUpdatePluginActions(agencies, false);
    EXPECT_EQ(PluginActionTexts(), QStringList{QString::fromUtf8("连续保存插件")});
    PluginAction(QString::fromUtf8("连续保存插件"))->trigger();
    EXPECT_NE(VisibleWindow(QString::fromUtf8("图像保存插件")), nullptr);
}

// Language 1: the manager dialog and the crash box speak the viewer's Chinese too.
TEST_F(MainWindowPlugins, ThePluginManagerAndTheCrashBoxSpeakChineseForLanguageOne) {
    Add(ZV_PLUGIN_FOLDER "/BurstSave.plx", "BurstSave.plx");
    Add(ZV_PLUGIN_FOLDER "/CurveLut.plx", "CurveLut.plx");
    OpenWindow();
    QTranslator appTranslator;
    QTranslator qtTranslator;
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator, 1);
    {
        CPluginManagerDialog dialog(CreateManager(1), m_window);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("插件管理器"));
        for (const char* name : {"m_pBtnOK", "m_pBtnCancel", "m_pBtnApply"}) {
            const QString text = dialog.findChild<QPushButton*>(name)->text();
            EXPECT_TRUE(text.contains(QRegularExpression("[\u4e00-\u9fff]"))) << name << " " << text.toStdString();
        }
        auto* table = dialog.findChild<QTableWidget*>("m_pTablePluginList");
        ASSERT_GT(table->rowCount(), 0);
        emit table->itemClicked(table->item(0, 0));
        const QString information = dialog.findChild<QTextEdit*>()->toPlainText();
        EXPECT_TRUE(information.startsWith(QString::fromUtf8("名称："))) << information.toStdString();
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        dialog.grab().save(QString(ZV_SCREENSHOT_DIR) + "/plugin-manager-dialog-chinese.png");
    }
    const QString crash = CCrashDump::CrashBoxText("/run/x/ZorvinView.dmp");
    EXPECT_TRUE(crash.startsWith(QString::fromUtf8("程序运行异常"))) << crash.toStdString();
    EXPECT_TRUE(crash.contains("(/run/x/ZorvinView.dmp)"));
    QCoreApplication::removeTranslator(&appTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
    EXPECT_TRUE(CCrashDump::CrashBoxText("a.dmp").startsWith("The application is running abnormal"));
}

// Language 1: the plug-in host's warnings, a bad file at start-up and a plug-in refused by a
// window, are Chinese in every line but the paths and the plug-in's own texts.
TEST_F(MainWindowPlugins, ThePluginHostsWarningsSpeakChineseForLanguageOne) {
    AddTestPlugin("no_destroy", "a-no-destroy.plx");
    WriteFile(PluginFolder() + "/b-text.plx", "not a module");
    AddTestPlugin("spec_high", "c-spec-high.plx");
    AddTestPlugin("init_fail", "d-init-fail.plx");
    QTranslator appTranslator;
    QTranslator qtTranslator;
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator, 1);
    QString loadText;
    OnNextModal([&loadText](QWidget* modal) {
        loadText = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
    });
    OpenWindow();
    Plugin::IPluginManager* manager =
        Plugin::GetPluginLoader()->CreatePluginManager(CPluginSettings::GetInstance().GetSettings());
    m_managers.push_back(manager);
    PLUGIN_INIT_PARAM param;
    std::memset(&param, 0, sizeof param);
    param.Language = 1;
    std::list<std::string> initErrors;
    manager->DoInitAllPlugins(&param, initErrors);
    QCoreApplication::removeTranslator(&appTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
    QStringList lines = loadText.split("\r\n", Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 4) << loadText.toStdString();
    EXPECT_EQ(initErrors.size(), 2u);
    for (const std::string& error : initErrors)
        lines << QString::fromStdString(error);
    const QRegularExpression english("Failed|Invalid plug-in|possible|Can not|Reason|too high|supported");
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QRegularExpression("[\u4e00-\u9fff]"))) << line.toStdString();
        EXPECT_FALSE(line.contains(english)) << line.toStdString();
    }
}

// A camera whose name would lead files out of the chosen folder, a run of three frames per format
// through the image window's processing thread, ended by the plug-in at the maximum.
TEST_F(MainWindowPlugins, BurstSaveSavesTheCamerasFramesInEachFormat) {
    Add(ZV_PLUGIN_FOLDER "/BurstSave.plx", "BurstSave.plx");
    Add(ZV_PLUGIN_FOLDER "/CurveLut.plx", "CurveLut.plx");
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "PLS" + std::to_string(getpid());
    identity.ModelName = "../x";
    identity.SensorWidth = 64;
    identity.SensorHeight = 64;
    const auto camera = ZvSim::U3VAddCamera(identity);
    OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems().size(), size_t(1), 10000);
    Select(0);
    WindowAction("&Open Device")->trigger();
    ASSERT_EQ(m_window->GetOpenDevices().size(), 1u);
    // Both shipped plug-ins were admitted with the camera's init record.
    ASSERT_EQ(PluginActionTexts(), QStringList({BURST_SAVE, CURVE_LUT}));
    PluginMenu()->popup(m_window->mapToGlobal(QPoint(200, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PluginMenu()));
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(PluginMenu()->grab().save(ZV_SCREENSHOT_DIR "/plugin-menu-shipped.png"));
    PluginMenu()->hide();
    PluginAction(CURVE_LUT)->trigger();
    QWidget* editor = VisibleWindow("Curve LUT Tool  ");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->windowTitle().contains("../x")) << editor->windowTitle().toStdString();
    PluginAction(CURVE_LUT)->trigger();
    EXPECT_FALSE(editor->isVisible());
    PluginAction(BURST_SAVE)->trigger();
    QWidget* dialog = VisibleWindow("Images Save Plugin  ");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->windowTitle().contains("../x")) << dialog->windowTitle().toStdString();
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(dialog->grab().save(ZV_SCREENSHOT_DIR "/burst-save-in-viewer.png"));

    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    closer.start(10);
    const QString saved = m_dir.path() + "/saved";
    // One run of three files into a folder of their own, started before the acquisition.
    const auto run = [&](const QString& folder, const char* format) {
        auto* location = dialog->findChild<QLineEdit*>("m_pLocationEdit");
        location->setText(folder);
        emit location->editingFinished();
        dialog->findChild<QComboBox*>("m_pFormatBox")->setCurrentText(format);
        dialog->findChild<QSpinBox*>("m_pCountSpinBox")->setValue(3);
        dialog->findChild<QPushButton*>("m_pStartButton")->click();
        WindowAction("Start &Acquisition")->trigger();
        const QString maximum = "The number of images saved has reached the maximum.";
        // The box names the folder on a line of its own below the text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.filter(maximum).isEmpty(); }, 10000));
        WindowAction("&Stop Acquisition ")->trigger();
        // Frames that came before the stop took effect each report the maximum again.
        EXPECT_EQ(boxes.filter(maximum).size(), boxes.size()) << boxes.join('|').toStdString();
        boxes.clear();
        // The plug-in writes behind the camera: the files get their names a moment later.
        QFileInfoList files;
        QTest::qWaitFor(
            [&] {
                files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
                return files.size() == 3 && !files.first().fileName().startsWith('.');
            },
            10000);
        return files;
    };
    for (const char* format : {"BMP", "JPG", "PNG", "RAW"}) {
        SCOPED_TRACE(format);
        const QFileInfoList files = run(saved + "/" + format, format);
        ASSERT_EQ(files.size(), 3);
        for (const QFileInfo& file : files) {
            EXPECT_TRUE(file.fileName().startsWith("___x")) << file.fileName().toStdString();
            if (QString(format) == "RAW") {
                EXPECT_EQ(file.size(), 64 * 64);  // Mono8 camera bytes as they came
                continue;
            }
            const QImage image(file.filePath());
            EXPECT_EQ(image.size(), QSize(64, 64));
            EXPECT_TRUE(image.isGrayscale());  // a mono camera gives grey files
        }
    }
    // The camera turns to colour while the dialog stays open: the next run's files are colour.
    IFeatureControl* control = m_window->GetOpenDevices().front()->GetRemoteFeatureControl();
    control->DoSetEnum("PixelFormat", control->DoGetEnumEntryValue("PixelFormat", "BayerRG8"));
    for (const char* format : {"BMP", "PNG"}) {
        SCOPED_TRACE(format);
        const QFileInfoList files = run(saved + "/Bayer" + format, format);
        ASSERT_EQ(files.size(), 3);
        for (const QFileInfo& file : files) {
            QImageReader reader(file.filePath());
            EXPECT_GT(QImage(1, 1, reader.imageFormat()).depth(), 8) << file.fileName().toStdString();
            EXPECT_FALSE(reader.read().isGrayscale()) << file.fileName().toStdString();
        }
    }
    // Nothing left the chosen folders.
    EXPECT_EQ(QDir(saved).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    closer.stop();
    WindowAction("&Close Device")->trigger();
    m_window->close();
    ZvSim::U3VRemoveAllCameras();
}

// Opening, selecting and closing the two simulated cameras: the menu shows the plug-ins of the
// current stream's image window; the window's manager dialog rebuilds it by force.
TEST_F(MainWindowPlugins, TheMenuFollowsTheCurrentStreamsImageWindow) {
    AddTestPlugin("inverter", "inverter.plx");
    AddTestPlugin("converter", "converter.plx");
    // Cameras of this process alone: no other test run can hold them.
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras;
    for (const char* name : {"PLA", "PLB"}) {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = name + std::to_string(getpid());
        cameras.push_back(ZvSim::U3VAddCamera(identity));
    }
    OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems().size(), size_t(2), 10000);
    EXPECT_TRUE(PluginActions().isEmpty());

    // A refused open (the cameras are held elsewhere) shows its box: closed, and the test fails.
    QString refusal;
    QTimer refusalCloser;
    QObject::connect(&refusalCloser, &QTimer::timeout, [&refusal] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            refusal = box->text();
            box->close();
        }
    });
    refusalCloser.start(10);
    Select(0);
    WindowAction("&Open Device")->trigger();
    ASSERT_EQ(m_window->GetOpenDevices().size(), 1u) << refusal.toStdString();
    EXPECT_EQ(PluginActionTexts(), QStringList({CONVERTER, INVERTER}));
    EXPECT_TRUE(ManagerAction()->isEnabled());
    const auto first = Guard();

    Select(1);
    WindowAction("&Open Device")->trigger();
    ASSERT_EQ(m_window->GetOpenDevices().size(), 2u) << refusal.toStdString();
    EXPECT_EQ(Alive(first), 0);
    EXPECT_EQ(PluginActionTexts(), QStringList({CONVERTER, INVERTER}));
    refusalCloser.stop();
    const auto second = Guard();
    Select(0);
    EXPECT_EQ(Alive(second), 0);
    const auto again = Guard();
    Select(0);
    EXPECT_EQ(Alive(again), 2);

    // Disabling the first row in the window's manager dialog.
    QString title;
    OnNextModal([&title](QWidget* modal) {
        title = modal->windowTitle();
        auto* table = modal->findChild<QTableWidget*>("m_pTablePluginList");
        QTableWidgetItem* item = table->item(0, 0);
        item->setCheckState(Qt::Unchecked);
        emit table->itemClicked(item);
        modal->findChild<QPushButton*>("m_pBtnOK")->click();
    });
    ManagerAction()->trigger();
    EXPECT_TRUE(title.startsWith("Plugin Manager  ")) << title.toStdString();
    EXPECT_EQ(Alive(again), 0);
    int enabled = 0;
    for (QAction* action : PluginActions())
        enabled += action->isEnabled() ? 1 : 0;
    EXPECT_EQ(enabled, 1);

    // Closing: the second camera's window still has its plug-ins; with both closed none is left.
    WindowAction("&Close Device")->trigger();
    EXPECT_EQ(m_window->GetOpenDevices().size(), 1u);
    Select(1);
    EXPECT_EQ(PluginActionTexts(), QStringList({CONVERTER, INVERTER}));
    WindowAction("&Close Device")->trigger();
    EXPECT_TRUE(m_window->GetOpenDevices().empty());
    EXPECT_TRUE(PluginActions().isEmpty());
    EXPECT_FALSE(ManagerAction()->isEnabled());
    DropManager();
    m_window->close();
    ZvSim::U3VRemoveAllCameras();
}

// What two runs of the program on one fresh install see: the first finds no settings file, so it
// runs in Simplified Chinese with the plug-ins in load order, and its exit writes both files; the
// second reads them. The menu lists the plug-ins by the names shown in each run's language, so
// its order follows the language; Plugin.ini keeps the processing order, which the manager dialog
// shows.
TEST_F(MainWindowPlugins, AFreshInstallsSecondStartListsThePluginsAsItsFirstDid) {
    Add(ZV_PLUGIN_FOLDER "/BurstSave.plx", "BurstSave.plx");
    Add(ZV_PLUGIN_FOLDER "/CurveLut.plx", "CurveLut.plx");
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "PLF" + std::to_string(getpid());
    const auto camera = ZvSim::U3VAddCamera(identity);
    const QString curveLutZh = QString::fromUtf8("曲线查找表工具插件");
    const QString burstSaveZh = QString::fromUtf8("连续保存插件");
    const struct {
        const char* row;
        bool englishChosen;  // in the first run's Language menu
        QStringList secondMenu;
        QStringList secondOrder;
    } rows[] = {
        {"Chinese twice", false, {curveLutZh, burstSaveZh}, {burstSaveZh, curveLutZh}},
        {"English chosen", true, {BURST_SAVE, CURVE_LUT}, {BURST_SAVE, CURVE_LUT}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        QFile::remove(CAppSettingManager::GetSettingsFilePath());
        QFile::remove(PluginFolder() + "/Plugin.ini");
        const auto first = RunOnce(row.row + QString(" 1"), row.englishChosen);
        EXPECT_EQ(first.language, 1);
        EXPECT_EQ(first.menu, QStringList({curveLutZh, burstSaveZh}));
        EXPECT_EQ(first.order, QStringList({burstSaveZh, curveLutZh}));
        QSettings written(PluginFolder() + "/Plugin.ini", QSettings::IniFormat);
        EXPECT_EQ(written.value("Plugin0/Name").toString(), "Burst Save Plugin");
        EXPECT_EQ(written.value("Plugin0/Priority").toInt(), 2);
        EXPECT_EQ(written.value("Plugin1/Name").toString(), "Curve Lut Tool");
        EXPECT_EQ(written.value("Plugin1/Priority").toInt(), 1);
        const auto second = RunOnce(row.row + QString(" 2"), false);
        EXPECT_EQ(second.language, row.englishChosen ? 0 : 1);
        EXPECT_EQ(second.menu, row.secondMenu);
        EXPECT_EQ(second.order, row.secondOrder);
    }
    ZvSim::U3VRemoveAllCameras();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvinView");
    return RUN_ALL_TESTS();
}
