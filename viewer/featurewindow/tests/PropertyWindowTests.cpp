// The property window, its views and the delegate in real windows over a memory-port description.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QTranslator>
#include <functional>
#include <memory>

#include "TLClassMain/ZvException.h"
#include "TreeTestSupport.h"
#include "ViewerTestSupport.h"
#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/PropCtrlWnd.h"
#include "featurewindow/PropInfoWnd.h"
#include "featurewindow/PropSplitterWnd.h"
#include "featurewindow/PropTreeDelegate.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/PropTreeView.h"
#include "featurewindow/PropTreeViewTab.h"
#include "featurewindow/StringSearchWidget.h"
#include "mainwindow/MainSpace.h"
#include "translation/TransFileReader.h"
#include "translation/TranslateMap.h"

namespace {

class PropertyWindow : public testing::Test {
protected:
    void SetUp() override {
        SetStartupLanguage(0);
        MainSpace::ResetConstructError();
        m_Window = std::make_unique<CPropSplitterWnd>();
        ASSERT_TRUE(MainSpace::IsConstructSuccess());
        m_Window->resize(520, 760);
        m_Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
    }
    // As the shell does: the views go first and leave their tabs by themselves.
    void TearDown() override {
        m_Views.clear();
        m_Window.reset();
    }
    CPropTreeView* MakeView(CTreeNodeMap& map, bool readOnly = false, const char* title = "Remote Device") {
        m_Views.push_back(std::make_unique<CPropTreeView>(map.Roots(title), readOnly));
        EXPECT_TRUE(MainSpace::IsConstructSuccess());
        return m_Views.back().get();
    }
    // Hands the views to the window and waits until the current one is laid out on the screen.
    void Show(const std::vector<CPropTreeView*>& views) {
        m_Window->SlotUpdatePropTreeView(views);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const CPropTreeView* view = Tabs()->GetCurrentView();
            return view != nullptr && view->isVisible() && view->viewport()->height() > 300;
        }));
    }
    CPropTreeViewTab* Tabs() const { return m_Window->GetTabWidget(); }
    CPropCtrlWnd* Ctrl() const { return m_Window->GetCtrlWnd(); }
    static QModelIndex RowOf(CPropTreeView* view, const char* name, int column = 0) {
        const auto found = view->GetPropTreeModel()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? QModelIndex() : found.first()->index().sibling(found.first()->row(), column);
    }
    static void ClickRow(CPropTreeView* view, const QModelIndex& index) {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    }
    // Clicks the row, types the text over its editor's and selects another row, which commits it.
    static void TypeIntoRow(CPropTreeView* view, const char* row, const QString& text, const char* next) {
        ClickRow(view, RowOf(view, row));
        QWidget* editor = view->indexWidget(RowOf(view, row, 1));
        auto* line = editor == nullptr ? nullptr : editor->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr) << row;
        line->selectAll();
        QTest::keyClicks(line, text);
        ClickRow(view, RowOf(view, next));
    }
    // As the window system delivers it: the second press goes to whatever lies under the pointer then.
    static void DoubleClickThroughTheWindow(QWidget* widget, const QPoint& at) {
        QTest::mouseDClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           widget->mapTo(widget->window(), at));
    }
    // As the window system delivers it: to the window, which hands it to the widget under the
    // pointer and, while that one leaves it, to its parents.
    static void WheelThroughTheWindow(QWidget* widget, const QPoint& at, int delta) {
        QWindow* window = widget->window()->windowHandle();
        const QPoint local = widget->mapTo(widget->window(), at);
        QWheelEvent wheel(local, window->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(window, &wheel);  // sendEvent would take the spontaneity away
    }
    // The screen under the window's top and the popup, once both are painted.
    void SaveScreen(QWidget* popup, const QString& name) const {
        QTest::qWait(100);
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        const QString path = QString(ZV_SCREENSHOT_DIR) + "/" + name + ".png";
        const QRect top(m_Window->mapToGlobal(QPoint(0, 0)), QSize(m_Window->width(), 60));
        const QRect shown = top.united(popup->geometry());
        QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).save(path);
    }
    static void Save(QWidget* widget, const QString& name) {
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        widget->grab().save(QString(ZV_SCREENSHOT_DIR) + "/" + name + ".png");
    }

    CTreeNodeMap m_MapA;
    CTreeNodeMap m_MapB;
    std::vector<std::unique_ptr<CPropTreeView>> m_Views;
    std::unique_ptr<CPropSplitterWnd> m_Window;
};

TEST_F(PropertyWindow, PanesInTheirPlaces) {
    EXPECT_EQ(m_Window->orientation(), Qt::Vertical);
    ASSERT_EQ(m_Window->count(), 3);
    EXPECT_EQ(m_Window->widget(0), Ctrl());
    EXPECT_EQ(m_Window->widget(1), Tabs());
    EXPECT_EQ(m_Window->widget(2), m_Window->GetInfoWnd());
    EXPECT_LE(Ctrl()->height(), 50);
    EXPECT_EQ(Ctrl()->maximumHeight(), 50);
    EXPECT_EQ(Tabs()->tabPosition(), QTabWidget::South);
    QComboBox* levels = Ctrl()->GetVisibilityBox();
    ASSERT_EQ(levels->count(), 3);
    EXPECT_EQ(levels->itemText(0), "beginner");
    EXPECT_EQ(levels->itemText(1), "expert");
    EXPECT_EQ(levels->itemText(2), "guru");
    EXPECT_EQ(levels->currentIndex(), 1);
    EXPECT_EQ(Ctrl()->GetUnfoldButton()->toolTip(), "Expand all nodes");
    EXPECT_EQ(Ctrl()->GetFoldButton()->toolTip(), "Collapse all nodes");
    EXPECT_FALSE(Ctrl()->GetUnfoldButton()->icon().isNull());
    EXPECT_TRUE(m_Window->GetInfoWnd()->isReadOnly());
}

