// The main window over the USB3 Vision producer with two simulated cameras: the first update
// with its wait dialog, the action states, opening by double click, the information rows, the
// feature views and the commands they pass through the window, and closing everything.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>
#include <QTreeWidgetItemIterator>
#include <memory>
#include <unistd.h>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/ITL.h"
#include "TLClassMain/TLManager.h"
#include "TLClassFeature/IFeatureControl.h"
#include "ZorvinViewDeviceModule/GcManager.h"
#include "MainWindowTestSupport.h"
#include "ViewerTestSupport.h"
#include "devicewindow/DeviceInfoWnd.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/PropTreeView.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/StatusBar.h"
#include "mainwindow/AutoUpdateDeviceListThread.h"
#include "mainwindow/WaitDialog.h"
#include "mainwindow/ZoomSpinBox.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

namespace {

// The titles of a feature view's top-level branches, untranslated.
QStringList Branches(CPropTreeView* view) {
    QStringList titles;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        titles << view->model()->index(row, 0).data(NodeNameRole).toString();
    }
    return titles;
}

// Opens the first camera once the window lists both; null when it did not open.
CDevicePointer OpenFirstCamera(CMainWindow* window) {
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    // Fewer than two within the time: the checks below tell what came.
    static_cast<void>(QTest::qWaitFor([tree] { return DeviceItems(tree).size() == 2; }, 10000));
    if (DeviceItems(tree).empty()) {
        return nullptr;
    }
    OpenDeviceItem(window, DeviceItems(tree).front());
    const std::vector<CDevicePointer> open = window->GetOpenDevices();
    return open.size() == 1 ? open.front() : nullptr;
}

TEST(MainWindowDevices, ActionsFollowTheSelectionAndTheOpenMode) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    // The first transport layer is selected: no device, so every device action is off.
    for (const char* text : {"&Open Device", "&Close Device", "&Import Device Settings", "&Export Device Settings",
                             "Save Device &XML", "Start &Acquisition", "&Stop Acquisition ", "Start Polling &Attribute",
                             "&Open Image", "&Save Image", "Zoom &In", "Zoom &Out", "&Fit Size", "&Real Size",
                             "Set Valid &Bits for Display", "Features"}) {
        ASSERT_NE(nullptr, Action(window, text)) << text;
        EXPECT_FALSE(Action(window, text)->isEnabled()) << text;
    }
    EXPECT_FALSE(window->findChild<QSpinBox*>()->isEnabled());
    EXPECT_TRUE(Action(window, "&Update Device List")->isEnabled());

    Action(window, "&Read Only")->trigger();
    EXPECT_EQ(2, window->GetDefaultOpenMode());
    tree->setCurrentItem(DeviceItems(tree).back());
    EXPECT_TRUE(Action(window, "&Open Device")->isEnabled());
    Action(window, "&Open Device")->trigger();
    ASSERT_EQ(1u, window->GetOpenDevices().size());
    EXPECT_EQ(2, window->GetOpenDevices().front()->GetAccessMode());
    EXPECT_TRUE(Action(window, "&Export Device Settings")->isEnabled());
    EXPECT_FALSE(Action(window, "&Import Device Settings")->isEnabled());
    EXPECT_TRUE(Action(window, "&Close Device")->isEnabled());
    EXPECT_FALSE(Action(window, "&Open Device")->isEnabled());
    Action(window, "&Close Device")->trigger();
    EXPECT_TRUE(window->GetOpenDevices().empty());
    EXPECT_TRUE(Action(window, "&Open Device")->isEnabled());
}

TEST(MainWindowDevices, UpdateDeviceListShowsACameraAddedSinceTheLastUpdate) {
    CListedWindow listed;
    CObjTreeWnd* tree = listed.Window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "V" + std::to_string(QCoreApplication::applicationPid()) + "ADDED";
    const std::shared_ptr<ZvSim::CU3VSimDevice> added = ZvSim::U3VAddCamera(identity);
    Action(listed.Window, "&Update Device List")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(3), 10000);
    ZvSim::U3VRemoveCamera(added);
}

// A camera unplugged and plugged in again is back in the tree after the next update: the only one
// (the tree lists no camera in between) and one of two.
TEST(MainWindowDevices, UpdateDeviceListShowsACameraPluggedInAgain) {
    struct CASE {
        const char* name;
        size_t unplugged;
    };
    CListedWindow listed;
    CObjTreeWnd* tree = listed.Window->GetDeviceListWnd()->GetTree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 2; }, 10000));
    // One update by the menu action; true once the tree lists that many cameras.
    const auto listsAfterUpdate = [&](size_t cameras) {
        Action(listed.Window, "&Update Device List")->trigger();
        return QTest::qWaitFor([&] { return DeviceItems(tree).size() == cameras; }, 10000);
    };
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras = ZvSim::U3VCameras();
    ASSERT_EQ(2u, cameras.size());
    for (const CASE& c : {CASE{"the only one", 2}, CASE{"one of two", 1}}) {
        SCOPED_TRACE(c.name);
        for (size_t n = 0; n < c.unplugged; ++n) {
            cameras[n]->Unplug();
        }
        ASSERT_TRUE(listsAfterUpdate(2 - c.unplugged)) << DeviceItems(tree).size();
        cameras[0]->Replug();
        EXPECT_TRUE(listsAfterUpdate(3 - c.unplugged)) << DeviceItems(tree).size();
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : cameras) {
            camera->Replug();
        }
        ASSERT_TRUE(listsAfterUpdate(2)) << DeviceItems(tree).size();
    }
}

