// The device tree and its information view over the fake producer acting as a GigE producer:
// conflicts, lost and open devices, the selection across rebuilds, and the information rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "ObjectTreeFixture.h"
#include "TLClassMain/GevDevice.h"
#include "TLClassMain/GevInterface.h"
#include "ViewerTestSupport.h"
#include "devicewindow/DeviceInfoWnd.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "mainwindow/MainSpace.h"

namespace {

// Shows the device tree and the information view what a fake GigE producer reports, and checks
// rows, signals and selection. Build describes interfaces and cameras to the producer, opens the
// transport layer and updates the lists from the top down. A later change with SetDevices reaches
// the tree in two more steps: UpdateDevices refreshes the interface's list, then a rebuild shows
// it. Some tests call the slots of m_Tree directly, others emit the signals of a splitter that has
// a tree and view of its own. The last test needs no producer and formats structures filled by
// hand.
class DeviceTreeTest : public CObjectTreeTest {
protected:
    void SetUp() override {
        // The signal spies store objects as QVariant, and value<CGcObjectPointer>() can only give
        // them back for a type known to Qt's meta-type system.
        MainSpace::RegisterGcObjectMetaTypes();
        // The error state is not tied to a window, so a failure in an earlier test would otherwise
        // still show in IsConstructSuccess.
        MainSpace::ResetConstructError();
        // Has to come before Build opens the transport layer.
        m_Fake.SetTLType("GEV");
    }
    void TearDown() override {
        // m_TL is null when a test ended before OpenTL; the empty list then skips the loop.
        // Devices are closed before the base class takes the producer side down.
        for (const std::shared_ptr<IInterface>& item : m_TL ? m_TL->GetInterfaces() : std::vector<std::shared_ptr<IInterface>>()) {
            for (const std::shared_ptr<IDevice>& device : item->GetDevices()) {
                device->DoCloseDevice();
            }
        }
        CObjectTreeTest::TearDown();
    }
    // Interfaces "name=ip:cameras", each camera "id@ip" or just "id".
    void Build(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& interfaces) {
        for (const auto& entry : interfaces) {
            m_Fake.AddInterface(entry.first.c_str(), "GEV", entry.second.first.c_str());
            m_Fake.SetDevices(entry.first.c_str(), entry.second.second.c_str());
        }
        // Top down, because devices can only be updated for interfaces that the update before has
        // listed.
        OpenTL();
        UpdateInterfaces();
        for (const std::shared_ptr<IInterface>& item : m_TL->GetInterfaces()) {
            UpdateDevices(item);
        }
    }
    // Searches the list of the last UpdateDevices, so a camera just given to SetDevices is not
    // found before that. Returns null for an unknown ID.
    std::shared_ptr<IDevice> DeviceOf(const std::string& interfaceID, const std::string& id) {
        for (const std::shared_ptr<IDevice>& device : Interface(interfaceID)->GetDevices()) {
            if (device->GetDeviceInfo().ID == id) {
                return device;
            }
        }
        return nullptr;
    }
    // Without a tree it searches m_Tree; the splitter tests pass the splitter's own tree.
    QTreeWidgetItem* Item(const CGcObjectPointer& object, CObjTreeWnd* tree = nullptr) {
        return (tree != nullptr ? tree : &m_Tree)->FindItem(object);
    }
    // Asks for the icon and the word together, so an icon that stands for another state is not
    // taken for a conflict.
    static bool IsWarned(QTreeWidgetItem* item) { return !item->icon(0).isNull() && item->toolTip(0).contains("conflicted"); }