// A narrow pane squeezes the search field: the level names and the offered names stay whole.
TEST_F(PropertyWindow, ANarrowPaneKeepsLevelsAndOfferedNamesWhole) {
    m_Window->resize(300, 760);
    QComboBox* levels = Ctrl()->GetVisibilityBox();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Window->width() == std::max(300, m_Window->minimumSizeHint().width()); }));
    EXPECT_GE(levels->width(), levels->sizeHint().width());
    for (int i = 0; i < levels->count(); ++i) {
        EXPECT_GE(levels->width(), levels->fontMetrics().horizontalAdvance(levels->itemText(i)) + levels->iconSize().width())
            << levels->itemText(i).toStdString();
    }
    levels->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return levels->view()->isVisible(); }));
    // The list draws a check column before each name, which the box itself does not.
    EXPECT_GE(levels->view()->width(), levels->sizeHint().width() + levels->style()->pixelMetric(QStyle::PM_IndicatorWidth));
    SaveScreen(levels->view()->window(), "propertywindow_visibility_list");
    levels->hidePopup();

    CStringSearchWidget* search = Ctrl()->GetSearchWidget();
    const QStringList names = {"EventExposureEndTimestamp", "EventExposureEndFrameID", "EventExposureEnd"};
    search->SlotSetOriginalStringList(names);
    search->GetEdit()->setFocus();
    search->GetEdit()->clear();
    QTest::keyClicks(search->GetEdit(), "Exposure");
    QAbstractItemView* popup = search->GetCompleter()->popup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
    EXPECT_LT(search->GetEdit()->width(), popup->width());
    for (const QString& name : names) {
        EXPECT_GE(popup->viewport()->width(), popup->fontMetrics().horizontalAdvance(name)) << name.toStdString();
    }
    SaveScreen(popup->window(), "propertywindow_search_offers");
    popup->hide();
}

TEST_F(PropertyWindow, ShowingViewsKeepsTheTabPositionWhereItExists) {
    CPropTreeView* deviceA = MakeView(m_MapA);
    CPropTreeView* streamA = MakeView(m_MapA, false, "Stream");
    CPropTreeView* deviceB = MakeView(m_MapB);
    CPropTreeView* streamB = MakeView(m_MapB, false, "Stream");
    CPropTreeView* deviceC = MakeView(m_MapB);
    struct Case {
        const char* what;
        std::vector<CPropTreeView*> views;
        int tabBefore;
        int tabs;
        int current;
    };
    const Case cases[] = {
        {"first device", {deviceA, streamA}, 0, 2, 0},
        {"stream tab kept", {deviceB, streamB}, 1, 2, 1},
        {"one view: first tab", {deviceC}, 0, 1, 0},
        {"back to two views", {deviceA, streamA}, 0, 2, 0},
        {"null entry changes nothing", {deviceB, nullptr}, 1, 2, 1},
        {"the list shown changes nothing", {deviceA, streamA}, 1, 2, 1},
        {"empty list detaches every view", {}, 1, 0, -1},
    };
    for (const Case& c : cases) {
        if (Tabs()->count() > c.tabBefore) {
            Tabs()->setCurrentIndex(c.tabBefore);
        }
        m_Window->SlotUpdatePropTreeView(c.views);
        EXPECT_EQ(Tabs()->count(), c.tabs) << c.what;
        EXPECT_EQ(Tabs()->currentIndex(), c.current) << c.what;
    }
    EXPECT_EQ(Tabs()->GetCurrentView(), nullptr);
    EXPECT_EQ(deviceA->parent(), nullptr);  // the views live on
    EXPECT_TRUE(Ctrl()->GetSearchWidget()->findChild<QCompleter*>()->model()->rowCount() == 0);
}

TEST_F(PropertyWindow, TitlesAndOneConnectionToTheCurrentViewAfterSwitchingTabs) {
    CPropTreeView* device = MakeView(m_MapA);
    CPropTreeView* stream = MakeView(m_MapB, false, "Stream");
    m_Window->SlotUpdatePropTreeView({device, stream});
    EXPECT_EQ(Tabs()->tabText(0), "Device");
    EXPECT_EQ(Tabs()->tabText(1), "Stream");
    Tabs()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(0);
    Tabs()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(0);
    EXPECT_EQ(Tabs()->GetCurrentView(), device);

    // One click on "Expand all nodes" unfolds the current view only.
    QTest::mouseClick(Ctrl()->GetUnfoldButton(), Qt::LeftButton);
    EXPECT_TRUE(device->isExpanded(RowOf(device, "Image Format")));
    EXPECT_FALSE(stream->isExpanded(RowOf(stream, "Image Format")));
    // Exactly one connection each way: a second disconnect finds nothing.
    for (int i = 0; i < 2; ++i) {
        const bool expected = i == 0;
        EXPECT_EQ(QObject::disconnect(Ctrl(), &CPropCtrlWnd::SigTreeUnfolded, device, &CPropTreeView::SlotUnfoldTree),
                  expected);
        EXPECT_EQ(QObject::disconnect(device, &CPropTreeView::SigCurrentFeatureInformationChanged,
                                      m_Window->GetInfoWnd(), &CPropInfoWnd::UpdatePropInfo),
                  expected);
        EXPECT_EQ(QObject::disconnect(m_Window.get(), &CPropSplitterWnd::SigCloseTreeViewEditor, device,
                                      &CPropTreeView::SlotCloseCurrentEditor),
                  expected);
    }
    EXPECT_FALSE(QObject::disconnect(Ctrl(), &CPropCtrlWnd::SigTreeUnfolded, stream, &CPropTreeView::SlotUnfoldTree));
}

