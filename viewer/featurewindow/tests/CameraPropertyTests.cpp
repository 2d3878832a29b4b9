// The property window over simulated USB3 Vision cameras opened through the client library: the
// device view ("Remote Device", "Local Device") and the stream view ("Stream") of the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

#include "FeatureTestMain.h"
#include "RealProducerFixture.h"
#include "TLClassEvent/EventCallback.h"
#include "TLClassFeature/IFeatureControl.h"
#include "TLClassMain/BufferInitInfo.h"
#include "TLClassMain/IDataStream.h"
#include "TreeTestSupport.h"
#include "featurewindow/InternalTreeModel.h"
#include "featurewindow/PropCtrlWnd.h"
#include "featurewindow/PropSplitterWnd.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/PropTreeView.h"
#include "featurewindow/PropTreeViewTab.h"
#include "featurewindow/StringSearchWidget.h"
#include "mainwindow/MainSpace.h"
#include "sim/SimCameraRegisters.h"

namespace {

// Does nothing with a frame: the polling test watches the stream's counters, not the images.
class CDiscardingCallback : public INewBufferCallback {
public:
    // The class has no state, so a fresh object serves as the copy.
    IEventCallback* Clone() const override { return new CDiscardingCallback; }
    void OnNewBuffer(const BUFFER_MODULE_INFO*) override {}
};

// One opened camera and its two views, as the main window builds them.
struct CAMERA_VIEWS {
    // Members are destroyed in reverse order: the views go first, then the stream, and the device
    // last.
    std::shared_ptr<IDevice> Device;
    std::shared_ptr<IDataStream> Stream;
    std::unique_ptr<CPropTreeView> DeviceView;
    std::unique_ptr<CPropTreeView> StreamView;
    // The order here becomes the tab order, device before stream. A camera opened read-only has no
    // stream view and yields one entry. The pointers are borrowed; this struct keeps the
    // ownership.
    std::vector<CPropTreeView*> Views() const {
        std::vector<CPropTreeView*> views{DeviceView.get()};
        if (StreamView) {
            views.push_back(StreamView.get());
        }
        return views;
    }
};

// Shows the views of simulated cameras in one property window. SetUp collects the devices and
// brings up the window; a test then calls Open for a camera, puts its views on display and works
// on them through mouse and keyboard events; TearDown takes it all apart again.
class CameraPropertyWindow : public CRealProducerTest {
protected:
    void SetUp() override {
        CRealProducerTest::SetUp();
        SetStartupLanguage(0);
        // Clears a construction error left by an earlier test, which the check in Open would
        // otherwise report as its own.
        MainSpace::ResetConstructError();
        m_Devices = AllDevices();
        ASSERT_EQ(m_Devices.size(), m_CameraCount);
        m_Window = std::make_unique<CPropSplitterWnd>();
        m_Window->resize(600, 1000);
        m_Window->show();
        m_Window->activateWindow();
        // Keyboard focus exists only in an active window, and one test checks which widget has it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
    }
    void TearDown() override {
        // The views go first because they were built on nodes of the device and the stream. A
        // running camera is stopped before its stream, and the stream is released before the
        // device closes.
        for (CAMERA_VIEWS& camera : m_Cameras) {
            camera.DeviceView.reset();
            camera.StreamView.reset();
            if (camera.Stream && camera.Stream->IsAcquiring()) {
                camera.Device->GetRemoteFeatureControl()->DoSendCommand("AcquisitionStop");
                camera.Stream->DoStopDataStreamAcquisition();
            }
            camera.Stream.reset();
            if (camera.Device->IsOpen()) {
                camera.Device->DoCloseDevice();
            }
        }
        m_Cameras.clear();
        m_Window.reset();
        m_Devices.clear();
        CRealProducerTest::TearDown();
    }
    // Opens the camera at the index and builds its views; an index past the end throws from at().
    // The returned reference points into m_Cameras and holds until TearDown clears it.
    CAMERA_VIEWS& Open(size_t index, int32_t access = DEVICE_ACCESS_CONTROL) {
        CAMERA_VIEWS camera;
        camera.Device = m_Devices.at(index);
        camera.Device->DoOpenDevice(access);
        GenApi::CNodeMapRef* remote = camera.Device->GetRemoteNodeMap();
        GenApi::CNodeMapRef* local = camera.Device->GetModuleNodeMap();
        EXPECT_TRUE(remote != nullptr && local != nullptr);
        // Taken from the device and not from the requested access, so the views follow the mode
        // the camera is really open in.
        const bool readOnly = camera.Device->GetAccessMode() == DEVICE_ACCESS_READONLY;
        camera.DeviceView = std::make_unique<CPropTreeView>(
            std::vector<RootNodeEntry>{{remote->_GetNode("Root"), "Remote Device"}, {local->_GetNode("Root"), "Local Device"}},
            readOnly);
        if (!readOnly) {
            camera.Stream = camera.Device->GetDataStreams().front();
            camera.Stream->DoOpenDataStream();
            camera.StreamView = std::make_unique<CPropTreeView>(
                std::vector<RootNodeEntry>{{camera.Stream->GetModuleNodeMap()->_GetNode("Root"), "Stream"}}, false);
        }
        EXPECT_TRUE(MainSpace::IsConstructSuccess()) << MainSpace::GetConstructErrorText().toStdString();
        m_Cameras.push_back(std::move(camera));
        return m_Cameras.back();
    }
    // Puts the camera's views into the window and waits for a laid-out tree, since clicks need
    // real row positions. A failed ASSERT leaves this helper but not the test that called it.
    void Show(const CAMERA_VIEWS& camera) {
        m_Window->SlotUpdatePropTreeView(camera.Views());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const CPropTreeView* view = m_Window->GetTabWidget()->GetCurrentView();
            return view != nullptr && view->isVisible() && view->viewport()->height() > 300;
        }));
    }
    // The payload size is read first because the stream needs it to start. The host side runs
    // before the camera is told to send, so the first frames find a receiver.
    void StartAcquisition(CAMERA_VIEWS& camera) {
        IFeatureControl* control = camera.Device->GetRemoteFeatureControl();
        TLClass::CBufferInitInfo info;
        info.SetPayloadSize(control->DoGetInt("PayloadSize"));
        camera.Stream->RegisterNewBufferCallback(CDiscardingCallback());
        camera.Stream->DoStartDataStreamAcqusition(info);
        control->DoSendCommand("AcquisitionStart");
    }
    // Searches the shown text of column 0 at every depth and takes the first match; column 1 of
    // the same row is the value cell. Without a match the index is invalid. Look the row up again
    // after the tree may have been rebuilt.
    static QModelIndex RowOf(CPropTreeView* view, const QString& name, int column = 0) {
        const auto found = view->GetPropTreeModel()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? QModelIndex() : found.first()->index().sibling(found.first()->row(), column);
    }
    static void ClickRow(CPropTreeView* view, const QModelIndex& index) {
        // A row outside the viewport would put the click outside the widget, so it is scrolled
        // into view first.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    }
    // Clicks the row, types the text into its editor and selects another row, or presses Return
    // without one; `opened` runs once the editor is open.
    static void TypeIntoRow(CPropTreeView* view, const QString& row, const QString& text, const QString& next,
                            const std::function<void()>& opened = {}) {
        ClickRow(view, RowOf(view, row));
        // The click on the name opens an editor in the value column, where the view keeps it as an
        // index widget.
        QWidget* editor = view->indexWidget(RowOf(view, row, 1));
        ASSERT_NE(editor, nullptr) << row.toStdString();
        auto* line = editor->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        if (opened) {
            opened();
        }
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
        if (next.isEmpty())
            QTest::keyClick(line, Qt::Key_Return);
        else
            ClickRow(view, RowOf(view, next));
    }
    // Reads the simulated camera's memory without going through the client library, so a test sees
    // what really arrived. The offset counts from the feature base.
    static std::vector<uint8_t> CameraBytes(size_t camera, uint32_t offset, size_t size) {
        std::vector<uint8_t> bytes(size);
        auto sim = ZvSim::U3VCamera(camera);
        sim->Camera().ReadRegisters(sim->Camera().FeatureBase() + offset, bytes.data(), size);
        return bytes;
    }
    // Reads camera 0. The four bytes are copied without a swap, so the host must share the
    // register's byte order: 40 01 00 00 gives 0x140 = 320 on a little-endian machine.
    static uint32_t CameraRegister(uint32_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, CameraBytes(0, offset, 4).data(), 4);
        return value;
    }
    // The result of save is not checked, so a picture that can't be written fails no test.
    static void Save(QWidget* widget, const QString& name) {
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        widget->grab().save(QString(ZV_SCREENSHOT_DIR) + "/" + name + ".png");
    }
    // One matching pixel is enough. An image without pixels gives false.
    static bool HasColour(const QImage& image, const std::function<bool(const QColor&)>& wanted) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (wanted(image.pixelColor(x, y))) {
                    return true;
                }
            }
        }
        return false;
    }

    std::vector<std::shared_ptr<IDevice>> m_Devices;
    std::deque<CAMERA_VIEWS> m_Cameras;  // references stay valid while cameras are added
    std::unique_ptr<CPropSplitterWnd> m_Window;
};