// The periodic updates follow the switch: off stops the timer, on starts it again.
TEST(MainWindowDevices, AutoUpdateSwitchStopsAndRestartsThePeriodicUpdates) {
    CListedWindow listed;
    CAutoUpdateDeviceListThread* thread = listed.Window->GetDeviceListThread();
    QAction* autoUpdate = Action(listed.Window, "Auto Update Device &List");
    ASSERT_TRUE(autoUpdate->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(thread->IsAutoUpdating(), 10000);
    autoUpdate->trigger();
    EXPECT_FALSE(autoUpdate->isChecked());
    EXPECT_FALSE(thread->IsAutoUpdating());
    autoUpdate->trigger();
    EXPECT_TRUE(thread->IsAutoUpdating());
}

// Closing the window closes every open device one after the other in the set's order, each
// selected first as the Close Device action would see it.
TEST(MainWindowDevices, ClosingTheWindowClosesEveryDeviceInSetOrder) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    OpenDeviceItem(window, DeviceItems(tree).front());
    OpenDeviceItem(window, DeviceItems(tree).back());
    const std::vector<CDevicePointer> open = window->GetOpenDevices();
    ASSERT_EQ(2u, open.size());

    // The set orders by address, so either device may come first; one that is already current is
    // not selected again and emits nothing.
    std::vector<CDevicePointer> closed;
    const CDevicePointer current = CGcManager::GetInstance()->GetCurrentDevice();
    if (current == open.front()) {
        closed.push_back(current);
    }
    QSignalSpy selected(window, &CMainWindow::SigGcObjSelected);
    window->close();
    for (const QList<QVariant>& call : selected) {
        const CDevicePointer device = std::dynamic_pointer_cast<IDevice>(call.at(0).value<CGcObjectPointer>());
        if (device) {
            closed.push_back(device);
        }
    }
    EXPECT_EQ(open, closed);
    for (const CDevicePointer& device : open) {
        EXPECT_FALSE(device->IsOpen());
    }
    EXPECT_EQ(nullptr, window->GetDeviceListWnd());
}

// The open mode decides the views: read only gives the device view alone, control and exclusive
// add the first stream's. The "Features" dock is there while a device has views.
TEST(MainWindowDevices, FeatureViewsFollowTheOpenModeAndGoWithTheClose) {
    struct CASE {
        const char* mode;
        std::vector<QStringList> branches;
    };
    const QStringList device = {"Remote Device", "Local Device"};
    const std::vector<CASE> cases = {
        {"&Read Only", {device}},
        {"&Control", {device, {"Stream"}}},
        {"&Exclusive", {device, {"Stream"}}},
    };
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    QDockWidget* dock = window->findChild<QDockWidget*>("Features");
    ASSERT_NE(nullptr, dock);
    for (const CASE& c : cases) {
        Action(window, c.mode)->trigger();
        OpenDeviceItem(window, DeviceItems(tree).front());
        ASSERT_EQ(1u, window->GetOpenDevices().size()) << c.mode;
        const CDevicePointer opened = window->GetOpenDevices().front();
        const std::vector<CPropTreeView*> views = window->GetPropTreeViews(opened);
        ASSERT_EQ(c.branches.size(), views.size()) << c.mode;
        for (size_t n = 0; n < views.size(); ++n) {
            EXPECT_EQ(c.branches[n], Branches(views[n])) << c.mode;
            EXPECT_TRUE(dock->isAncestorOf(views[n])) << c.mode;
        }
        EXPECT_TRUE(dock->isVisible()) << c.mode;
        EXPECT_TRUE(dock->toggleViewAction()->isEnabled()) << c.mode;

        Action(window, "&Close Device")->trigger();
        EXPECT_TRUE(window->GetPropTreeViews(opened).empty()) << c.mode;
        EXPECT_EQ(nullptr, dock->findChild<CPropTreeView*>()) << c.mode;
        EXPECT_FALSE(dock->isVisible()) << c.mode;
        EXPECT_FALSE(dock->toggleViewAction()->isEnabled()) << c.mode;
    }
}

// The dock shows the views of the open device the tree selects, and only those.
TEST(MainWindowDevices, SelectingAnOpenDeviceShowsItsViews) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    OpenDeviceItem(window, DeviceItems(tree).front());
    OpenDeviceItem(window, DeviceItems(tree).back());
    ASSERT_EQ(2u, window->GetOpenDevices().size());
    QDockWidget* dock = window->findChild<QDockWidget*>("Features");
    for (QTreeWidgetItem* item : {DeviceItems(tree).front(), DeviceItems(tree).back(), DeviceItems(tree).front()}) {
        tree->setCurrentItem(item);
        const CDevicePointer selected = CGcManager::GetInstance()->GetCurrentDevice();
        ASSERT_TRUE(selected);
        for (const CDevicePointer& device : window->GetOpenDevices()) {
            for (CPropTreeView* view : window->GetPropTreeViews(device)) {
                EXPECT_EQ(device == selected, dock->isAncestorOf(view)) << item->text(0).toStdString();
            }
        }
    }
}