TEST_F(PropertyWindow, TheInformationPaneShowsTheCurrentRow) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    device->expandAll();
    ClickRow(device, RowOf(device, "Label"));
    EXPECT_TRUE(m_Window->GetInfoWnd()->toPlainText().contains("Max length: 8 bytes"))
        << m_Window->GetInfoWnd()->toPlainText().toStdString();
    // The level changes: the pane is cleared.
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    EXPECT_TRUE(m_Window->GetInfoWnd()->toPlainText().isEmpty());
}

TEST_F(PropertyWindow, ASearchAboveTheLevelRaisesItAndSelectsTheRow) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Beginner);
    EXPECT_FALSE(RowOf(device, "GuruOnly").isValid());
    QSignalSpy levels(Ctrl(), &CPropCtrlWnd::SigVisibilityChanged);
    auto* search = Ctrl()->GetSearchWidget();
    emit search->GetCompleter()->activated(QString("GuruOnly"));
    EXPECT_EQ(Ctrl()->GetVisibilityBox()->currentText(), "guru");
    EXPECT_EQ(levels.count(), 1);
    const QModelIndex row = RowOf(device, "GuruOnly");
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(device->currentIndex().sibling(device->currentIndex().row(), 0), row);
    EXPECT_TRUE(device->viewport()->rect().contains(device->visualRect(row).center()));

    // A name at or below the level leaves it; one not offered does nothing.
    levels.clear();
    emit search->GetCompleter()->activated(QString("Width"));
    EXPECT_EQ(levels.count(), 0);
    EXPECT_EQ(device->currentIndex().sibling(device->currentIndex().row(), 0), RowOf(device, "Width"));
    emit search->GetCompleter()->activated(QString("NoSuchFeature"));
    EXPECT_EQ(device->currentIndex().sibling(device->currentIndex().row(), 0), RowOf(device, "Width"));
    // The text up to "?" counts.
    device->SlotSearchTreeNodeByName("Label?anything");
    EXPECT_EQ(device->currentIndex().sibling(device->currentIndex().row(), 0), RowOf(device, "Label"));
}

// Each producer's stream description, with the shipped translations and the viewer's catalogue:
// every row of the Stream tab, and the window around it, is in Chinese (the level names stay as
// they are).
TEST_F(PropertyWindow, EveryStreamRowIsTranslated) {
    CTransFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.ReadFile(ZV_TRANSLATION_XML, error)) << error;
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    CTranslateMap::GetInstance().CreateHashMap(entries);
    QTranslator appTranslator;
    QTranslator qtTranslator;
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator, 1);
    SetStartupLanguage(1);
    m_Window = std::make_unique<CPropSplitterWnd>();
    m_Window->resize(520, 1000);
    m_Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
    const QRegularExpression chinese("[\u4e00-\u9fff]");
    for (const char* producer : {"gige/xml/TLDataStream.xml", "u3v_tl/xml/TLDataStream.xml", "usb2/xml/USB2DataStream.xml"}) {
        SCOPED_TRACE(producer);
        CMemoryPort port;
        GenApi::CNodeMapRef map("Stream");
        map._LoadXMLFromFile((std::string(ZV_PRODUCER_SOURCE_DIR) + "/" + producer).c_str());
        map._Connect(&port, "StreamPort");
        CPropTreeView* device = MakeView(m_MapA);
        CMessageCapture log;
        m_Views.push_back(std::make_unique<CPropTreeView>(std::vector<RootNodeEntry>{{map._GetNode("Root"), "Stream"}}, false));
        CPropTreeView* stream = m_Views.back().get();
        Show({device, stream});
        Tabs()->setCurrentWidget(stream);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Tabs()->GetCurrentView() == stream && stream->isVisible(); }));
        Ctrl()->SlotSetVisibility(GenApi::Guru);
        stream->expandAll();
        EXPECT_FALSE(log.Contains("Failed to translate the word")) << log.Lines().join("\n").toStdString();
        for (QStandardItem* row : stream->GetPropTreeModel()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive, 0)) {
            EXPECT_TRUE(row->text().contains(chinese)) << row->text().toStdString();
        }
        const QStringList windowTexts = {Tabs()->tabText(Tabs()->indexOf(stream)),
                                         Ctrl()->GetSearchWidget()->GetEdit()->text(),
                                         Ctrl()->findChild<QLabel*>()->text(),
                                         stream->GetPropTreeModel()->headerData(0, Qt::Horizontal).toString(),
                                         stream->GetPropTreeModel()->headerData(1, Qt::Horizontal).toString()};
        for (const QString& text : windowTexts) {
            EXPECT_TRUE(text.contains(chinese)) << text.toStdString();
        }
        if (std::string(producer).rfind("gige", 0) == 0) {
            QTest::qWait(50);
            Save(m_Window.get(), "propertywindow_stream_chinese");
        }
        m_Views.clear();
    }
    SetStartupLanguage(0);
    QCoreApplication::removeTranslator(&appTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
    CTranslateMap::GetInstance().CreateHashMap({});
}