    CObjTreeWnd m_Tree;
};

// Only a valid, non-zero address shared by two objects is a conflict, and only among the devices
// of one interface or the interfaces of one transport layer.
TEST_F(DeviceTreeTest, AddressConflicts) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10,camB@192.168.1.10,camC@192.168.1.11"}},
           {"if1", {"192.168.1.2", "camD@192.168.1.11,camE,camF"}},
           {"if2", {"", "camG"}},
           {"if3", {"", ""}}});
    m_Tree.SlotUpdateGcObjectList({m_TL});
    struct CASE {
        const char* name;
        CGcObjectPointer object;
        bool warned;
    };
    const std::vector<CASE> cases = {
        {"same address on one interface", DeviceOf("if0", "camA"), true},
        {"its twin", DeviceOf("if0", "camB"), true},
        {"same address on another interface", DeviceOf("if0", "camC"), false},
        {"the other one", DeviceOf("if1", "camD"), false},
        {"two cameras without address", DeviceOf("if1", "camE"), false},
        {"interfaces sharing an address", Interface("if0"), true},
        {"its twin interface", Interface("if1"), true},
        {"interfaces without address", Interface("if2"), false},
        {"the other interface without address", Interface("if3"), false},
    };
    for (const CASE& c : cases) {
        ASSERT_TRUE(c.object) << c.name;
        QTreeWidgetItem* item = Item(c.object);
        ASSERT_NE(nullptr, item) << c.name;
        EXPECT_EQ(c.warned, IsWarned(item)) << c.name << ": " << item->toolTip(0).toStdString();
    }
    // The first line of the tool tip is the name; section('\n', 1) gives what follows it, the
    // state.
    EXPECT_EQ("Double click to open the device", Item(DeviceOf("if1", "camE"))->toolTip(0).section('\n', 1));
}

TEST_F(DeviceTreeTest, LostBeatsConflictAndOpenDevicesAreBold) {
    // Both cameras have the same address, so camA is due a conflict warning as well as the lost
    // mark, and the test shows which one wins.
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10,camB@192.168.1.10"}}});
    const std::shared_ptr<IDevice> camA = DeviceOf("if0", "camA");
    camA->DoOpenDevice(3);
    // The 1 is the number of receivers: only camA has been opened.
    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The event is handled on another thread, so the state is polled for up to 10 seconds. The
    // tree is built after that, because it shows the state found at the rebuild.
    while (!camA->IsOffline() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(camA->IsOffline());
    m_Tree.SlotUpdateGcObjectList({m_TL});

    QTreeWidgetItem* lost = Item(camA);
    EXPECT_EQ("The device is offlineline", lost->toolTip(0).section('\n', 1));
    EXPECT_EQ(QColor(255, 0, 0, 255), lost->foreground(0).color());
    EXPECT_TRUE(lost->font(0).bold());
    QTreeWidgetItem* other = Item(DeviceOf("if0", "camB"));
    // The warning on camB stays although its twin is lost.
    EXPECT_TRUE(IsWarned(other));
    EXPECT_FALSE(other->font(0).bold());
    const int h = MainSpace::GetFontHeight();
    // Rows are one and a half font heights high, in whole pixels: a height of 15 gives 15 + 7 =
    // 22.
    EXPECT_EQ(h + h / 2, other->sizeHint(0).height());
}

// Nine GigE cameras whose names differ only in their last address digit and MAC, some open
// (bold): in a narrow dock each is cut in the middle, so the shown texts still differ, and the
// tool tip holds the whole name above the state.
TEST_F(DeviceTreeTest, LongNamesAreCutInTheMiddleAndWholeInTheirToolTips) {
    std::string devices;
    for (int n = 1; n <= 9; ++n)
        devices += std::string(devices.empty() ? "" : ",") + "ZvSim(192.168.171.10" + std::to_string(n) +
                   "[02-5A-56-00-00-0" + std::to_string(n) + "])@192.168.171.10" + std::to_string(n);
    Build({{"if0", {"192.168.171.1", devices}}});
    // The ID is the part before the @, without the address that follows it. Opening three of the
    // nine puts bold and normal rows in one tree.
    for (int n : {1, 4, 8})
        DeviceOf("if0", "ZvSim(192.168.171.10" + std::to_string(n) + "[02-5A-56-00-00-0" + std::to_string(n) + "])")
            ->DoOpenDevice(3);
    m_Tree.SlotUpdateGcObjectList({m_TL});
    m_Tree.resize(230, 400);
    m_Tree.expandAll();
    m_Tree.show();
    // Row rectangles are measured below, which needs the window shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Tree));
    std::set<QString> shown;
    for (const std::shared_ptr<IDevice>& device : Interface("if0")->GetDevices()) {
        QTreeWidgetItem* item = Item(device);
        ASSERT_NE(nullptr, item);
        const QString name = QString::fromStdString(device->GetDeviceInfo().DisplayName);
        EXPECT_EQ(name + "\nDouble click to open the device", item->toolTip(0));
        const int width = m_Tree.visualItemRect(item).width();
        // Repeats the cut for the row with the tree's own elide mode, the row's width and the
        // item's font, so open cameras are measured in bold.
        const QString cut = QFontMetrics(item->font(0)).elidedText(name, m_Tree.textElideMode(), width);
        EXPECT_NE(name, cut) << "the dock is narrower than the name";
        // The set drops equal texts, so nine entries at the end mean nine different cuts.
        shown.insert(cut);
    }
    EXPECT_EQ(9u, shown.size()) << "every cut name is its own";
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(m_Tree.grab().save(ZV_SCREENSHOT_DIR "/viewer-tree-long-names.png"));
}

// An open camera the latest update no longer finds stays under its interface.
TEST_F(DeviceTreeTest, VanishedOpenDeviceStays) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10,camB@192.168.1.11"}}});
    const std::shared_ptr<IDevice> camA = DeviceOf("if0", "camA");
    const std::shared_ptr<IDevice> camB = DeviceOf("if0", "camB");
    camA->DoOpenDevice(3);
    m_Fake.SetDevices("if0", "");
    // The update drops the closed camB from the interface but keeps camA because it is open; the
    // rebuild then follows that list.
    UpdateDevices(Interface("if0"));
    m_Tree.SlotUpdateGcObjectList({m_TL});
    EXPECT_NE(nullptr, Item(camA));
    EXPECT_EQ(nullptr, Item(camB));
}