class OneCamera : public CameraPropertyWindow {
protected:
    // Set in the constructor because SetUp, which runs after it, compares the number of devices
    // found with this count.
    OneCamera() { m_CameraCount = 1; }
};

// Keeps the count of the base fixture; its test opens the cameras 0 and 1.
class TwoCameras : public CameraPropertyWindow {};

TEST_F(OneCamera, DeviceAndStreamTabsWithTheirBranches) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeViewTab* tabs = m_Window->GetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Device");
    EXPECT_EQ(tabs->tabText(1), "Stream");
    // The root entries become top-level items in the order of the list passed in Open.
    QStandardItemModel* model = camera.DeviceView->GetPropTreeModel();
    EXPECT_EQ(model->item(0)->text(), "Remote Device");
    EXPECT_EQ(model->item(1)->text(), "Local Device");
    EXPECT_EQ(camera.StreamView->GetPropTreeModel()->item(0)->text(), "Stream");
    // This program's string table leaves the switch off: no chunk frame counters.
    EXPECT_FALSE(RowOf(camera.DeviceView.get(), "ChunkFrameID").isValid());
    // The counter-check: Width lies below a category too, so the missing row above is not a
    // failure of the search.
    EXPECT_TRUE(RowOf(camera.DeviceView.get(), "Width").isValid());
}