TEST_F(PropertyWindow, ChineseSearchTextsFindTheirRows) {
    CTranslateMap::GetInstance().CreateHashMap({{"Temperature", "温度"}});
    SetStartupLanguage(1);
    CPropTreeView* device = MakeView(m_MapA);
    SetStartupLanguage(0);
    CTranslateMap::GetInstance().CreateHashMap({});
    Show({device});
    // The name cell shows the translation; the offered text adds the display name.
    ASSERT_TRUE(RowOf(device, "温度").isValid());
    struct Case {
        const char* offered;
        const char* row;
    };
    const Case cases[] = {{"温度(Temperature)", "温度"}, {"Ticks(Ticks)", "Ticks"}};
    for (const Case& c : cases) {
        ASSERT_EQ(device->GetFeatureNameVisibilityMap()->count(c.offered), 1u) << c.offered;
        emit Ctrl()->GetSearchWidget()->GetCompleter()->activated(QString(c.offered));
        EXPECT_EQ(device->currentIndex().sibling(device->currentIndex().row(), 0), RowOf(device, c.row)) << c.offered;
    }
}

TEST_F(PropertyWindow, EditsThroughTheDelegateLandInTheNode) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    device->expandAll();
    ClickRow(device, RowOf(device, "Width"));
    QWidget* editor = device->indexWidget(RowOf(device, "Width", 1));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->geometry(), device->visualRect(RowOf(device, "Width", 1)));
    auto* line = editor->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, "1234");
    Save(m_Window.get(), "propertywindow_editing");
    ClickRow(device, RowOf(device, "Label"));
    EXPECT_EQ(device->indexWidget(RowOf(device, "Width", 1)), nullptr);
    EXPECT_EQ(m_MapA.port.Load32LE(0x00), 1234u);
    EXPECT_EQ(RowOf(device, "Width", 1).data().toString(), "1234");
    EXPECT_EQ(RowOf(device, "Width", 1).sibling(RowOf(device, "Width").row(), 1).data().toString(), "1234");

    // A commit of the string editor writes too; moving within the row keeps its editor.
    QWidget* labelEditor = device->indexWidget(RowOf(device, "Label", 1));
    ASSERT_NE(labelEditor, nullptr);
    ClickRow(device, RowOf(device, "Label", 1));
    EXPECT_EQ(device->indexWidget(RowOf(device, "Label", 1)), labelEditor);
    auto* labelLine = labelEditor->findChild<QLineEdit*>();
    labelLine->selectAll();
    QTest::keyClicks(labelLine, "zorv");
    m_Window->SigCloseTreeViewEditor();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_MapA.port.memory.data() + 0x20), 4), "zorv");
}

// The double-click that opens an editor ends on the editor's inner widgets: wherever it lands
// (text, spin arrows, slider track, combo box), and when the editor closes again, nothing is
// written, not even a node's value off its grid. A drag, a step or a typed value still writes.
TEST_F(PropertyWindow, OpeningAnEditorWritesNothingWhileTheUsersValuesDo) {
    m_MapA.StoreDouble(0x08, 2.3);  // off Gain's grid of 0.5
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    device->expandAll();
    // Laid out with its scroll bar before the cells are measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->verticalScrollBar()->isVisible(); }));
    const CMemoryPort& port = m_MapA.port;
    const auto Rest = [&] { ClickRow(device, RowOf(device, "Image Format")); };
    // Integer with slider, float, integer without increment, enumeration, boolean, string.
    for (const char* row : {"Width", "Gain", "Selector", "Mode", "Flag", "Label"}) {
        const QRect cell = device->visualRect(RowOf(device, row, 1)) & device->viewport()->rect();
        // Across the cell, and on the arrows of a spin box that fills it or its left half.
        for (int x : {cell.left() + cell.width() / 10, cell.left() + cell.width() * 3 / 10, cell.center().x() - 8,
                      cell.left() + cell.width() * 7 / 10, cell.left() + cell.width() * 9 / 10, cell.right() - 8}) {
            for (int y : {cell.top() + cell.height() / 4, cell.center().y(), cell.bottom() - cell.height() / 4}) {
                Rest();
                const std::vector<uint8_t> before = port.memory;
                const int writes = port.writes;
                DoubleClickThroughTheWindow(device->viewport(), QPoint(x, y));
                const std::string where = std::string(row) + " at " + std::to_string(x) + "," + std::to_string(y);
                ASSERT_NE(device->indexWidget(RowOf(device, row, 1)), nullptr) << where;
                Rest();
                EXPECT_EQ(port.writes, writes) << where;
                EXPECT_TRUE(port.memory == before) << where;
            }
        }
    }
    double gain = 0;
    std::memcpy(&gain, port.memory.data() + 0x08, sizeof gain);
    EXPECT_EQ(gain, 2.3);

    // The camera changes the value while its editor stands open untouched: the close writes
    // nothing back over it.
    struct OUTSIDE {
        const char* row;
        const char* reg;
        std::function<void()> change;
    };
    const OUTSIDE outside[] = {
        {"Width", "WidthReg", [&] { m_MapA.port.Store32LE(0x00, 700); }},
        {"Gain", "GainReg", [&] { m_MapA.StoreDouble(0x08, 7.0); }},
        {"Label", "Label", [&] { std::memcpy(m_MapA.port.memory.data() + 0x20, "kam", 4); }},
    };
    for (const OUTSIDE& c : outside) {
        Rest();
        DoubleClickThroughTheWindow(device->viewport(), device->visualRect(RowOf(device, c.row, 1)).center());
        ASSERT_NE(device->indexWidget(RowOf(device, c.row, 1)), nullptr) << c.row;
        c.change();
        m_MapA.Node(c.reg)->InvalidateNode();
        const std::vector<uint8_t> changed = port.memory;
        const int writes = port.writes;
        Rest();
        EXPECT_EQ(port.writes, writes) << c.row;
        EXPECT_TRUE(port.memory == changed) << c.row;
    }

    // What the user sees after a double-click on Width's slider half.
    Rest();
    const QRect widthCell = device->visualRect(RowOf(device, "Width", 1));
    DoubleClickThroughTheWindow(device->viewport(),
                                QPoint(widthCell.left() + widthCell.width() * 7 / 10, widthCell.center().y()));
    Save(m_Window.get(), "propertywindow_opened_by_double_click");

    // A double-click on an open editor's arrow is one step, never two: its second press steps nothing.
    ClickRow(device, RowOf(device, "Gain"));
    const QRect gainCell = device->visualRect(RowOf(device, "Gain", 1)) & device->viewport()->rect();
    const QPoint up(gainCell.right() - 8, gainCell.top() + gainCell.height() / 4);
    auto& value = dynamic_cast<GenApi::IFloat&>(*m_MapA.Node("Gain"));
    QTest::mouseClick(device->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      device->viewport()->mapTo(device->window(), up));
    const double afterClick = value.GetValue();
    EXPECT_NE(afterClick, 2.3);
    DoubleClickThroughTheWindow(device->viewport(), up);
    EXPECT_DOUBLE_EQ(value.GetValue(), afterClick + 0.5);

    // Width's slider dragged by its handle writes what it shows, and the close keeps it.
    ClickRow(device, RowOf(device, "Width"));
    auto* slider = device->indexWidget(RowOf(device, "Width", 1))->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    QStyleOptionSlider handle;
    handle.initFrom(slider);
    handle.orientation = slider->orientation();
    handle.minimum = slider->minimum();
    handle.maximum = slider->maximum();
    handle.sliderPosition = handle.sliderValue = slider->value();
    const QPoint grip =
        slider->style()->subControlRect(QStyle::CC_Slider, &handle, QStyle::SC_SliderHandle, slider).center();
    const int writes = port.writes;
    QWindow* window = device->window()->windowHandle();
    const QPoint from = slider->mapTo(device->window(), grip);
    const QPoint to = from + QPoint(slider->width() / 4, 0);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
    auto* width = device->indexWidget(RowOf(device, "Width", 1))->findChild<QSpinBox*>();
    ASSERT_NE(width, nullptr);
    EXPECT_GT(width->value(), 640);
    const int dragged = width->value();
    Rest();
    EXPECT_GT(port.writes, writes);
    EXPECT_EQ(port.Load32LE(0x00), uint32_t(dragged));
}