TEST_F(DeviceTreeTest, SelectionIsRestoredOrFallsBackToTheFirstTL) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10,camB@192.168.1.11"}}});
    // Set up before the first rebuild, so that the signals of the fall-back are caught.
    QSignalSpy selected(&m_Tree, &CObjTreeWnd::SigObjSelected);
    m_Tree.SlotUpdateGcObjectList({m_TL});
    EXPECT_EQ(2, selected.count()) << "the fall-back to the first TL: the item change and the direct signal";
    EXPECT_EQ(m_TL.get(), m_Tree.GetCurrentGcObject().get());

    const std::shared_ptr<IDevice> camB = DeviceOf("if0", "camB");
    selected.clear();
    m_Tree.SlotSetCurGcObject(camB);
    // Choosing another object emits twice as well, from the item change and directly.
    EXPECT_EQ(2, selected.count());
    m_Tree.SlotSetCurGcObject(camB);
    EXPECT_EQ(2, selected.count()) << "the current object again emits nothing";

    selected.clear();
    m_Tree.SlotUpdateGcObjectList();
    // When the rebuild finds the old selection again, only one signal comes.
    EXPECT_EQ(1, selected.count());
    EXPECT_EQ(Item(camB), m_Tree.currentItem());

    // camB is selected but not open, so this update removes it and the rebuild has to fall back to
    // the transport layer.
    m_Fake.SetDevices("if0", "camA@192.168.1.10");
    UpdateDevices(Interface("if0"));
    selected.clear();
    m_Tree.SlotUpdateGcObjectList();
    EXPECT_EQ(Item(m_TL), m_Tree.currentItem());
    EXPECT_EQ(2, selected.count());

    QSignalSpy open(&m_Tree, &CObjTreeWnd::SigOpenDevice);
    // Emitted on an interface row: the tree passes the double-click on for an object that is not a
    // device too.
    emit m_Tree.itemDoubleClicked(Item(Interface("if0")), 0);
    EXPECT_EQ(1, open.count());
}