// Takes an integer, a float, a string and an enumeration through their editors and compares both
// the camera's memory and the text of the cell.
TEST_F(OneCamera, EditsLandInTheCamerasRegisters) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeView* view = camera.DeviceView.get();
    // Rows inside a folded category have no place on screen and could not be clicked.
    view->SlotUnfoldTree();

    // Selecting the Height row is what commits the edit; no Return is sent here.
    TypeIntoRow(view, "Width", "320", "Height");
    EXPECT_EQ(CameraRegister(ZvSim::Reg::WIDTH), 320u);
    EXPECT_EQ(RowOf(view, "Width", 1).data().toString(), "320");

    TypeIntoRow(view, "Gain", "6.5", "Height");
    float gain = 0;
    std::memcpy(&gain, CameraBytes(0, ZvSim::Reg::GAIN, 4).data(), 4);
    EXPECT_FLOAT_EQ(gain, 6.5f);
    // Compares the start of the text and leaves open what follows the four decimals.
    EXPECT_TRUE(RowOf(view, "Gain", 1).data().toString().startsWith("6.5000")) << RowOf(view, "Gain", 1).data().toString().toStdString();

    // The tree shows display names, which can differ from the feature names used with _GetNode, so
    // the row is looked up by the name the node reports.
    const QString userIdName = QString::fromStdString(
        camera.Device->GetRemoteNodeMap()->_GetNode("DeviceUserID")->GetDisplayName().str());
    TypeIntoRow(view, userIdName, "bench", "Height");
    const std::vector<uint8_t> name = CameraBytes(0, ZvSim::Reg::DEVICE_USER_ID, 6);
    // Six bytes are five letters and the closing zero. The explicit length keeps that zero in the
    // expected string.
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("bench\0", 6));
    EXPECT_EQ(RowOf(view, userIdName, 1).data().toString(), "bench");
    // 72 characters for a 64-byte register: Return writes nothing and says why.
    const std::vector<uint8_t> named = CameraBytes(0, ZvSim::Reg::DEVICE_USER_ID, 64);
    TypeIntoRow(view, userIdName, QString(72, 'n'), QString());
    // The delegate commits a Return from the event loop.
    const QString refusal = "<font color = red>The bytes of the current string has exceeded the maximum</font>";
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->GetToolTip().text() == refusal; })) << view->GetToolTip().text().toStdString();
    ClickRow(view, RowOf(view, "Height"));
    // Leaving the row after the refusal must not write either, so the whole register is compared
    // with its earlier content.
    EXPECT_EQ(CameraBytes(0, ZvSim::Reg::DEVICE_USER_ID, 64), named);
    EXPECT_EQ(RowOf(view, userIdName, 1).data().toString(), "bench");

    const QString formatName =
        QString::fromStdString(camera.Device->GetRemoteNodeMap()->_GetNode("PixelFormat")->GetDisplayName().str());
    ClickRow(view, RowOf(view, formatName));
    auto* combo = view->indexWidget(RowOf(view, formatName, 1))->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    const uint32_t before = CameraRegister(ZvSim::Reg::PIXEL_FORMAT);
    combo->setFocus();
    // Steps down, or up from the last entry, so that the choice changes whenever the list has at
    // least two entries.
    QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    const QString picked = combo->currentText();
    ClickRow(view, RowOf(view, "Height"));
    EXPECT_NE(CameraRegister(ZvSim::Reg::PIXEL_FORMAT), before);
    EXPECT_EQ(RowOf(view, formatName, 1).data().toString(), picked);
    Save(m_Window.get(), "propertywindow_camera");
}

