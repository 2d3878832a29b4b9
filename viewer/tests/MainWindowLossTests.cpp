// The main window over the client library's fake producer acting as a GigE producer: a camera
// that is lost while open is logged, turns red in the tree and stays open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "FakeProducer.h"
#include "TLClassMain/IDevice.h"
#include "ViewerTestSupport.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "featurewindow/PropSplitterWnd.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/PropTreeView.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"

namespace {

QTreeWidgetItem* ItemNamed(CObjTreeWnd* tree, const QString& text) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0).contains(text)) {
            return *it;
        }
    }
    return nullptr;
}

// A window over two GigE cameras of the fake producer, camA and camB.
class MainWindowFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Fake.SetTLType("GEV");
        m_Fake.AddInterface("if0", "GEV", "192.168.1.2");
        m_Fake.SetDevices("if0", "camA@192.168.1.10,camB@192.168.1.11");
        ASSERT_TRUE(m_Folder.isValid());
        MainSpace::SetProgramFolder(m_Folder.path());
        WriteFile(m_Folder.path() + "/resource/translation/translation.xml", ReadFile(ZV_TRANSLATION_XML));
        m_Window = CMainWindow::GetInstance();
        ASSERT_NE(nullptr, m_Window);
        m_Window->show();
        QTRY_VERIFY_WITH_TIMEOUT(Item("camB"), 10000);
    }
    void TearDown() override {
        m_Window->close();
        QMetaObject::invokeMethod(m_Window, "__SlotReleaseInstance");
        MainSpace::SetProgramFolder(QString());
    }
    CObjTreeWnd* Tree() const { return m_Window->GetDeviceListWnd()->GetTree(); }
    QTreeWidgetItem* Item(const char* id) const { return ItemNamed(Tree(), id); }
    void Trigger(const char* text) {
        for (QAction* action : m_Window->findChildren<QAction*>()) {
            if (action->text() == text) {
                action->trigger();
            }
        }
    }
    void Open(const char* id) {
        Tree()->setCurrentItem(Item(id));
        Trigger("&Open Device");
    }
    CDevicePointer OpenDevice(const char* id) const {
        for (const CDevicePointer& device : m_Window->GetOpenDevices()) {
            if (device->GetDeviceInfo().ID == id) {
                return device;
            }
        }
        return nullptr;
    }
    // Every view the window has told to go offline so far.
    static std::vector<CPropTreeView*> MarkedViews(const QSignalSpy& spy) {
        std::vector<CPropTreeView*> views;
        for (const QList<QVariant>& call : spy) {
            const std::vector<CPropTreeView*> marked = call.at(0).value<std::vector<CPropTreeView*>>();
            views.insert(views.end(), marked.begin(), marked.end());
        }
        return views;
    }
    static bool IsOffline(CPropTreeView* view) { return view->GetPropTreeModel()->IsDeviceOffline(); }

    CFakeProducer m_Fake{ZV_FAKE_TL_PATH, false};
    QTemporaryDir m_Folder;
    CMainWindow* m_Window = nullptr;
};

// Starting acquisition closes the feature editor open in the dock, so that a value being typed
// is committed before the camera starts.
TEST_F(MainWindowFakeTest, StartingAcquisitionClosesTheFeatureEditor) {
    CPropSplitterWnd* features = m_Window->findChild<CPropSplitterWnd*>();
    ASSERT_NE(nullptr, features);
    QSignalSpy closed(features, &CPropSplitterWnd::SigCloseTreeViewEditor);
    emit m_Window->SigStartAcq();
    EXPECT_EQ(1, closed.count());
}

// The cameras that are open and then lost.
class MainWindowLossTest : public MainWindowFakeTest, public ::testing::WithParamInterface<std::vector<const char*>> {};