// What the user folded and selected outlives the rebuilds, with and without the update's start
// (which folds the transport layers while it runs).
TEST_F(DeviceTreeTest, RebuildsKeepFoldedItemsAndTheSelection) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10"}}, {"if1", {"192.168.2.2", "camB@192.168.2.10"}}});
    m_Tree.SlotUpdateGcObjectList({m_TL});
    const std::shared_ptr<IDevice> camB = DeviceOf("if1", "camB");
    // Lies under if1, so that folding if0 does not hide the selection.
    m_Tree.SlotSetCurGcObject(camB);
    Item(Interface("if0"))->setExpanded(false);
    // Covers a rebuild alone, two updates with a start in a row, and a rebuild alone after those.
    for (bool started : {false, true, true, false}) {
        SCOPED_TRACE(started ? "after the start of an update" : "rebuild alone");
        if (started) {
            m_Tree.SlotStartUpdateList();
        }
        m_Tree.SlotUpdateGcObjectList();
        EXPECT_FALSE(Item(Interface("if0"))->isExpanded());
        EXPECT_TRUE(Item(Interface("if1"))->isExpanded());
        EXPECT_TRUE(Item(m_TL)->isExpanded());
        EXPECT_EQ(Item(camB), m_Tree.currentItem());
    }
    Item(Interface("if0"))->setExpanded(true);
    // The reverse case: the transport layer is folded over an unfolded interface, and both states
    // have to be kept although the inner one cannot be seen.
    Item(m_TL)->setExpanded(false);
    m_Tree.SlotStartUpdateList();
    m_Tree.SlotUpdateGcObjectList();
    EXPECT_FALSE(Item(m_TL)->isExpanded());
    EXPECT_TRUE(Item(Interface("if0"))->isExpanded());
}

// A double-click as the window system delivers it, through the splitter as the main window has
// it: a rebuild between its clicks (also one that moves the row) or an update running while it
// comes opens the camera the first press hit.
TEST_F(DeviceTreeTest, ADoubleClickAcrossARebuildOrDuringAnUpdateOpensThePressedCamera) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10,camB@192.168.1.11"}}});
    CObjSplitterWnd splitter(Qt::Vertical);
    ASSERT_TRUE(MainSpace::IsConstructSuccess());
    CObjTreeWnd* tree = splitter.GetTree();
    splitter.resize(300, 400);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    const auto Rebuild = [&] { emit splitter.SigUpdateGcObjList({m_TL}); };
    const auto Start = [&] { emit splitter.SigStartUpdateList(); };
    const auto AddCameraAbove = [&] {
        // The new order is camA, camN, camB, so camN takes the row where camB was pressed and the
        // second click lands on it.
        m_Fake.SetDevices("if0", "camA@192.168.1.10,camN@192.168.1.12,camB@192.168.1.11");
        UpdateDevices(Interface("if0"));
        Rebuild();
    };
    const auto Nothing = [] {};
    struct CASE {
        const char* name;
        // Steps run ahead of the first click, between the two, and after the second. A row that
        // starts an update also rebuilds in one of the later steps, so no update runs on into the
        // next row.
        std::function<void()> before, between, after;
    };
    const std::vector<CASE> cases = {
        {"a rebuild between the clicks", Nothing, Rebuild, Nothing},
        {"a rebuild that puts a new camera on its row", Nothing, AddCameraAbove, Nothing},
        {"an update running", Start, Nothing, Rebuild},
        {"an update ending between the clicks", Start, Rebuild, Nothing},
    };
    QSignalSpy open(&splitter, &CObjSplitterWnd::SigOpenDevice);
    QSignalSpy selected(&splitter, &CObjSplitterWnd::SigGcObjSelected);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes back to two cameras, since the row with the new camera leaves camN in the list.
        m_Fake.SetDevices("if0", "camA@192.168.1.10,camB@192.168.1.11");
        UpdateDevices(Interface("if0"));
        Rebuild();
        // Moves the selection away from camB, so that finding it selected at the end is the work
        // of the clicks.
        emit splitter.SigGcObjSelected(m_TL);
        const std::shared_ptr<IDevice> camB = DeviceOf("if0", "camB");
        // Worked out once, before the steps, and used for both clicks, as a hand that does not
        // move. The tree gives viewport coordinates, while the clicks go in at the splitter's
        // window.
        const QPoint at = tree->viewport()->mapTo(&splitter, tree->visualItemRect(Item(camB, tree)).center());
        open.clear();
        selected.clear();
        c.before();
        // The gaps decide what counts as a double-click. With the last stamp at 5000 the clicks
        // come at 6000 and 6100, a pair; the stamp then goes to 8000, so the next row's first
        // click at 9000 is not joined to this one.
        const int time = QTest::lastMouseTimestamp + 1000;
        ClickThroughTheWindow(&splitter, at, time);
        c.between();
        ClickThroughTheWindow(&splitter, at, time + 100);
        QTest::lastMouseTimestamp = time + 2000;
        c.after();
        EXPECT_EQ(1, open.count());
        ASSERT_FALSE(selected.isEmpty());
        // Holds also where camN lies under the second click: the camera of the first press counts.
        EXPECT_EQ(camB.get(), selected.last().at(0).value<CGcObjectPointer>().get());
        EXPECT_EQ(Item(camB, tree), tree->currentItem());
    }
}