// However the row was chosen, its open editor changes the camera only when the user means it:
// one click on the slider's track is a page step, a double-click (which users make to edit) is
// none, a double-click on an arrow is one step, and the wheel without the keyboard focus
// scrolls the tree and writes nothing.
TEST_F(PropertyWindow, AnOpenIntegerEditorWritesOnlyWhatTheUserAsks) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    device->expandAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->verticalScrollBar()->isVisible(); }));
    device->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
    const CMemoryPort& port = m_MapA.port;
    const auto Rest = [&] { ClickRow(device, RowOf(device, "Image Format")); };
    struct WAY {
        const char* name;
        std::function<void()> select;
    };
    const WAY ways[] = {
        {"a click on its name", [&] { ClickRow(device, RowOf(device, "Width")); }},
        {"the arrow keys", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }},
        {"the search box", [&] { emit Ctrl()->GetSearchWidget()->GetCompleter()->activated(QString("Width")); }},
    };
    const auto Editor = [&] { return device->indexWidget(RowOf(device, "Width", 1)); };
    const auto Slider = [&] { return Editor()->findChild<QSlider*>(); };
    const auto Box = [&] { return Editor()->findChild<QSpinBox*>(); };
    const auto Track = [&] { return QPoint(Slider()->width() * 3 / 4, Slider()->height() / 2); };
    const auto Up = [&] { return QPoint(Box()->width() - 6, Box()->height() / 4); };
    const auto Text = [&] { return QPoint(Box()->width() / 4, Box()->height() / 2); };
    // Turns the wheel the way the tree can still scroll and tells whether it scrolled.
    const auto Wheel = [&](QWidget* widget, const QPoint& at) {
        QScrollBar* bar = device->verticalScrollBar();
        const int before = bar->value();
        WheelThroughTheWindow(widget, at, before == bar->maximum() ? 120 : -120);
        return bar->value() != before;
    };
    struct ACTION {
        const char* name;
        std::function<void()> act;
        uint32_t width;
    };
    const ACTION actions[] = {
        {"double-click on the track", [&] { DoubleClickThroughTheWindow(Slider(), Track()); }, 640},
        {"double-click on the text", [&] { DoubleClickThroughTheWindow(Box(), Text()); }, 640},
        {"double-click on the up arrow", [&] { DoubleClickThroughTheWindow(Box(), Up()); }, 641},
        {"click on the track", [&] {
             QTest::mouseClick(device->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                               Slider()->mapTo(device->window(), Track()));
         }, 650},
        {"wheel over the slider", [&] { EXPECT_TRUE(Wheel(Slider(), Track())); }, 640},
        {"wheel over the number", [&] { EXPECT_TRUE(Wheel(Box(), Text())); }, 640},
        {"wheel over the arrows", [&] { EXPECT_TRUE(Wheel(Box(), Up())); }, 640},
    };
    for (const WAY& way : ways) {
        for (const ACTION& action : actions) {
            SCOPED_TRACE(std::string(way.name) + ", then " + action.name);
            m_MapA.port.Store32LE(0x00, 640);
            m_MapA.Node("WidthReg")->InvalidateNode();
            device->scrollToTop();
            Rest();
            way.select();
            ASSERT_NE(Editor(), nullptr);
            ASSERT_NE(Slider(), nullptr);
            const int writes = port.writes;
            action.act();
            // A click on the track steps once the double-click time is over, which a busy host
            // may stretch: a write asked for is awaited, and none comes after that time.
            QTest::qWait(QApplication::doubleClickInterval() + 100);
            if (action.width != 640) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return port.writes > writes; }, 10000));
            }
            Rest();
            EXPECT_EQ(port.Load32LE(0x00), action.width);
            if (action.width == 640) {
                EXPECT_EQ(port.writes, writes);
            } else {
                EXPECT_GT(port.writes, writes);
            }
        }
    }
}