// The commands a feature view is about to execute pass the window's filter. Loading a user set
// asks first and only Yes lets the view go on; the acquisition commands run the viewer's own
// start and stop, which keep the image window and the actions in step, but a start on a stream
// that already acquires goes to the camera unchanged; other commands pass without a word.
TEST(MainWindowDevices, CommandsOfTheFeatureTreePassTheWindowsFilter) {
    struct CASE {
        const char* feature;
        const char* answer;  // null: no question expected
        bool handled;
        bool acquiring;  // afterwards
    };
    const CASE cases[] = {
        {"UserSetLoad", "Yes", false, false},
        {"UserSetLoad", "No", true, false},
        {"UserSetLoad", "Cancel", true, false},
        {"UserSetSave", nullptr, false, false},
        {"AcquisitionStart", nullptr, true, true},
        {"AcquisitionStart", nullptr, false, true},
        {"TriggerSoftware", nullptr, false, true},
        {"AcquisitionStop", nullptr, true, false},
        {"AcquisitionStop", nullptr, true, false},
    };
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    const CDevicePointer device = OpenFirstCamera(window);
    ASSERT_TRUE(device);
    CPropTreeView* view = window->GetPropTreeViews(device).front();
    const CDataStreamPointer stream = device->GetDataStreams().front();
    for (const CASE& c : cases) {
        const std::string name = std::string(c.feature) + " " + (c.answer ? c.answer : "");
        QString question;
        if (c.answer) {
            OnNextModal([&question, &c](QWidget* modal) {
                QMessageBox* box = qobject_cast<QMessageBox*>(modal);
                question = box->text();
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == c.answer) {
                        button->click();
                    }
                }
            });
        }
        CFeatureInfo info{c.feature, false};
        emit view->SigFilterCommand(info);
        EXPECT_EQ(c.handled, info.handled) << name;
        EXPECT_EQ(c.answer ? "Loading user settings will cause all the changes to the camera lost,do you want to continue?"
                           : "",
                  question)
            << name;
        EXPECT_EQ(c.acquiring, stream->IsAcquiring()) << name;
        EXPECT_EQ(c.acquiring, Action(window, "&Stop Acquisition ")->isEnabled()) << name;
        EXPECT_NE(c.acquiring, Action(window, "Start &Acquisition")->isEnabled()) << name;
    }
}

// The window with its first camera open and streaming, then every camera unplugged; plugged in
// again when it ends.
class CUnpluggedWhileStreaming {
public:
    CUnpluggedWhileStreaming() : Device(OpenFirstCamera(Window())) {
        if (!Device) {
            return;
        }
        Action(Window(), "Start &Acquisition")->trigger();
        Streaming = Action(Window(), "&Stop Acquisition ")->isEnabled();
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : m_cameras) {
            camera->Unplug();
        }
    }
    ~CUnpluggedWhileStreaming() {
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : m_cameras) {
            camera->Replug();
        }
    }
    CMainWindow* Window() const { return m_listed.Window; }

private:
    CListedWindow m_listed;
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_cameras = ZvSim::U3VCameras();

public:
    const CDevicePointer Device;
    bool Streaming = false;
};

// The device listed under an ID that holds the serial number; null when none is.
CDevicePointer ListedDevice(const std::string& serial) {
    for (const CTLPointer& tl : CTLManager::GetInstance().GetTLs()) {
        for (const std::shared_ptr<IInterface>& item : tl->GetInterfaces()) {
            for (const CDevicePointer& device : item->GetDevices()) {
                if (device->GetDeviceInfo().ID.find(serial) != std::string::npos) {
                    return device;
                }
            }
        }
    }
    return nullptr;
}

// One camera of a USB class open in the window, streaming or idle, then unplugged. A USB2 camera
// of this process's own is listed beside the two USB3 Vision cameras while it lives; every camera
// is plugged in again when it ends.
class CUnpluggedCamera {
public:
    CUnpluggedCamera(bool usb2, bool streaming) {
        const std::string serial =
            usb2 ? "U2V" + std::to_string(getpid()) : m_u3v.front()->Camera().Identity().SerialNumber;
        if (usb2) {
            m_usb2 = ZvSim::USB2AddCamera(ZvSim::USB2Identity(serial));
        }
        CObjTreeWnd* tree = Window()->GetDeviceListWnd()->GetTree();
        Action(Window(), "&Update Device List")->trigger();
        static_cast<void>(QTest::qWaitFor([&] { return DeviceItems(tree).size() == (usb2 ? 3u : 2u); }, 10000));
        Device = ListedDevice(serial);
        if (!Device || !tree->FindItem(Device)) {
            return;
        }
        OpenDeviceItem(Window(), tree->FindItem(Device));
        if (streaming) {
            Action(Window(), "Start &Acquisition")->trigger();
        }
        Ready = Device->IsOpen() && streaming == Action(Window(), "&Stop Acquisition ")->isEnabled();
        if (m_usb2) {
            m_usb2->Unplug();
        }
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : m_u3v) {
            camera->Unplug();
        }
    }
    ~CUnpluggedCamera() {
        if (m_usb2) {
            ZvSim::USB2RemoveCamera(m_usb2);
        }
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : m_u3v) {
            camera->Replug();
        }
    }
    CMainWindow* Window() const { return m_listed.Window; }
    QTreeWidgetItem* Item() const { return Window()->GetDeviceListWnd()->GetTree()->FindItem(Device); }
    bool ShownLost() const { return Item() && Item()->foreground(0).color() == QColor(255, 0, 0); }