// Every open camera that the producer reports lost; the others stay as they were. Losses that
// arrive together may be handled in one pass or two.
TEST_P(MainWindowLossTest, LostCamerasAreLoggedTurnRedAndStayOpen) {
    const std::vector<const char*> lost = GetParam();
    {
        for (const char* id : lost) {
            Open(id);
        }
        const std::vector<CDevicePointer> open = m_Window->GetOpenDevices();
        ASSERT_EQ(lost.size(), open.size());
        CMessageCapture messages;
        QSignalSpy marked(m_Window, qOverload<const std::vector<CPropTreeView*>&>(&CMainWindow::SigDeviceOffline));
        ASSERT_EQ(lost.size(), m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
        for (const CDevicePointer& device : open) {
            const QString line = ": the device " + QString::fromStdString(device->GetDeviceInfo().DisplayName) +
                                 " has lost connection.";
            QTRY_VERIFY_WITH_TIMEOUT(messages.Contains(line), 10000);
        }
        for (const char* id : {"camA", "camB"}) {
            const bool isLost = std::find(lost.begin(), lost.end(), std::string(id)) != lost.end();
            QTRY_COMPARE_WITH_TIMEOUT(Item(id)->foreground(0).color() == QColor(255, 0, 0), isLost, 10000);
            EXPECT_EQ(isLost ? "The device is offlineline" : "Double click to open the device",
                      Item(id)->toolTip(0).section('\n', 1).toStdString())
                << id;
        }
        // Each lost camera's device view stops; its stream view goes on. The tree may show a
        // camera red from the first pass before the second pass has marked its view.
        std::vector<CPropTreeView*> deviceViews;
        for (const CDevicePointer& device : open) {
            const std::vector<CPropTreeView*> views = m_Window->GetPropTreeViews(device);
            ASSERT_EQ(2u, views.size());
            deviceViews.push_back(views.front());
            QTRY_VERIFY_WITH_TIMEOUT(IsOffline(views.front()), 10000);
            EXPECT_FALSE(IsOffline(views.back()));
        }
        std::vector<CPropTreeView*> views = MarkedViews(marked);
        std::sort(views.begin(), views.end());
        std::sort(deviceViews.begin(), deviceViews.end());
        EXPECT_EQ(deviceViews, views);
        EXPECT_EQ(open, m_Window->GetOpenDevices());
        for (const CDevicePointer& device : open) {
            EXPECT_TRUE(device->IsOpen());
        }
    }
}

// Closing one camera removes its views and its loss registration; the other camera's views keep
// theirs, so its loss still reaches its device view.
TEST_F(MainWindowFakeTest, TheOtherCamerasViewsStayConnectedAfterAClose) {
    Open("camA");
    Open("camB");
    const CDevicePointer camB = OpenDevice("camB");
    ASSERT_TRUE(camB);
    Tree()->setCurrentItem(Item("camA"));
    Trigger("&Close Device");
    ASSERT_EQ(std::vector<CDevicePointer>{camB}, m_Window->GetOpenDevices());
    QSignalSpy marked(m_Window, qOverload<const std::vector<CPropTreeView*>&>(&CMainWindow::SigDeviceOffline));
    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
    QTRY_COMPARE_WITH_TIMEOUT(marked.count(), 1, 10000);
    const std::vector<CPropTreeView*> views = m_Window->GetPropTreeViews(camB);
    ASSERT_EQ(2u, views.size());
    EXPECT_EQ(std::vector<CPropTreeView*>{views.front()}, MarkedViews(marked));
    EXPECT_TRUE(IsOffline(views.front()));
}

// A camera without streams refuses control access: the open is undone and leaves no view, no
// open device and no failed construction status behind, so the read-only open that follows
// gives it its device view alone.
TEST_F(MainWindowFakeTest, CameraWithoutStreams) {
    m_Fake.SetStreamCount(0);
    QString warning;
    OnNextModal([&warning](QWidget* modal) {
        warning = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
    });
    // Views report a failed construction through the process-wide status: this stands for one.
    MainSpace::SetConstructSuccess(false);
    MainSpace::SetConstructErrorText("Failed to create feature list window");
    Open("camA");
    EXPECT_EQ("There is no stream belong to one device", warning);
    EXPECT_TRUE(m_Window->GetOpenDevices().empty());
    EXPECT_TRUE(MainSpace::IsConstructSuccess());
    const CDevicePointer camA = std::dynamic_pointer_cast<IDevice>(CGcManager::GetInstance()->GetCurrentGcObject());
    ASSERT_TRUE(camA);
    EXPECT_FALSE(camA->IsOpen());
    EXPECT_TRUE(m_Window->GetPropTreeViews(camA).empty());

    Trigger("&Read Only");
    Open("camA");
    ASSERT_EQ(std::vector<CDevicePointer>{camA}, m_Window->GetOpenDevices());
    EXPECT_EQ(1u, m_Window->GetPropTreeViews(camA).size());
}

// An open the producer refuses because another program controls the camera names the remedy
// before the producer's own text, which stays whole.
TEST_F(MainWindowFakeTest, AnOpenAnotherProgramHoldsNamesTheRemedyFirst) {
    m_Fake.SetResult("IFOpenDevice", GC_ERR_ACCESS_DENIED, "When write CCP register,the requested device is denied.");
    QString warning;
    OnNextModal([&warning](QWidget* modal) {
        warning = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
    });
    Open("camA");
    EXPECT_EQ("Another program controls this camera. Close that program, or open the camera Read Only "
              "(Device > Device Default Open Mode).\n\nAccess denied:When write CCP register,the requested device is denied.",
              warning);
    EXPECT_TRUE(m_Window->GetOpenDevices().empty());
}

INSTANTIATE_TEST_SUITE_P(OneOrTwo, MainWindowLossTest,
                         ::testing::Values(std::vector<const char*>{"camA"}, std::vector<const char*>{"camA", "camB"}));

}  // namespace

int main(int argc, char** argv) { return RunWindowTests(argc, argv); }