TEST_F(DeviceTreeTest, EmptyListKeepsTheTreeAndWarns) {
    Build({{"if0", {"192.168.1.2", "camA"}}});
    m_Tree.SlotUpdateGcObjectList({m_TL});
    const int items = m_Tree.topLevelItemCount();
    QString title;
    // Installed before the call, because the message box blocks inside the slot until it is
    // closed; accept() lets the slot return.
    OnNextModal([&](QWidget* box) {
        title = box->windowTitle();
        static_cast<QMessageBox*>(box)->accept();
    });
    // An explicit empty list is refused, whereas the call without an argument rebuilds the tree
    // from what it already has.
    m_Tree.SlotUpdateGcObjectList(std::vector<CTLPointer>());
    EXPECT_EQ("Warning", title);
    EXPECT_EQ(items, m_Tree.topLevelItemCount());
}

TEST_F(DeviceTreeTest, UpdateAnimationRunsUntilTheRebuild) {
    Build({{"if0", {"192.168.1.2", "camA"}}});
    m_Tree.SlotUpdateGcObjectList({m_TL});
    m_Tree.SlotStartUpdateList();
    EXPECT_TRUE(m_Tree.IsUpdateAnimationRunning());
    EXPECT_TRUE(m_Tree.topLevelItem(0)->isExpanded()) << "the rows stay as they were while the update runs";
    m_Tree.SlotUpdateGcObjectList();
    EXPECT_FALSE(m_Tree.IsUpdateAnimationRunning());
    EXPECT_TRUE(m_Tree.topLevelItem(0)->isExpanded());
    // No icon of the animation may stay on the row after the rebuild.
    EXPECT_TRUE(m_Tree.topLevelItem(0)->icon(0).isNull());
}