private:
    CListedWindow m_listed;
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_u3v = ZvSim::U3VCameras();
    std::shared_ptr<ZvSim::CUSB2SimCamera> m_usb2;

public:
    CDevicePointer Device;
    bool Ready = false;
};

// A camera of either USB class unplugged while it streams or while it is idle is shown lost in
// the interface's language: streaming, as soon as its frames stop; idle, at the first access that
// fails (F2 on a feature says so in the status bar). Stop or Start then says the camera is no
// longer connected and leaves it red with the offline tip; the producer's text goes to the log,
// and a size that could not be read is never taken for an invalid one.
TEST(MainWindowDevices, AnUnpluggedCameraIsShownLostAndStopAndStartSayItIsNoLongerConnected) {
    struct ROW {
        const char* name;
        bool usb2;
        bool streaming;
        const char* logged;  // the producer's words for the refused start or stop
    };
    struct LANGUAGE {
        const char* name;
        int language;
        const char* gone;
        const char* tip;
    };
    const ROW rows[] = {
        {"USB3 Vision streaming", false, true, "Failed to send command:0x48f"},
        {"USB3 Vision idle", false, false, "Failed to send command:0x48f"},
        {"USB2 streaming", true, true, "Device disconnected"},
        {"USB2 idle", true, false, "Device disconnected"},
    };
    const LANGUAGE languages[] = {
        {"English", 0, "The camera is no longer connected. Check its cable and power, then close it and open it again.",
         "The device is offlineline"},
        {"Chinese", 1, "相机已不再连接。请检查线缆和电源，然后关闭相机并重新打开。", "设备已离线"},
    };
    for (const ROW& row : rows) {
        for (const LANGUAGE& l : languages) {
            SCOPED_TRACE(std::string(row.name) + ", " + l.name);
            CUnpluggedCamera unplugged(row.usb2, row.streaming);
            ASSERT_TRUE(unplugged.Device);
            ASSERT_TRUE(unplugged.Ready);
            CMainWindow* window = unplugged.Window();
            window->resize(1280, 800);
            QAction* start = Action(window, "Start &Acquisition");
            QAction* stop = Action(window, "&Stop Acquisition ");
            // Installed once the actions are found by their English texts.
            QTranslator appTranslator;
            QTranslator qtTranslator;
            MainSpace::InstallTranslator(&appTranslator, &qtTranslator, l.language);
            const QString gone = QString::fromUtf8(l.gone);
            const QString name = QString::fromStdString(unplugged.Device->GetDeviceInfo().DisplayName);
            CMessageCapture log;
            if (row.streaming) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return unplugged.ShownLost(); }, 5000)) << "before any action";
                EXPECT_EQ(BoxTextAfter(stop), gone);
                EXPECT_TRUE(start->isEnabled()) << "the window stopped as well";
            } else {
                // A feature read at each access (never cached): its editor needs the camera.
                CPropTreeView* view = window->GetPropTreeViews(unplugged.Device).front();
                view->SlotSetVisibility(GenApi::Guru);
                view->expandAll();
                const QModelIndexList found = view->model()->match(view->model()->index(0, 0), NodeNameRole,
                                                                   "LUTValue", 1, Qt::MatchExactly | Qt::MatchRecursive);
                ASSERT_EQ(found.size(), 1);
                window->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(window));
                view->scrollTo(found.first());
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  view->visualRect(found.first()).center());
                ASSERT_EQ(QApplication::focusWidget(), view);
                QTest::keyClick(view, Qt::Key_F2);
                EXPECT_EQ(nullptr, view->indexWidget(found.first().sibling(found.first().row(), 1)));
                EXPECT_EQ(gone, window->statusBar()->currentMessage());
                EXPECT_TRUE(QTest::qWaitFor([&] { return unplugged.ShownLost(); }, 5000)) << "after F2";
            }
            const std::string picture = std::string("viewer-camera-gone-") + row.name + "-" + l.name + ".png";
            EXPECT_EQ(BoxTextAfter(start, picture.c_str()), gone) << "a size that could not be read is no invalid size";
            EXPECT_FALSE(stop->isEnabled());
            EXPECT_TRUE(QTest::qWaitFor([&] { return unplugged.ShownLost(); }, 5000)) << "after the box";
            ASSERT_NE(nullptr, unplugged.Item());
            EXPECT_EQ(name + "\n" + QString::fromUtf8(l.tip), unplugged.Item()->toolTip(0));
            EXPECT_FALSE(unplugged.Item()->icon(0).isNull()) << "the offline icon";
            EXPECT_TRUE(log.Contains(": the device " + name + " has lost connection."))
                << log.Lines().join("\n").toStdString();
            EXPECT_TRUE(log.Contains(row.logged)) << log.Lines().join("\n").toStdString();
            window->GetDeviceListWnd()->GetTree()->setCurrentItem(unplugged.Item()->parent());
            QDir().mkpath(ZV_SCREENSHOT_DIR);
            window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-shown-lost-" + row.name + "-" + l.name + ".png");
        }
    }
}