// Keyboard only: the arrow keys choose rows while the chosen row's editor stands open, F2 or
// Return hand the keys to it, Return writes and Escape cancels, and either gives the keys back
// to the tree on the same row, never to the next widget of the window.
TEST_F(PropertyWindow, TheKeyboardAloneEditsARow) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    device->expandAll();
    device->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
    ClickRow(device, RowOf(device, "Image Format"));
    const auto Key = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    const auto Type = [](const char* text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    const auto EditorOf = [&](const char* row) { return device->indexWidget(RowOf(device, row, 1)); };
    const auto InEditor = [&](const char* row) {
        QWidget* editor = EditorOf(row);
        return editor != nullptr && editor->isAncestorOf(QApplication::focusWidget());
    };
    const auto OnRow = [&](const char* row) {
        return QApplication::focusWidget() == device &&
               device->currentIndex().sibling(device->currentIndex().row(), 0) == RowOf(device, row);
    };
    Key(Qt::Key_Down);
    ASSERT_NE(EditorOf("Width"), nullptr);
    EXPECT_TRUE(OnRow("Width"));
    // Up and down pass through the rows, each opening its editor and writing nothing.
    const int writes = m_MapA.port.writes;
    Key(Qt::Key_Down);
    EXPECT_TRUE(OnRow("Gain"));
    EXPECT_NE(EditorOf("Gain"), nullptr);
    Key(Qt::Key_Up);
    EXPECT_TRUE(OnRow("Width"));
    EXPECT_EQ(m_MapA.port.writes, writes);

    struct STEP {
        Qt::Key open;
        const char* typed;
        Qt::Key close;
        uint32_t width;
    };
    const STEP steps[] = {
        {Qt::Key_F2, "700", Qt::Key_Return, 700},
        {Qt::Key_Return, "800", Qt::Key_Escape, 700},
        {Qt::Key_Enter, "900", Qt::Key_Enter, 900},
        {Qt::Key_F2, "1000", Qt::Key_Escape, 900},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(std::string(step.typed));
        Key(step.open);
        ASSERT_TRUE(InEditor("Width"));
        Type(step.typed);
        if (step.open == Qt::Key_F2) {
            Save(m_Window.get(), "propertywindow_keyboard_editing");
        }
        Key(step.close);
        // The delegate commits and closes a returned editor from the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return EditorOf("Width") == nullptr; }, 1000));
        EXPECT_TRUE(OnRow("Width"));
        EXPECT_EQ(m_MapA.port.Load32LE(0x00), step.width);
    }
    // The wheel steps an editor that has the keys.
    Key(Qt::Key_F2);
    ASSERT_TRUE(InEditor("Width"));
    QSlider* slider = EditorOf("Width")->findChild<QSlider*>();
    WheelThroughTheWindow(slider, slider->rect().center(), 120);
    Key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditorOf("Width") == nullptr; }, 1000));
    EXPECT_TRUE(OnRow("Width"));
    EXPECT_EQ(m_MapA.port.Load32LE(0x00), 901u);
    // The next row by the keys, still from the tree.
    Key(Qt::Key_Down);
    EXPECT_TRUE(OnRow("Gain"));
    // Tab in an open editor writes its value once and chooses the next row, keeping the keys in
    // the tree; Shift+Tab the row before.
    Key(Qt::Key_Up);
    Key(Qt::Key_F2);
    ASSERT_TRUE(InEditor("Width"));
    Type("950");
    const int beforeTab = m_MapA.port.writes;
    Key(Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OnRow("Gain"); }, 1000));
    EXPECT_EQ(m_MapA.port.Load32LE(0x00), 950u);
    EXPECT_EQ(m_MapA.port.writes, beforeTab + 1);
    Key(Qt::Key_F2);
    ASSERT_TRUE(InEditor("Gain"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return OnRow("Width"); }, 1000));
    EXPECT_EQ(m_MapA.port.writes, beforeTab + 1) << "Gain was not changed";
}

TEST_F(PropertyWindow, AFailedWriteShowsTheRedToolTipBesideTheRow) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    device->expandAll();
    device->SlotProcessDelegateWriteFailed(m_MapA.Node("Width"), "Refused by the camera");
    const CToolTip& tip = device->GetToolTip();
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.text(), "<font color = red>Refused by the camera</font>");
    const QRect cell = device->visualRect(RowOf(device, "Width", 1));
    const QPoint cellTop = device->viewport()->mapToGlobal(cell.topLeft());
    EXPECT_EQ(tip.pos().y(), std::max(15, int(cellTop.y() + 1.5 * cell.height())));
    Save(const_cast<CToolTip*>(&tip), "propertywindow_tooltip");
    const QImage grab = const_cast<CToolTip&>(tip).grab().toImage();
    bool red = false;
    for (int y = 0; y < grab.height() && !red; ++y) {
        for (int x = 0; x < grab.width() && !red; ++x) {
            const QColor c = grab.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    }
    EXPECT_TRUE(red);
    device->SlotProcessDelegateWriteSuccess(m_MapA.Node("Width"));
    EXPECT_FALSE(tip.isVisible());
    // A row inside a closed parent shows nothing.
    device->collapse(RowOf(device, "Image Format"));
    device->SlotProcessDelegateWriteFailed(m_MapA.Node("Width"), "hidden row");
    EXPECT_FALSE(tip.isVisible());  // the tool tip goes to the node's first row, now closed
}