// With the camera stopped, a double-click on Width's slider half opens the editor and writes nothing.
TEST_F(OneCamera, OpeningWidthsEditorByDoubleClickLeavesTheRegister) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeView* view = camera.DeviceView.get();
    view->SlotUnfoldTree();
    // A scroll bar that appears late would narrow the viewport and shift the cell positions
    // computed below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }));
    view->scrollTo(RowOf(view, "Width"));
    const uint32_t before = CameraRegister(ZvSim::Reg::WIDTH);
    // For a cell 200 pixels wide these are the points 120, 140, 160 and 180 from its left edge.
    for (int tenth : {6, 7, 8, 9}) {
        // Closes the editor of the previous round, so each double-click starts on a plain cell.
        ClickRow(view, RowOf(view, "Height"));
        const QRect cell = view->visualRect(RowOf(view, "Width", 1)) & view->viewport()->rect();
        const QPoint at(cell.left() + cell.width() * tenth / 10, cell.center().y());
        // Sent to the native window and not to the viewport, so Qt delivers each press to the
        // widget under the pointer at that moment, which may be the editor the first press opened.
        QTest::mouseDClick(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           view->viewport()->mapTo(view->window(), at));
        ASSERT_NE(view->indexWidget(RowOf(view, "Width", 1)), nullptr) << tenth;
        EXPECT_EQ(CameraRegister(ZvSim::Reg::WIDTH), before) << tenth;
        EXPECT_EQ(RowOf(view, "Width", 1).data().toString(), QString::number(before)) << tenth;
    }
    ClickRow(view, RowOf(view, "Height"));
    EXPECT_EQ(CameraRegister(ZvSim::Reg::WIDTH), before);
}