// A camera listed, then unplugged before it is opened: the box says first that it is no longer
// connected and what to do, then the producer's own text.
TEST(MainWindowDevices, OpeningACameraUnpluggedSinceTheListSaysItIsGone) {
    struct ROW {
        const char* name;
        bool usb2;
    };
    for (const ROW& row : {ROW{"USB3 Vision", false}, ROW{"USB2", true}}) {
        SCOPED_TRACE(row.name);
        CListedWindow listed;
        CObjTreeWnd* tree = listed.Window->GetDeviceListWnd()->GetTree();
        const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras = ZvSim::U3VCameras();
        const std::string serial = row.usb2 ? "U2L" + std::to_string(getpid()) : cameras.front()->Camera().Identity().SerialNumber;
        std::shared_ptr<ZvSim::CUSB2SimCamera> usb2 = row.usb2 ? ZvSim::USB2AddCamera(ZvSim::USB2Identity(serial)) : nullptr;
        Action(listed.Window, "&Update Device List")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == (row.usb2 ? 3u : 2u); }, 10000));
        const CDevicePointer device = ListedDevice(serial);
        ASSERT_TRUE(device && tree->FindItem(device));
        tree->setCurrentItem(tree->FindItem(device));
        if (usb2) {
            usb2->Unplug();
        } else {
            cameras.front()->Unplug();
        }
        const QString text = BoxTextAfter(Action(listed.Window, "&Open Device"), (std::string("viewer-open-gone-") + row.name + ".png").c_str());
        EXPECT_TRUE(text.startsWith("The camera is no longer connected. Check its cable and power, then update the device list.\n\n"))
            << text.toStdString();
        EXPECT_GT(text.size(), 100) << "the producer's text follows";
        EXPECT_TRUE(listed.Window->GetOpenDevices().empty());
        if (usb2) {
            ZvSim::USB2RemoveCamera(usb2);
        } else {
            cameras.front()->Replug();
        }
    }
}

// Close Device on a camera unplugged while it streams closes it in one action: the stop's refusal
// goes to the log, and no box holds the close.
TEST(MainWindowDevices, OneCloseClosesACameraUnpluggedWhileItStreams) {
    CUnpluggedWhileStreaming unplugged;
    ASSERT_TRUE(unplugged.Device);
    ASSERT_TRUE(unplugged.Streaming);
    CMessageCapture log;
    EXPECT_EQ(BoxTextAfter(Action(unplugged.Window(), "&Close Device")), "");
    EXPECT_FALSE(unplugged.Device->IsOpen());
    EXPECT_TRUE(unplugged.Window()->GetOpenDevices().empty());
    EXPECT_FALSE(Action(unplugged.Window(), "&Close Device")->isEnabled());
    EXPECT_TRUE(log.Contains("Failed to send command:0x48f")) << log.Lines().join("\n").toStdString();
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(unplugged.Window()->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-closed-camera-gone.png"));
}

// A USB3 Vision camera unplugged while it streams is shown lost as soon as its frames stop, as a
// GigE camera is by its producer's loss event: the log line, its item red with the offline tip,
// its device view offline; nothing is stopped or closed until the user asks.
TEST(MainWindowDevices, ACameraUnpluggedWhileStreamingIsShownLostAtOnce) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1280, 800);
    const CDevicePointer device = OpenFirstCamera(window);
    ASSERT_TRUE(device);
    const QString name = QString::fromStdString(device->GetDeviceInfo().DisplayName);
    CPropTreeView* deviceView = window->GetPropTreeViews(device).front();
    Action(window, "Start &Acquisition")->trigger();
    ASSERT_TRUE(Action(window, "&Stop Acquisition ")->isEnabled());
    QTest::qWait(1200);  // two frame-rate ticks of a camera that streams are no loss
    EXPECT_FALSE(deviceView->GetPropTreeModel()->IsDeviceOffline());
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    const auto item = [&]() -> QTreeWidgetItem* {
        for (QTreeWidgetItem* candidate : DeviceItems(tree))
            if (candidate->text(0) == name)
                return candidate;
        return nullptr;
    };
    CMessageCapture log;
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras = ZvSim::U3VCameras();
    for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : cameras)
        camera->Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return item() && item()->foreground(0).color() == QColor(255, 0, 0); }, 5000));
    ASSERT_NE(nullptr, item());
    EXPECT_EQ(name + "\nThe device is offlineline", item()->toolTip(0));
    EXPECT_TRUE(log.Contains(": the device " + name + " has lost connection.")) << log.Lines().join("\n").toStdString();
    EXPECT_TRUE(deviceView->GetPropTreeModel()->IsDeviceOffline());
    EXPECT_TRUE(Action(window, "&Stop Acquisition ")->isEnabled()) << "nothing stopped";
    // The interface selected, so that the red item is seen.
    tree->setCurrentItem(item()->parent());
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-unplugged-shown-lost.png"));
    tree->setCurrentItem(item());
    BoxTextAfter(Action(window, "&Close Device"));
    EXPECT_TRUE(window->GetOpenDevices().empty());
    for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : cameras)
        camera->Replug();
}