// A name longer than the node holds is refused with the editor's own text, not cut and written.
// The refusal speaks the viewer's language.
TEST_F(PropertyWindow, ATooLongStringIsRefusedNotCut) {
    const struct {
        int language;
        const char* tip;
    } rows[] = {{0, "The bytes of the current string has exceeded the maximum"}, {1, "当前字符串的字节数已超过最大值"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        QTranslator appTranslator;
        QTranslator qtTranslator;
        MainSpace::InstallTranslator(&appTranslator, &qtTranslator, row.language);
        CPropTreeView* device = MakeView(m_MapA);
        Show({device});
        device->expandAll();
        const std::vector<uint8_t> before(m_MapA.port.memory.begin() + 0x20, m_MapA.port.memory.begin() + 0x28);
        TypeIntoRow(device, "Label", "twelve chars", "Width");
        EXPECT_EQ(std::vector<uint8_t>(m_MapA.port.memory.begin() + 0x20, m_MapA.port.memory.begin() + 0x28), before);
        EXPECT_EQ(RowOf(device, "Label", 1).data().toString(), "cam");
        const CToolTip& tip = device->GetToolTip();
        EXPECT_TRUE(tip.isVisible());
        EXPECT_EQ(tip.text(), QString("<font color = red>%1</font>").arg(QString::fromUtf8(row.tip)));
        QCoreApplication::removeTranslator(&appTranslator);
        QCoreApplication::removeTranslator(&qtTranslator);
        m_Views.clear();
    }
}

// A lost camera: the producer's failure reaches the tip as the text a user reads.
TEST_F(PropertyWindow, AWriteToALostCameraShowsTheProducersMessage) {
    struct COfflinePort : CMemoryPort {
        void Write(const void*, int64_t, int64_t) override {
            throw CZvException("{-10000}{GenICam::Client::CDevicePort::__CommonWriteData:line[234]}{TLError:Device offline.}",
                               __FILE__, __LINE__, "CPort::Write");
        }
    } port;
    GenApi::CNodeMapRef map("Device");
    map._LoadXMLFromString(TreeDescription);
    map._Connect(&port, "Device");
    port.Store32LE(0x00, 640);
    m_Views.push_back(std::make_unique<CPropTreeView>(std::vector<RootNodeEntry>{{map._GetNode("Root"), "Remote Device"}}, false));
    CPropTreeView* device = m_Views.back().get();
    Show({device});
    device->expandAll();
    TypeIntoRow(device, "Width", "1000", "Label");
    const CToolTip& tip = device->GetToolTip();
    ASSERT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.text(), "<font color = red>Device offline.</font>");
    m_Views.pop_back();
}

TEST_F(PropertyWindow, ReadOnlyViewsEditOnlySelectorsAndDisableCommands) {
    CPropTreeView* device = MakeView(m_MapA, true);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    device->expandAll();
    struct Case {
        const char* row;
        bool editor;
    };
    const Case cases[] = {{"Width", false}, {"Selector", true}, {"Mode", true}, {"Gain", false}, {"Label", false}};
    for (const Case& c : cases) {
        ClickRow(device, RowOf(device, c.row));
        EXPECT_EQ(device->indexWidget(RowOf(device, c.row, 1)) != nullptr, c.editor) << c.row;
    }
    QWidget* fire = device->indexWidget(RowOf(device, "Fire", 1));
    ASSERT_NE(fire, nullptr);
    EXPECT_FALSE(fire->isEnabled());
    const QRect widthCell = device->visualRect(RowOf(device, "Width", 1));
    Save(m_Window.get(), "propertywindow_readonly");
    const QImage grab = device->viewport()->grab(widthCell).toImage();
    bool grey = false;
    for (int y = 0; y < grab.height() && !grey; ++y) {
        for (int x = 0; x < grab.width() && !grey; ++x) {
            grey = grab.pixelColor(x, y) == QColor(Qt::darkGray);
        }
    }
    EXPECT_TRUE(grey);
}

// The level changes: the categories the user opened stay open, also one the level hid meanwhile
// when it shows again; the ones the user closed stay closed.
TEST_F(PropertyWindow, ChangingTheLevelKeepsTheCategoriesTheUserOpened) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    const auto isOpen = [&](const char* category) { return device->isExpanded(RowOf(device, category)); };
    for (const char* category : {"Image Format", "Deep", "Status"})
        device->expand(RowOf(device, category));
    ASSERT_TRUE(isOpen("Image Format") && isOpen("Deep") && isOpen("Status") && !isOpen("Shared"));
    Ctrl()->SlotSetVisibility(GenApi::Expert);
    EXPECT_TRUE(isOpen("Image Format"));
    EXPECT_TRUE(isOpen("Status"));
    EXPECT_FALSE(RowOf(device, "Deep").isValid()) << "its one feature is guru";
    EXPECT_FALSE(isOpen("Shared"));
    device->collapse(RowOf(device, "Status"));
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    EXPECT_TRUE(isOpen("Image Format"));
    EXPECT_TRUE(isOpen("Deep"));
    EXPECT_FALSE(isOpen("Status"));
    EXPECT_FALSE(isOpen("Shared"));
    QTest::qWait(50);  // the view lays its rows out later
    Save(device, "feature-tree-level-kept");
}