TEST_F(OneCamera, ARefusedWriteShowsGenApisDescriptionInRed) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeView* view = camera.DeviceView.get();
    view->SlotUnfoldTree();
    const uint32_t before = CameraRegister(ZvSim::Reg::WIDTH);
    auto sim = ZvSim::U3VCamera(0);
    // Nothing clears this fault, yet the second write of 400 below must succeed: the test relies
    // on the first attempt using it up.
    sim->FailAccess(sim->Camera().FeatureBase() + ZvSim::Reg::WIDTH, ZvSim::U3V_STATUS_WRITE_PROTECT);
    TypeIntoRow(view, "Width", "400", "Height");
    EXPECT_EQ(CameraRegister(ZvSim::Reg::WIDTH), before);
    const CToolTip& tip = view->GetToolTip();
    ASSERT_TRUE(tip.isVisible());
    EXPECT_TRUE(tip.text().startsWith("<font color = red>"));
    // Asks for at least six characters beyond the markup, so an empty message can't pass.
    EXPECT_GT(tip.text().size(), QString("<font color = red></font>").size() + 5) << tip.text().toStdString();
    EXPECT_FALSE(tip.text().contains("Write failed"));
    EXPECT_EQ(tip.text().toStdString(), "<font color = red>Wrong status code of U3V acknowledgment packet from device: 0x8004</font>");
    // grab() is not const, while the view hands out its tool tip as a const reference.
    const QImage grab = const_cast<CToolTip&>(tip).grab().toImage();
    Save(const_cast<CToolTip*>(&tip), "propertywindow_camera_refused");
    // The limits leave room for smoothed glyph edges but reject black text and a light background,
    // whose three channels are about equal.
    EXPECT_TRUE(HasColour(grab, [](const QColor& c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; }));
    // The cell keeps the camera's value; the next good write hides the tool tip.
    EXPECT_EQ(RowOf(view, "Width", 1).data().toString(), QString::number(before));
    TypeIntoRow(view, "Width", "400", "Height");
    EXPECT_EQ(CameraRegister(ZvSim::Reg::WIDTH), 400u);
    EXPECT_FALSE(tip.isVisible());
}

// A camera unplugged while open: the tip gives the producer's message as the user reads it,
// without the code and source position the producer wraps it in.
TEST_F(OneCamera, AWriteToAnUnpluggedCameraShowsTheProducersMessage) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeView* view = camera.DeviceView.get();
    view->SlotUnfoldTree();
    auto sim = ZvSim::U3VCamera(0);
    // Unplugged once the editor is open: an editor reads the camera as it opens.
    TypeIntoRow(view, "Width", "400", "Height", [&] { sim->Unplug(); });
    const CToolTip& tip = view->GetToolTip();
    EXPECT_TRUE(tip.isVisible());
    // The whole text is compared, so an added code or source position would fail here.
    EXPECT_EQ(tip.text().toStdString(), "<font color = red>Failed to send command:0x48f</font>");  // the device is not connected
    Save(const_cast<CToolTip*>(&tip), "propertywindow_camera_unplugged");
    // The camera is back before TearDown closes the device.
    sim->Replug();
}