// A menu's hover text (the item reached with the arrow keys) covers the status bar's message only
// while the menu is open: closed with Escape, or left by the pointer, the message it covered is
// back.
TEST(MainWindowDevices, MenuHoverTextsEndWithTheirMenu) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    ASSERT_TRUE(OpenFirstCamera(window));  // so that Start is enabled
    QStatusBar* bar = window->statusBar();
    bar->showMessage("Import device settings succeed");
    QMenu* menu = nullptr;
    for (QMenu* candidate : window->menuBar()->findChildren<QMenu*>())
        if (candidate->title() == "&Device")
            menu = candidate;
    ASSERT_NE(nullptr, menu);
    QAction* start = Action(window, "Start &Acquisition");
    for (const char* ending : {"Escape", "pointer left"}) {
        SCOPED_TRACE(ending);
        QTest::mouseClick(window->menuBar(), Qt::LeftButton, {}, window->menuBar()->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (int step = 0; step < 12 && menu->activeAction() != start; ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() == "Start acquisition"; }, 2000))
            << bar->currentMessage().toStdString();
        if (std::string(ending) == "Escape") {
            QTest::keyClick(menu, Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
        } else {
            QTest::mouseMove(menu, QPoint(menu->width() / 2, menu->height() + 40));
            EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() != "Start acquisition"; }, 2000));
            menu->hide();
        }
        EXPECT_EQ("Import device settings succeed", bar->currentMessage());
    }
    Action(window, "&Close Device")->trigger();
}

// Frames that come incomplete are hidden by default; the status bar counts them, so that a camera
// losing data does not look dead. One payload transfer of a 2048x1024 frame (two 1 MiB transfers)
// fails: requests counted from the start are leader 0, payload 1 and 2, trailer 3, the next frame
// from 4.
TEST(MainWindowDevices, TheStatusBarCountsTheIncompleteFramesTheWindowHides) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    const CDevicePointer device = OpenFirstCamera(window);
    ASSERT_TRUE(device);
    IFeatureControl* control = device->GetRemoteFeatureControl();
    const int64_t width = control->DoGetInt("Width");
    const int64_t height = control->DoGetInt("Height");
    control->DoSetInt("Width", 2048);
    control->DoSetInt("Height", 1024);
    auto* bar = qobject_cast<CStatusBar*>(window->statusBar());
    ASSERT_NE(nullptr, bar);
    EXPECT_EQ("", bar->GetIncompleteText());
    for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : ZvSim::U3VCameras()) {
        camera->FailTransfer(ZvSim::EP_STREAM_IN, 6, ZvSim::TRANSFER_FAULT::IoError);
    }
    Action(window, "Start &Acquisition")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([bar] { return bar->GetIncompleteText() == "Incomplete Frames:1"; }, 10000))
        << bar->GetIncompleteText().toStdString();
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-incomplete-frames.png"));
    Action(window, "&Stop Acquisition ")->trigger();
    for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : ZvSim::U3VCameras()) {
        camera->ClearFaults();
    }
    control->DoSetInt("Width", width);
    control->DoSetInt("Height", height);
    Action(window, "&Close Device")->trigger();
    EXPECT_EQ("", bar->GetIncompleteText());
}

// The polling switch shows and sets the device view's own switch.
TEST(MainWindowDevices, PollingSwitchActsOnTheDeviceView) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    const CDevicePointer device = OpenFirstCamera(window);
    ASSERT_TRUE(device);
    const std::vector<CPropTreeView*> views = window->GetPropTreeViews(device);
    QAction* polling = Action(window, "Start Polling &Attribute");
    EXPECT_TRUE(polling->isEnabled());
    EXPECT_TRUE(polling->isChecked());
    polling->trigger();
    EXPECT_FALSE(views.front()->IsPollingChecked());
    EXPECT_TRUE(views.back()->IsPollingChecked());
    window->SlotUpdateActions();
    EXPECT_FALSE(polling->isChecked());
}