TEST_F(PropertyWindow, CommandButtonsStayOpenAcrossLevels) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    auto* fire = qobject_cast<CFeatureWidget*>(device->indexWidget(RowOf(device, "Fire", 1)));
    ASSERT_NE(fire, nullptr);
    EXPECT_TRUE(fire->isEnabled());
    Ctrl()->SlotSetVisibility(GenApi::Beginner);
    Ctrl()->SlotSetVisibility(GenApi::Guru);
    QWidget* reopened = device->indexWidget(RowOf(device, "Fire", 1));
    ASSERT_NE(reopened, nullptr);
    // The command road: a filter that handles it keeps the command from the node.
    int filtered = 0;
    QObject::connect(device, &CPropTreeView::SigFilterCommand, [&](CFeatureInfo& info) {
        ++filtered;
        EXPECT_EQ(info.FeatureName, "Fire");
        info.handled = true;
    });
    device->expandAll();
    QTest::mouseClick(reopened->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(filtered, 1);
    EXPECT_EQ(m_MapA.port.Load32LE(0x18), 0u);

    // The button follows the command's access mode: Flag locks it.
    auto& flag = dynamic_cast<GenApi::IBoolean&>(*m_MapA.Node("Flag"));
    for (bool locked : {true, false}) {
        flag.SetValue(locked);
        EXPECT_EQ(device->indexWidget(RowOf(device, "Fire", 1))->isEnabled(), !locked) << locked;
    }
}

TEST_F(PropertyWindow, PollingStartsAtTheFirstOpeningOfACategoryOnly) {
    struct Case {
        const char* what;
        bool switchOnFirst;
        bool expandRootOnly;
        bool polling;
    };
    const Case cases[] = {
        {"a root row alone", true, true, false},
        {"a category under a root", true, false, true},
        {"switched off first", false, false, false},
    };
    for (const Case& c : cases) {
        CPropTreeView* view = MakeView(m_MapA);
        view->SlotProcessStartPollingCheckFunction(c.switchOnFirst);
        EXPECT_FALSE(view->GetPropTreeModel()->IsPolling()) << c.what;
        view->collapseAll();
        view->expand(RowOf(view, "Remote Device"));
        if (!c.expandRootOnly) {
            view->expand(RowOf(view, "Status"));
        }
        EXPECT_EQ(view->GetPropTreeModel()->IsPolling(), c.polling) << c.what;
    }
    CPropTreeView* view = MakeView(m_MapA);
    view->SlotUnfoldTree();
    EXPECT_TRUE(view->GetPropTreeModel()->IsPolling());
    view->PausePolling();
    EXPECT_FALSE(view->GetPropTreeModel()->IsPolling());
    view->ResumePolling();
    EXPECT_TRUE(view->GetPropTreeModel()->IsPolling());
    m_Window->SlotStartDevPollingAttribute(view, false);
    EXPECT_FALSE(view->GetPropTreeModel()->IsPolling());
    m_Window->SlotStartDevPollingAttribute(view, true);
    EXPECT_TRUE(view->GetPropTreeModel()->IsPolling());
    m_Window->SlotStartDevPollingAttribute(nullptr, true);
    // Device loss: polling stops and the switch cannot start it again.
    view->SlotProcessDeviceOffline({m_Views.front().get()});
    EXPECT_TRUE(view->GetPropTreeModel()->IsPolling());
    view->SlotProcessDeviceOffline({view});
    EXPECT_FALSE(view->GetPropTreeModel()->IsPolling());
    view->SlotProcessStartPollingCheckFunction(true);
    view->ResumePolling();
    EXPECT_FALSE(view->GetPropTreeModel()->IsPolling());
}

TEST_F(PropertyWindow, TheWindowPausesTheViewsItStopsShowing) {
    CPropTreeView* first = MakeView(m_MapA);
    CPropTreeView* second = MakeView(m_MapB);
    m_Window->SlotUpdatePropTreeView({first});
    first->SlotUnfoldTree();
    second->SlotUnfoldTree();
    m_Window->SlotUpdatePropTreeView({second});
    EXPECT_FALSE(first->GetPropTreeModel()->IsPolling());
    EXPECT_TRUE(second->GetPropTreeModel()->IsPolling());
    m_Window->SlotUpdatePropTreeView({first});
    EXPECT_TRUE(first->GetPropTreeModel()->IsPolling());
}

TEST_F(PropertyWindow, AViewDestroyedWhileAPageIsForgotten) {
    CPropTreeView* device = MakeView(m_MapA);
    CPropTreeView* stream = MakeView(m_MapB, false, "Stream");
    m_Window->SlotUpdatePropTreeView({device, stream});
    m_Views.front().reset();  // the shell deletes the device view
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(Tabs()->GetCurrentView(), stream);
    QTest::mouseClick(Ctrl()->GetUnfoldButton(), Qt::LeftButton);
    EXPECT_TRUE(stream->isExpanded(RowOf(stream, "Image Format")));
    m_Window->SlotUpdatePropTreeView({});
    EXPECT_EQ(Tabs()->count(), 0);
}

TEST_F(PropertyWindow, RowsTakeTheirHeightFromTheFont) {
    CPropTreeView* device = MakeView(m_MapA);
    Show({device});
    EXPECT_EQ(device->visualRect(RowOf(device, "Remote Device")).height(), PropTreeRowHeight(MainSpace::GetFontHeight()));
}

}  // namespace
