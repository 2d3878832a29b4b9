// The main window over the GigE producer and zvgigesim, in network namespaces of the test's own:
// a feature write that succeeds with a hint of the producer shows the hint.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QTest>
#include <QTranslator>
#include <memory>
#include <stdexcept>
#include <string>

#include "MainWindowTestSupport.h"
#include "NetnsSupport.h"
#include "TLClassFeature/IFeatureControl.h"
#include "TLClassMain/IDevice.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/PropTreeView.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/StatusBar.h"

namespace {

// The GUI thread in the host namespace while it lives: the window's threads, made later, start
// there too. The display's connection, made before, stays.
class CGuiThreadInNamespace {
public:
    explicit CGuiThreadInNamespace(const std::string& ns) : m_Own(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = m_Own >= 0 && fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
        if (!entered) throw std::runtime_error("cannot enter " + ns);
    }
    ~CGuiThreadInNamespace() {
        setns(m_Own, CLONE_NEWNET);
        close(m_Own);
    }
    CGuiThreadInNamespace(const CGuiThreadInNamespace&) = delete;
    CGuiThreadInNamespace& operator=(const CGuiThreadInNamespace&) = delete;

private:
    int m_Own;
};

// One zvgigesim camera in a namespace pair of the test's own, listed by the main window whose GUI
// thread is in the host side; 1600 x 900, room for the messages in the pictures.
class CWindowBesideGigECamera {
public:
    CWindowBesideGigECamera()
        : m_Camera(m_Pair, {"-a", "192.168.77.2/24"}), m_Adapters(m_Pair), m_InHost(m_Pair.HostNamespace()) {
        Window()->resize(1600, 900);
    }
    CMainWindow* Window() const { return m_Listed.Window; }

    // The camera opened through its device item; null, with the failure told, if it was not
    // listed within 10 s or did not open.
    CDevicePointer OpenCamera() const {
        CObjTreeWnd* tree = Window()->GetDeviceListWnd()->GetTree();
        if (!QTest::qWaitFor([tree] { return DeviceItems(tree).size() == 1; }, 10000)) {
            ADD_FAILURE() << "the camera was not listed";
            return nullptr;
        }
        OpenDeviceItem(Window(), DeviceItems(tree).front());
        if (Window()->GetOpenDevices().size() != 1) {
            ADD_FAILURE() << "the camera did not open";
            return nullptr;
        }
        return Window()->GetOpenDevices().front();
    }

private:
    // The producer looks for cameras on the pair's host adapter only while it lives.
    class CAdapterOfPair {
    public:
        explicit CAdapterOfPair(const ZvTest::CNetnsPair& pair) {
            setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
        }
        ~CAdapterOfPair() { setenv("ZV_GIGE_ADAPTERS", "", 1); }
        CAdapterOfPair(const CAdapterOfPair&) = delete;
        CAdapterOfPair& operator=(const CAdapterOfPair&) = delete;
    };

    ZvTest::CNetnsPair m_Pair;
    GvcpTest::CSimProgram m_Camera;
    CAdapterOfPair m_Adapters;
    CGuiThreadInNamespace m_InHost;
    CListedWindow m_Listed;
};

// The host adapter's MTU is 1500: GevSCPSPacketSize 9000, typed into its editor, is written, and
// the producer's hint reaches the status bar and the warning log.
TEST(MainWindowGigE, APacketSizeAboveTheHostAdaptersMtuIsShownAfterTheWrite) {
    ZV_REQUIRE_NETNS();
    const CWindowBesideGigECamera beside;
    CMainWindow* window = beside.Window();
    const CDevicePointer device = beside.OpenCamera();
    ASSERT_NE(nullptr, device);
    CPropTreeView* view = window->GetPropTreeViews(device).front();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    view->expandAll();
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), NodeNameRole,
                                                       "GevSCPSPacketSize", 1, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    const QModelIndex row = found.first();
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(row).center());
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_NE(nullptr, view->indexWidget(row.sibling(row.row(), 1)));
    CMessageCapture log;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "9000");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const QString told = "The packet size 9000 is larger than the MTU 1500 of the host adapter";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->statusBar()->currentMessage().startsWith(told); }, 2000))
        << window->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(9000, device->GetRemoteFeatureControl()->DoGetInt("GevSCPSPacketSize"));
    EXPECT_TRUE(log.Contains(told)) << log.Lines().join("\n").toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().endsWith(
        "Set GevSCPSPacketSize to 1500 or less, or raise the adapter's MTU."))
        << window->statusBar()->currentMessage().toStdString();
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(ZV_SCREENSHOT_DIR "/mainwindow-packet-size-hint.png"));
    // A write that tells nothing ends the hint.
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_NE(nullptr, view->indexWidget(row.sibling(row.row(), 1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "1500");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->statusBar()->currentMessage().startsWith(told); }, 2000));
    EXPECT_EQ(1500, device->GetRemoteFeatureControl()->DoGetInt("GevSCPSPacketSize"));
}

// A camera that already holds a packet size above the host adapter's MTU (its own saved settings,
// an import) streams nothing whole: Start says so with what to do, in the interface's language,
// and the incomplete-frame counter's tool tip keeps it while the window lasts.
TEST(MainWindowGigE, APacketSizeAboveTheMtuHeldAtStartIsToldWithTheRemedy) {
    ZV_REQUIRE_NETNS();
    struct LANGUAGE {
        const char* name;
        int language;
    };
    for (const LANGUAGE& l : {LANGUAGE{"English", 0}, LANGUAGE{"Chinese", 1}}) {
        SCOPED_TRACE(l.name);
        const CWindowBesideGigECamera beside;
        CMainWindow* window = beside.Window();
        const CDevicePointer device = beside.OpenCamera();
        ASSERT_NE(nullptr, device);
        device->GetRemoteFeatureControl()->DoSetInt("GevSCPSPacketSize", 9000);
        window->statusBar()->showMessage("Ready");
        QAction* start = Action(window, "Start &Acquisition");  // found before the translator comes
        ASSERT_NE(nullptr, start);
        QTranslator appTranslator;
        QTranslator qtTranslator;
        MainSpace::InstallTranslator(&appTranslator, &qtTranslator, l.language);
        const QString told = QCoreApplication::translate(
            "QObject", "The packet size %1 is larger than the MTU %2 of the host adapter: such packets arrive only as "
                       "IP fragments, or never. Set GevSCPSPacketSize to %2 or less, or raise the adapter's MTU.")
                                 .arg("9000", "1500");
        EXPECT_EQ(l.language == 1, !told.startsWith("The packet size")) << "translated where Chinese";
        CMessageCapture log;
        start->trigger();
        EXPECT_EQ(told, window->statusBar()->currentMessage());
        auto* bar = qobject_cast<CStatusBar*>(window->statusBar());
        ASSERT_NE(nullptr, bar);
        EXPECT_EQ(told, bar->GetIncompleteHint());
        EXPECT_TRUE(log.Contains("The packet size 9000 is larger than the MTU 1500")) << log.Lines().join("\n").toStdString();
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        EXPECT_TRUE(window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/mainwindow-packet-size-at-start-" + l.name + ".png"));
    }
}

}  // namespace

int main(int argc, char** argv) { return RunWindowTests(argc, argv); }