TEST(MainWindowDevices, FirstUpdateListsBothCamerasAndADoubleClickOpens) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MainSpace::SetProgramFolder(folder.path());
    WriteFile(folder.path() + "/resource/translation/translation.xml", ReadFile(ZV_TRANSLATION_XML));

    CMainWindow* window = CMainWindow::GetInstance();
    ASSERT_NE(nullptr, window);
    window->resize(1100, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->GetWaitDialog()->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->GetWaitDialog()->isVisible(), 10000);

    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    // Nothing is open: the device actions follow the selection only.
    QTreeWidgetItem* first = DeviceItems(tree).front();
    EXPECT_EQ("Double click to open the device", first->toolTip(0).section('\n', 1));
    EXPECT_FALSE(first->font(0).bold());

    emit tree->itemDoubleClicked(first, 0);
    QTRY_COMPARE_WITH_TIMEOUT(window->GetOpenDevices().size(), size_t(1), 10000);
    first = DeviceItems(tree).front();
    EXPECT_TRUE(first->font(0).bold());
    const CInfoRows rows = window->GetDeviceListWnd()->GetInfoView()->GetRows();
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ((QStringPair{"Open Mode", "Control"}), rows[3]);
    EXPECT_EQ(3, window->GetOpenDevices().front()->GetAccessMode());
    EXPECT_TRUE(window->findChild<QDockWidget*>("Features")->isVisible());

    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-device-open.png"));

    const CDevicePointer opened = window->GetOpenDevices().front();
    window->close();
    EXPECT_FALSE(opened->IsOpen());
    EXPECT_TRUE(window->GetOpenDevices().empty());
    QMetaObject::invokeMethod(window, "__SlotReleaseInstance");
    MainSpace::SetProgramFolder(QString());
}

// The tree rebuilds by the periodic update's road and by the menu's: the cameras' branch the
// user folded stays folded, the camera the user clicked stays selected, and a double-click
// whose two clicks a rebuild comes between opens that camera.
TEST(MainWindowDevices, RebuildsKeepWhatTheUserDidInTheTree) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->GetWaitDialog()->isVisible(), 10000);
    using ListSignal = void (CMainWindow::*)(const std::vector<CTLPointer>&);
    QSignalSpy rebuilds(window, static_cast<ListSignal>(&CMainWindow::SigUpdateGcObjList));
    // One more rebuild, after the device module's update that the timer or the menu asks for.
    const auto Rebuild = [&](bool byMenu) {
        const int before = rebuilds.count();
        if (byMenu) {
            Action(window, "&Update Device List")->trigger();
        } else {
            window->GetDeviceListThread()->Request(CAutoUpdateDeviceListThread::REQUEST_ALL);
        }
        return QTest::qWaitFor([&] { return rebuilds.count() > before; }, 10000);
    };
    const auto Cameras = [&] { return DeviceItems(tree).front()->parent(); };
    tree->collapseItem(Cameras());
    for (bool byMenu : {false, true}) {
        ASSERT_TRUE(Rebuild(byMenu)) << byMenu;
        EXPECT_FALSE(Cameras()->isExpanded()) << byMenu;
        EXPECT_TRUE(Cameras()->parent()->isExpanded()) << byMenu;
    }
    tree->expandItem(Cameras());
    const QPoint second = tree->viewport()->mapTo(window, tree->visualItemRect(DeviceItems(tree).back()).center());
    const int time = QTest::lastMouseTimestamp + 1000;
    ClickThroughTheWindow(window, second, time);
    const CGcObjectPointer clicked = CGcManager::GetInstance()->GetCurrentGcObject();
    for (bool byMenu : {false, true}) {
        ASSERT_TRUE(Rebuild(byMenu)) << byMenu;
        EXPECT_EQ(DeviceItems(tree).back(), tree->currentItem()) << byMenu;
        EXPECT_EQ(clicked, CGcManager::GetInstance()->GetCurrentGcObject()) << byMenu;
    }
    // The double-click: a rebuild between its clicks, then the menu's update running while the
    // second click comes.
    QSignalSpy opens(window->GetDeviceListWnd(), &CObjSplitterWnd::SigOpenDevice);
    for (bool byMenu : {false, true}) {
        opens.clear();
        const int count = rebuilds.count();
        const int again = QTest::lastMouseTimestamp + 1000;
        ClickThroughTheWindow(window, second, again);
        if (byMenu) {
            Action(window, "&Update Device List")->trigger();
        } else {
            ASSERT_TRUE(Rebuild(false));
        }
        ClickThroughTheWindow(window, second, again + 150);
        QTest::lastMouseTimestamp = again + 2000;
        EXPECT_EQ(1, opens.count()) << byMenu;
        ASSERT_TRUE(QTest::qWaitFor([&] { return rebuilds.count() > count; }, 10000)) << byMenu;
        ASSERT_EQ(size_t(1), window->GetOpenDevices().size()) << byMenu;
        EXPECT_EQ(clicked, CGcObjectPointer(window->GetOpenDevices().front())) << byMenu;
    }
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-tree-after-rebuilds.png"));
}

TEST(MainWindowDevices, LossLineHasNoLeadingZeros) {
    struct CASE {
        QDateTime when;
        const char* text;
    };
    for (const CASE& c : {CASE{QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)),
                               "2024-3-7 9:5:3: the device Cam A has lost connection."},
                          CASE{QDateTime(QDate(2025, 12, 31), QTime(23, 59, 0)),
                               "2025-12-31 23:59:0: the device Cam A has lost connection."}}) {
        EXPECT_EQ(c.text, CMainWindow::MakeLostConnectionText(c.when, "Cam A"));
    }
}