// Picks a name that the current level hides and follows the result: level raised, row current and
// centred, editor open, focus still in the tree.
TEST_F(OneCamera, ASearchForAGuruFeatureFromBeginnerRaisesTheLevel) {
    CAMERA_VIEWS& camera = Open(0);
    m_Window->setSizes({50, 230, 700});  // a short tree pane, so that centring needs a scroll
    // Show is not used here: it waits for a viewport higher than 300 pixels, and the tree pane has
    // just been set to about 230.
    m_Window->SlotUpdatePropTreeView(camera.Views());
    CPropTreeView* view = camera.DeviceView.get();
    CPropCtrlWnd* ctrl = m_Window->GetCtrlWnd();
    ctrl->SlotSetVisibility(GenApi::Beginner);
    GenApi::INode* lutIndex = camera.Device->GetRemoteNodeMap()->_GetNode("LUTIndex");
    ASSERT_EQ(lutIndex->GetVisibility(), GenApi::Guru);
    const QString key = QString::fromStdString(lutIndex->GetDisplayName().str());
    // The row must be missing at first, or the test would not prove that the search raises the
    // level.
    EXPECT_FALSE(RowOf(view, key).isValid());
    // Emitted by hand in place of a pick from the popup; CStringSearchWidget passes it on as
    // SigStringSelected.
    emit ctrl->GetSearchWidget()->GetCompleter()->activated(key);
    EXPECT_EQ(ctrl->GetVisibilityBox()->currentText(), "guru");
    const QModelIndex row = RowOf(view, key);
    ASSERT_TRUE(row.isValid());
    // The current index may be in either column, so its row is compared through column 0.
    EXPECT_EQ(view->currentIndex().sibling(view->currentIndex().row(), 0), row);
    // Centred once the expansion of its category has been laid out.
    const auto centreDistance = [&] { return std::abs(view->visualRect(row).center().y() - view->viewport()->height() / 2); };
    // Centred means within one row height of the middle. The scroll may come later, so the
    // distance is measured again for up to three seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return centreDistance() <= view->visualRect(row).height(); }, 3000))
        << centreDistance();
    // A scrolled tree shows that the row did not simply happen to lie in the middle.
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    // The row's editor is open and the tree keeps the keyboard focus, so the arrow keys go on
    // choosing rows.
    QWidget* editor = view->indexWidget(row.sibling(row.row(), 1));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view);
    Save(m_Window.get(), "propertywindow_camera_search");
}

// At each level a category shows only with something to show: beginner has no LUTControl row.
TEST_F(OneCamera, NoLevelShowsAnEmptyCategory) {
    CAMERA_VIEWS& camera = Open(0);
    Show(camera);
    CPropTreeView* view = camera.DeviceView.get();
    const QString lut = QString::fromStdString(camera.Device->GetRemoteNodeMap()->_GetNode("LUTControl")->GetDisplayName().str());
    for (GenApi::EVisibility level : {GenApi::Beginner, GenApi::Expert, GenApi::Guru}) {
        m_Window->GetCtrlWnd()->SlotSetVisibility(level);
        // The wildcard with a recursive match returns the name items of all depths, so nested
        // categories are checked as well.
        for (QStandardItem* item : view->GetPropTreeModel()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive, 0)) {
            if (item->data(IsCategoryRole).toBool()) {
                EXPECT_GT(item->rowCount(), 0) << level << " " << item->text().toStdString();
            }
        }
        // Expert is left out: the test claims that LUTControl is absent for beginner and present
        // for guru, and says nothing about the level between.
        if (level != GenApi::Expert) {
            EXPECT_EQ(RowOf(view, lut).isValid(), level == GenApi::Guru) << level;
        }
    }
}