TEST_F(DeviceTreeTest, InformationRowsFollowTheObject) {
    Build({{"if0", {"192.168.1.2", "camA@192.168.1.10"}}});
    CObjSplitterWnd splitter(Qt::Vertical);
    ASSERT_TRUE(MainSpace::IsConstructSuccess());
    CObjInfoView* view = splitter.GetInfoView();
    const std::shared_ptr<IDevice> camA = DeviceOf("if0", "camA");

    // The list goes in before the selection, so the tree already has a row for camA when it is
    // selected.
    emit splitter.SigUpdateGcObjList({m_TL});
    emit splitter.SigGcObjSelected(camA);
    CInfoRows rows = view->GetRows();
    // Stops the test on a wrong count, because the rows are read by index below.
    ASSERT_EQ(8, rows.size());
    const QStringList labels = {"Vender", "Model", "Display Name", "Access Status", "IP Address", "Subnet Mask",
                                "MAC Address", "Default Gateway"};
    for (int row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(labels[row], rows[row].first);
    }
    EXPECT_EQ("192.168.1.10", rows[4].second);
    EXPECT_EQ("255.255.255.0", rows[5].second);
    // The last four bytes are the camera's address in hex: C0-A8-01-0A is 192.168.1.10.
    EXPECT_EQ("00-CC-C0-A8-01-0A", rows[6].second);

    camA->DoOpenDevice(3);
    // Without a list the signal refreshes the selected object, and the view's rows are read again
    // after it.
    emit splitter.SigUpdateGcObjList();
    rows = view->GetRows();
    // For an open device the fourth row changes from the access status to the open mode; mode 3
    // reads "Control".
    EXPECT_EQ((QStringPair{"Open Mode", "Control"}), rows[3]);
    EXPECT_EQ(Qt::NoItemFlags, view->item(3, 1)->flags() & Qt::ItemIsEditable);

    emit splitter.SigGcObjSelected(m_TL);
    EXPECT_EQ(6, view->GetRows().size());
    EXPECT_EQ("GEV Version", view->GetRows().back().first);
}

TEST(InfoRowsTest, GigERowsFormatOrSayNotAvailable) {
    GEV_TL_INFO tl;
    tl.GevVersionMajor = 1;
    tl.GevVersionMinor = 2;
    tl.GevVersionMajorValid = tl.GevVersionMinorValid = true;
    CInfoRows rows;
    AddGevTLInfoRows(rows, tl);
    // One missing half is enough: the major version is still valid, yet the row says "N/A" and not
    // a partial version.
    tl.GevVersionMinorValid = false;
    AddGevTLInfoRows(rows, tl);
    EXPECT_EQ((CInfoRows{{"GEV Version", "1.2"}, {"GEV Version", "N/A"}}), rows);

    GEV_IF_INFO item;
    item.IP = 0xFFFFFFFFC0A8010Aull;  // only the low four bytes count
    // The low six bytes are shown, 00 1A 2B 3C 4D 5E; the FFFF above them must not appear.
    item.MAC = 0xFFFF001A2B3C4D5Eull;
    item.SubnetMask = 0xFFFFFF00u;
    // The gateway is left out on purpose of the row that expects "N/A".
    item.IPValid = item.MACValid = item.SubnetMaskValid = true;
    // The functions append to the list, so the two version rows have to go first.
    rows.clear();
    AddGevIfInfoRows(rows, item);
    EXPECT_EQ((CInfoRows{{"IP Address", "192.168.1.10"},
                         {"Subnet Mask", "255.255.255.0"},
                         {"MAC Address", "00-1A-2B-3C-4D-5E"},
                         {"Default Gateway", "N/A"}}),
              rows);

    struct CASE {
        int32_t value;
        QString status, mode;
    };
    // The same number means different things in the two rows: 3 is "No Access" as a status but
    // "Control" as an open mode. 1 is known only as a status, 4 only as a mode, and 6 as neither.
    for (const CASE& c : {CASE{1, "Read/Write", "Unknown"}, CASE{2, "Read Only", "Read Only"},
                          CASE{3, "No Access", "Control"}, CASE{4, "Unknown", "Exclusive"}, CASE{6, "Unknown", "Unknown"}}) {
        EXPECT_EQ(c.status, AddAccessStatusRow(c.value).second) << c.value;
        EXPECT_EQ(c.mode, AddOpenModeRow(c.value).second) << c.value;
    }
}

}  // namespace