// Keyboard editing of a feature in the main window of an acquiring camera: F2 hands the keys to
// the row's editor, and Return writes the value and gives them back to the tree, never to the
// zoom box beside it.
TEST(MainWindowDevices, ReturnInAFeatureEditorGivesTheKeysBackToTheTree) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    const CDevicePointer device = OpenFirstCamera(window);
    ASSERT_TRUE(device);
    CPropTreeView* view = window->GetPropTreeViews(device).front();
    auto* zoom = window->findChild<CZoomSpinBox*>();
    ASSERT_NE(zoom, nullptr);
    Action(window, "Start &Acquisition")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zoom->isEnabled(); }, 5000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->expandAll();
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), NodeNameRole, "Gain", 1,
                                                       Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    const QModelIndex gain = found.first();  // a feature the acquisition leaves writable
    view->scrollTo(gain);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(gain).center());
    ASSERT_EQ(QApplication::focusWidget(), view);
    const int zoomBefore = zoom->value();
    QTest::keyClick(view, Qt::Key_F2);
    QWidget* editor = view->indexWidget(gain.sibling(gain.row(), 1));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClicks(QApplication::focusWidget(), "6");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->indexWidget(gain.sibling(gain.row(), 1)) == nullptr; }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0), gain);
    EXPECT_DOUBLE_EQ(device->GetRemoteFeatureControl()->DoGetFloat("Gain"), 6.0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(zoom->value(), zoomBefore);
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    window->grab().save(ZV_SCREENSHOT_DIR "/mainwindow-feature-keyboard.png");
}

// The Devices dock by keyboard: Return on a camera opens it as a double-click does, and Tab in the
// information table goes on to the next part of the window instead of from cell to cell.
TEST(MainWindowDevices, ReturnOpensTheSelectedCameraAndTabLeavesTheInformationTable) {
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 2; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    tree->setFocus();
    tree->setCurrentItem(DeviceItems(tree).front());
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(1u, window->GetOpenDevices().size());
    QTableWidget* table = window->GetDeviceListWnd()->GetInfoView();
    ASSERT_GT(table->rowCount(), 1);
    table->setFocus();
    table->setCurrentCell(0, 0);
    ASSERT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), table) << "the focus went on";
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), 0);
}

// Tab and Shift+Tab in a feature editor of every kind move along the rows of the same tree, with
// another camera open: the keys never reach a command button beyond the tree or another camera's
// window, and the Features dock names the camera it shows.
TEST(MainWindowDevices, TabAndShiftTabFromEveryEditorKindStayInTheFeatureTree) {
    struct ROW {
        const char* feature;
        const char* kind;
        bool pick;  // a value picked with the arrow keys first, which the editor writes at once
    };
    const ROW rows[] = {{"Width", "integer", false},      {"Gain", "float", false},
                        {"TriggerMode", "enumeration", false}, {"TriggerMode", "enumeration picked", true},
                        {"LUTEnable", "boolean", false},  {"LUTEnable", "boolean picked", true},
                        {"DeviceUserID", "string", false}, {"TriggerSoftware", "command", false}};
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1280, 800);
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 2; }, 10000));
    OpenDeviceItem(window, DeviceItems(tree).back());
    OpenDeviceItem(window, DeviceItems(tree).front());
    ASSERT_EQ(2u, window->GetOpenDevices().size());
    const CDevicePointer device = CGcManager::GetInstance()->GetCurrentDevice();
    ASSERT_TRUE(device);
    QDockWidget* dock = window->findChild<QDockWidget*>("Features");
    EXPECT_EQ("Features - " + QString::fromStdString(device->GetDeviceInfo().DisplayName), dock->windowTitle());
    EXPECT_EQ("Features", dock->toggleViewAction()->text());
    CPropTreeView* view = window->GetPropTreeViews(device).front();
    view->SlotSetVisibility(GenApi::Guru);
    view->expandAll();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const ROW& row : rows) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(std::string(row.kind) + (forward ? " Tab" : " Shift+Tab"));
            const QModelIndexList found = view->model()->match(view->model()->index(0, 0), NodeNameRole, row.feature,
                                                               1, Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1);
            const QModelIndex name = found.first();
            view->scrollTo(name);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(name).center());
            ASSERT_EQ(QApplication::focusWidget(), view);
            QTest::keyClick(view, Qt::Key_F2);
            QWidget* editor = view->indexWidget(name.sibling(name.row(), 1));
            ASSERT_NE(editor, nullptr);
            if (!editor->isAncestorOf(QApplication::focusWidget())) {
                ASSERT_TRUE(editor->findChildren<QWidget*>().size() > 0);
            }
            if (row.pick) {
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Down : Qt::Key_Up);
                QApplication::processEvents();
            }
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QApplication::processEvents();
            QWidget* after = QApplication::focusWidget();
            EXPECT_TRUE(after == view || (after && view->isAncestorOf(after)))
                << (after ? after->metaObject()->className() : "none");
            EXPECT_NE(view->currentIndex().sibling(view->currentIndex().row(), 0), name) << "the row moved on";
            EXPECT_EQ(device, CGcManager::GetInstance()->GetCurrentDevice()) << "the same camera";
            EXPECT_EQ(dock->widget()->isAncestorOf(view), true);
        }
    }
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    window->grab().save(ZV_SCREENSHOT_DIR "/mainwindow-tab-chain.png");
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithOwnCameras(argc, argv, "N");
}