TEST_F(OneCamera, AReadOnlyViewEditsSelectorsOnlyAndGreysItsValues) {
    CAMERA_VIEWS& camera = Open(0, DEVICE_ACCESS_READONLY);
    // Without control access Open creates no stream, which is why one tab is expected below.
    ASSERT_FALSE(camera.StreamView);
    Show(camera);
    EXPECT_EQ(m_Window->GetTabWidget()->count(), 1);
    CPropTreeView* view = camera.DeviceView.get();
    m_Window->GetCtrlWnd()->SlotSetVisibility(GenApi::Guru);
    view->SlotUnfoldTree();
    int selectors = 0;
    for (QStandardItem* item : view->GetPropTreeModel()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive, 0)) {
        const QModelIndex value = item->index().sibling(item->row(), 1);
        GenApi::INode* node = NodeFromVariant(value.data(NodePointerRole));
        // Commands are passed over because their button exists without a selection; it is checked
        // after the loop.
        if (node == nullptr || item->data(IsCategoryRole).toBool() ||
            node->GetPrincipalInterfaceType() == GenApi::intfICommand) {
            continue;
        }
        // The test takes a flag of 35 as the mark of a selector.
        const bool selector = CInternalTreeModel::GetNodeFlag(node, true) == 35;
        selectors += selector;
        view->setCurrentIndex(item->index());
        // Holds for a selector with or without an editor. For another row it holds only when no
        // editor has opened.
        EXPECT_EQ(view->indexWidget(value) != nullptr, selector && view->indexWidget(value) != nullptr)
            << item->text().toStdString();
        if (!selector) {
            EXPECT_EQ(view->indexWidget(value), nullptr) << item->text().toStdString();
        }
    }
    // Without a single selector the loop would have proved little, so at least one must have been
    // met.
    EXPECT_GT(selectors, 0);
    const QString startName =
        QString::fromStdString(camera.Device->GetRemoteNodeMap()->_GetNode("AcquisitionStart")->GetDisplayName().str());
    QWidget* start = view->indexWidget(RowOf(view, startName, 1));
    ASSERT_NE(start, nullptr);
    // The start button is there although its row is not selected, but it must be disabled in a
    // read-only view.
    EXPECT_FALSE(start->isEnabled());
    view->scrollTo(RowOf(view, "Width"));
    const QImage width = view->viewport()->grab(view->visualRect(RowOf(view, "Width", 1))).toImage();
    // An exact match: at least one pixel must have the full dark grey, not a shade blended with
    // the background.
    EXPECT_TRUE(HasColour(width, [](const QColor& c) { return c == QColor(Qt::darkGray); }));
    Save(m_Window.get(), "propertywindow_camera_readonly");
}

TEST_F(TwoCameras, StreamCountersMoveWhilePollingRunsAndStopWhenItEnds) {
    CAMERA_VIEWS& first = Open(0);
    CAMERA_VIEWS& second = Open(1);
    Show(first);
    m_Window->GetTabWidget()->setCurrentIndex(1);
    CPropTreeView* stream = first.StreamView.get();
    stream->SlotUnfoldTree();
    // Showing the stream tab is enough to start polling; the switch has not been touched yet.
    ASSERT_TRUE(stream->GetPropTreeModel()->IsPolling());
    const QModelIndex delivered = RowOf(stream, "StreamDeliveredFrameCount", 1);
    ASSERT_TRUE(delivered.isValid());
    // Group separators are removed before the conversion: "1,234" becomes 1234. A text that is no
    // number counts as 0.
    const auto count = [&] { return delivered.data().toString().remove(',').toLongLong(); };
    const qlonglong start = count();
    StartAcquisition(first);
    // Asks for at least two more frames than at the start, within ten seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count() > start + 1; }, 10000)) << count();
    Save(m_Window.get(), "propertywindow_camera_polling");

    struct Case {
        const char* what;
        std::function<void()> stop;
    };
    // The order matters: device loss comes last because polling can't be started again after it,
    // and the other cases need a fresh start.
    const Case cases[] = {
        {"switch off", [&] { stream->SlotProcessStartPollingCheckFunction(false); }},
        {"the second camera shown", [&] { Show(second); }},
        {"device loss", [&] { stream->SlotProcessDeviceOffline({first.DeviceView.get(), stream}); }},
    };
    for (const Case& c : cases) {
        // Undoes what the previous case left behind, a switch turned off or the other camera on
        // display, so that polling runs before each stop.
        stream->SlotProcessStartPollingCheckFunction(true);
        Show(first);
        ASSERT_TRUE(stream->GetPropTreeModel()->IsPolling()) << c.what;
        c.stop();
        EXPECT_FALSE(stream->GetPropTreeModel()->IsPolling()) << c.what;
    }
    // After the loss nothing starts it again.
    stream->SlotProcessStartPollingCheckFunction(true);
    stream->ResumePolling();
    // Going to the other camera and back repeats the change of view that restarted polling in the
    // loop above.
    Show(second);
    Show(first);
    EXPECT_FALSE(stream->GetPropTreeModel()->IsPolling());
}

}  // namespace

int main(int argc, char** argv) {
    return RunFeatureTests(argc, argv);
}
