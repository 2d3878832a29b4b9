// The feature tree's models, callbacks, polling and node information over a memory port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "FeatureTestMain.h"
#include "TreeTestSupport.h"
#include "ViewerTestSupport.h"
#include "featurewindow/InternalTreeModel.h"
#include "featurewindow/NodeInfo.h"
#include "featurewindow/PollingThread.h"
#include "featurewindow/PropTreeDelegate.h"
#include "featurewindow/PropTreeModel.h"
#include "featurewindow/RegisterAgency.h"
#include "featurewindow/StringSearchWidget.h"
#include "featurewindow/ToolTip.h"
#include "mainwindow/MainSpace.h"

namespace {

// Checks the feature tree's item models, polling thread, node information and small widgets
// against a GenApi node map whose registers lie in plain memory. Most tests build a model over
// that map, write a register directly, invalidate its node, and then read back the item texts,
// roles and flags or the count of change signals. The startup language and the construction error
// are state shared across tests, so the fixture resets both before each of its tests. Changes made
// on the GUI thread show at once, while those from another thread need the event loop to run
// before the items follow. The later tests cover the filtered model, the HTML texts, tool tip
// placement and the search box.
class FeatureTree : public testing::Test {
protected:
    void SetUp() override {
        SetStartupLanguage(0);
        MainSpace::ResetConstructError();
    }
    // The caller owns the model and must let it go before m_Map, whose nodes it points to; a local
    // in the test body does so. EXPECT is used because gtest's ASSERT macros cannot stand in a
    // function that returns a value.
    std::unique_ptr<CInternalTreeModel> MakeModel(bool readOnly = false) {
        auto model = std::make_unique<CInternalTreeModel>(m_Map.Roots(), readOnly, nullptr);
        EXPECT_TRUE(MainSpace::IsConstructSuccess()) << MainSpace::GetConstructErrorText().toStdString();
        return model;
    }
    // A null parent gives an empty list, so a category that is missing fails a comparison instead
    // of crashing the test. Only column 0 is read, since the values stand in column 1.
    static QStringList ChildNames(QStandardItem* parent) {
        QStringList names;
        for (int row = 0; parent != nullptr && row < parent->rowCount(); ++row) {
            names << parent->child(row, 0)->text();
        }
        return names;
    }
    // Changes a register behind GenApi's back and tells the node, as a camera event would.
    void ChangeWidthBehindTheTree(uint32_t width) {
        m_Map.port.Store32LE(0x00, width);
        // Storing to the port alone leaves the tree unaware. The invalidation drops the cached
        // value and runs the node's callbacks on the calling thread, so the thread that calls this
        // helper decides whether the model applies the change directly or keeps it for the flush.
        m_Map.Node("Width")->InvalidateNode();
    }

    // As a base class member it outlives the test's locals and also the model that PropModel
    // keeps, because derived members are destroyed first.
    CTreeNodeMap m_Map;
};

TEST_F(FeatureTree, RowsFollowTheCategoriesAndLeaveOutHiddenNodes) {
    auto model = MakeModel();
    QStandardItem* root = model->invisibleRootItem();
    ASSERT_EQ(ChildNames(root), QStringList{"Remote Device"});
    QStandardItem* device = root->child(0);
    // Secret is invisible; the root row itself carries the title.
    EXPECT_EQ(ChildNames(device), (QStringList{"Image Format", "Shared", "Deep", "Status"}));
    // No invisible, unimplemented or register node; this program's switch shows the chunk features.
    EXPECT_EQ(ChildNames(ChildByText(device, "Image Format")),
              (QStringList{"Width", "Gain", "Mode", "Selector", "Fire", "Label", "Flag", "GuruOnly", "ChunkFrameID"}));
    EXPECT_EQ(ChildNames(ChildByText(device, "Shared")), QStringList{"Width"});
    EXPECT_EQ(ChildNames(ChildByText(device, "Deep")), QStringList{"DeepValue"});

    QStandardItem* format = ChildByText(device, "Image Format");
    QStandardItem* width = ChildByText(format, "Width", 1);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->text(), "640");
    EXPECT_EQ(NodeFromVariant(width->data(NodePointerRole)), m_Map.Node("Width"));
    EXPECT_EQ(width->data(NodeNameRole).toString(), "Width");
    EXPECT_EQ(width->data(NodeVisibilityRole).toInt(), 0);
    EXPECT_FALSE(width->data(IsCategoryRole).toBool());
    EXPECT_TRUE(width->data(NodeInfoRole).toString().contains("Feature Name:"));
    // Qt's item flags add up: selectable 1, editable 2 and enabled 32. A writable value cell
    // therefore has 35, while its name cell, which is never edited, has 33.
    EXPECT_EQ(int(width->flags()), 35);
    EXPECT_EQ(int(ChildByText(format, "Width")->flags()), 33);
    EXPECT_EQ(ChildByText(format, "Gain", 1)->data(NodeVisibilityRole).toInt(), 1);
    // A category: empty value cell, enabled only, its description on the name.
    QStandardItem* formatValue = ChildByText(device, "Image Format", 1);
    EXPECT_FALSE(formatValue->data(Qt::DisplayRole).isValid());
    EXPECT_EQ(int(formatValue->flags()), int(Qt::ItemIsEnabled));
    EXPECT_TRUE(format->data(IsCategoryRole).toBool());
    EXPECT_TRUE(format->data(NodeInfoRole).toString().contains("ICategory"));
    // The root row reports the title it was given as its node name too, not the name of the node
    // behind it, and the visibility map below is keyed the same way.
    EXPECT_EQ(device->data(NodeNameRole).toString(), "Remote Device");

    const auto* names = model->GetMapFeatureName2Visibility();
    EXPECT_EQ(names->at("Remote Device"), GenApi::Beginner);
    EXPECT_EQ(names->at("Image Format"), GenApi::Beginner);
    EXPECT_EQ(names->at("GuruOnly"), GenApi::Guru);
    EXPECT_EQ(names->count("Hidden"), 0u);
    EXPECT_EQ(model->GetNodeBySearchText("Gain"), m_Map.Node("Gain"));
}

TEST_F(FeatureTree, AnUnreadableValueMarksItsNameUntilItReadsAgain) {
    auto model = MakeModel();
    QStandardItem* status = ChildByText(model->invisibleRootItem()->child(0), "Status");
    QStandardItem* name = ChildByText(status, "Broken");
    QStandardItem* value = ChildByText(status, "Broken", 1);
    ASSERT_NE(value, nullptr);
    // A failed read leaves the value cell empty and puts the error text in NodeErrorRole. The name
    // cell repeats that text as its tool tip and gets an icon.
    EXPECT_TRUE(value->text().isEmpty());
    EXPECT_FALSE(value->data(NodeErrorRole).toString().isEmpty());
    EXPECT_EQ(name->toolTip(), value->data(NodeErrorRole).toString());
    EXPECT_FALSE(name->icon().isNull());

    // This state carries flags and a value but no error, as after a read that works again.
    // Applying it has to clear the icon and tool tip as well as set the text. The colour follows
    // the editable bit: 33 lacks it and gives dark grey, 35 has it and gives the palette's text
    // colour.
    NODE_ITEM_STATE readable;
    readable.Flags = 33;
    readable.ValueText = "7";
    ApplyNodeItemState(name, value, readable);
    EXPECT_TRUE(name->icon().isNull());
    EXPECT_TRUE(name->toolTip().isEmpty());
    EXPECT_EQ(value->text(), "7");
    EXPECT_EQ(value->foreground().color(), QColor(Qt::darkGray));
    readable.Flags = 35;
    ApplyNodeItemState(name, value, readable);
    EXPECT_EQ(value->foreground().color(), QApplication::palette().color(QPalette::Text));
}

TEST_F(FeatureTree, NodeFlagsWithAndWithoutTheReadOnlyView) {
    struct Case {
        const char* node;
        bool readOnly;
        int flags;
    };
    // The read-only view takes away only the editable bit, so Width drops from 35 to 33. Selector
    // and Mode keep 35 there, since choosing with them must stay possible. Ticks, Raw and
    // Temperature have 33 even in the normal view.
    const Case cases[] = {
        {"Width", false, 35},    {"Width", true, 33},      {"Selector", true, 35}, {"Selector", false, 35},
        {"Mode", true, 35},      {"Gain", true, 33},       {"Ticks", false, 33},   {"Raw", false, 33},
        {"Fire", false, 35},     {"Fire", true, 33},       {"Temperature", false, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CInternalTreeModel::GetNodeFlag(m_Map.Node(c.node), c.readOnly), c.flags)
            << c.node << (c.readOnly ? " read-only" : "");
    }
}

TEST_F(FeatureTree, EveryRowOfANodeListedTwiceFollowsItsChanges) {
    auto model = MakeModel();
    QStandardItem* device = model->invisibleRootItem()->child(0);
    int changed = 0;
    QObject::connect(model.get(), &CInternalTreeModel::SigItemChanged, [&](const QStandardItem&) { ++changed; });
    // The change comes from the GUI thread, so both rows are up to date when the call returns and
    // no event loop is needed. The signal comes once per row, hence two for one change of the
    // node.
    ChangeWidthBehindTheTree(1024);
    EXPECT_EQ(ChildByText(ChildByText(device, "Image Format"), "Width", 1)->text(), "1024");
    EXPECT_EQ(ChildByText(ChildByText(device, "Shared"), "Width", 1)->text(), "1024");
    EXPECT_EQ(changed, 2);
}

TEST_F(FeatureTree, ForeignThreadStatesWaitForTheFlushAndTheLatestWins) {
    auto model = MakeModel();
    QStandardItem* width = ChildByText(ChildByText(model->invisibleRootItem()->child(0), "Shared"), "Width", 1);
    // The thread is joined before the check and the event loop does not run in between, so the
    // three states can only be waiting at that point. The wait that follows runs the loop, and the
    // flush brings the row to 900, the last of them.
    std::thread([&] {
        for (uint32_t value : {700u, 800u, 900u}) {
            ChangeWidthBehindTheTree(value);
        }
    }).join();
    EXPECT_EQ(width->text(), "640");  // nothing touches the items off the GUI thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return width->text() == "900"; }, 5000)) << width->text().toStdString();

    // A direct apply drops the older pending state, which must not come back at the flush.
    std::thread([&] { ChangeWidthBehindTheTree(1000); }).join();
    ChangeWidthBehindTheTree(1100);
    EXPECT_EQ(width->text(), "1100");
    // Counting starts after 1100 has been applied, so any signal seen now would come from a late
    // flush. The count also catches a state applied again with the same text, which comparing the
    // text alone would miss.
    int changed = 0;
    QObject::connect(model.get(), &CInternalTreeModel::SigItemChanged, [&](const QStandardItem&) { ++changed; });
    QTest::qWait(1100);  // two flush periods: a pending 1000 would have been applied by now
    EXPECT_EQ(width->text(), "1100");
    EXPECT_EQ(changed, 0);
}

TEST_F(FeatureTree, PollingMovesPolledValuesOnlyWhileSwitchedOn) {
    auto model = MakeModel();
    QStandardItem* ticks = ChildByText(ChildByText(model->invisibleRootItem()->child(0), "Status"), "Ticks", 1);
    ASSERT_EQ(ticks->text(), "1");
    // The node is deliberately not invalidated here: the register holds 2 while the row still
    // shows 1, and only a polling pass can make the tree notice.
    m_Map.port.Store32LE(0x34, 2);
    EXPECT_FALSE(model->IsPolling());
    model->StartPolling();
    model->StartPolling();  // twice: still one timer
    EXPECT_TRUE(model->IsPolling());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks->text() == "2"; }, 5000)) << ticks->text().toStdString();
    model->StopPolling();
    EXPECT_FALSE(model->IsPolling());
}

TEST_F(FeatureTree, EveryMapIsPolledWhenAnotherThrowsAndDestructionWaitsForThePass) {
    // The first map's polled node has a callback that throws, then waits to be released.
    CTreeNodeMap other;
    // Atomic because the callbacks run on the polling thread while the test reads and sets these
    // from its own. The callbacks capture them by reference, so the polling thread has to be gone
    // before they leave scope.
    std::atomic<int> throwingCalls{0};
    std::atomic<int> otherCalls{0};
    std::atomic<bool> hold{false};
    GenApi::Register(m_Map.Node("Ticks"), [&](GenApi::INode*) {
        ++throwingCalls;
        while (hold) {
            std::this_thread::yield();
        }
        throw std::runtime_error("poll refused");
    });
    GenApi::Register(other.Node("Ticks"), [&](GenApi::INode*) { ++otherCalls; });
    // The map that throws stands first. A call counted for the second map therefore shows that the
    // pass went on after the exception, which is logged instead of ending the thread.
    auto thread = std::make_unique<CPollingThread>(
        std::vector<GenApi::INodeMap*>{m_Map.map._Ptr, other.map._Ptr}, nullptr);
    CMessageCapture log;
    thread->start();
    thread->StartTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return throwingCalls > 0 && otherCalls > 0; }, 5000));
    EXPECT_TRUE(log.Contains("poll refused"));

    // A pass held inside the first map: the destructor returns only after it has ended.
    hold = true;
    // The callback counts before it looks at hold. A count above this one thus belongs to a call
    // that began after hold was set, so the pass is stuck inside the first map when the destructor
    // runs.
    const int entered = throwingCalls;
    EXPECT_TRUE(QTest::qWaitFor([&] { return throwingCalls > entered; }, 5000));
    // The release must come from a separate thread, because the test's own thread blocks in the
    // destructor. If the destructor returned without waiting for the pass, hold would still be
    // true at the check, about 100 ms too early.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hold = false;
    });
    thread->StopTimer();
    thread.reset();
    EXPECT_FALSE(hold);
    // A std::thread that is still joinable when destroyed terminates the program.
    release.join();
}

TEST_F(FeatureTree, ADestroyedModelLeavesNoCallbackBehind) {
    // Width is listed twice; every node of the map changes after the model is gone.
    MakeModel().reset();
    GenApi::NodeList_t nodes;
    static_cast<GenApi::INodeMap*>(m_Map.map)->GetNodes(nodes);
    for (GenApi::INode* node : nodes) {
        node->InvalidateNode();
    }
    ChangeWidthBehindTheTree(2000);
}

TEST_F(FeatureTree, TheAgencyRegistersEachVisibleFeatureOnce) {
    auto model = MakeModel();
    int changed = 0;
    QObject::connect(model.get(), &CInternalTreeModel::SigItemChanged, [&](const QStandardItem&) { ++changed; });
    {
        // A null first root is skipped; Width, listed twice, gets one registration.
        CMessageCapture log;
        // The null root is logged and passed over, and the registration still succeeds with the
        // second root. The inner block ends the agency's life before the model's, so that the last
        // part can count what remains.
        CRegisterAgency agency({{nullptr, "Null"}, {m_Map.Node("Root"), "Remote Device"}}, model.get());
        QString error;
        ASSERT_TRUE(agency.RegisterAllNodeCallback(error)) << error.toStdString();
        EXPECT_TRUE(log.Contains("Null GenApi::INode pointer"));
        EXPECT_TRUE(log.Contains("Failed to insert data to map"));
        // Visible features only: nothing below the invisible category, no category, no invisible node.
        const size_t registered = agency.GetRegisteredCount();
        EXPECT_EQ(registered, 15u);
        // Registering again succeeds but adds nothing. Otherwise the change below would be
        // reported more than four times.
        EXPECT_TRUE(agency.RegisterAllNodeCallback(error));
        EXPECT_EQ(agency.GetRegisteredCount(), registered);
        ChangeWidthBehindTheTree(320);
        EXPECT_EQ(changed, 4);  // two rows, two registrations
    }
    changed = 0;
    ChangeWidthBehindTheTree(330);
    EXPECT_EQ(changed, 2);  // the destroyed agency took its registration back
}

TEST_F(FeatureTree, AFailedConstructionReportsTheListWindow) {
    struct Case {
        const char* what;
        std::vector<RootNodeEntry> roots;
        const char* logged;
    };
    const Case cases[] = {
        {"empty list", {}, "Can not find GenApi::INode elements"},
        {"only null roots", {{nullptr, "A"}, {nullptr, "B"}}, "Failed to create feature window"},
    };
    for (const Case& c : cases) {
        CMessageCapture log;
        // The constructor does not throw; it reports through MainSpace, where an earlier error
        // would stay. The reset before each case ties the error to this construction, and the one
        // after it keeps the error from reaching later code.
        MainSpace::ResetConstructError();
        CInternalTreeModel model(c.roots, false, nullptr);
        EXPECT_FALSE(MainSpace::IsConstructSuccess()) << c.what;
        EXPECT_EQ(MainSpace::GetConstructErrorText(), "Failed to create feature list window") << c.what;
        EXPECT_TRUE(log.Contains(c.logged)) << c.what;
        MainSpace::ResetConstructError();
    }
}

TEST_F(FeatureTree, ChineseNamesAndSearchTexts) {
    // The language matters while the model is being built. It goes back to 0 right after, yet the
    // search texts below keep their Chinese form: the translated name followed by the display name
    // in brackets, so an untranslated Width is offered as "Width(Width)".
    SetStartupLanguage(1);
    auto model = MakeModel();
    SetStartupLanguage(0);
    QStandardItem* format = ChildByText(model->invisibleRootItem()->child(0), "Image Format");
    ASSERT_NE(format, nullptr);
    // The test's translation map is empty: the display name stands in, twice in the search text.
    EXPECT_NE(ChildByText(format, "Width"), nullptr);
    const auto* names = model->GetMapFeatureName2Visibility();
    EXPECT_EQ(names->count("Width(Width)"), 1u);
    EXPECT_EQ(names->count("Width"), 0u);
    EXPECT_EQ(model->GetNodeBySearchText("GuruOnly(GuruOnly)"), m_Map.Node("GuruOnly"));
}

// ---- The filtered model of a view.

class PropModel : public FeatureTree {
protected:
    void SetUp() override {
        FeatureTree::SetUp();
        m_Model = std::make_unique<CPropTreeModel>(m_Map.Roots(), false, nullptr);
        ASSERT_TRUE(MainSpace::IsConstructSuccess());
    }
    // Looked up on each call, since a change of level may replace the rows of the filtered copy.
    QStandardItem* Device() { return m_Model->invisibleRootItem()->child(0); }
    std::unique_ptr<CPropTreeModel> m_Model;
};

TEST_F(PropModel, EachLevelCopiesTheRowsItAllows) {
    struct Case {
        int level;
        QStringList format;
        QStringList deep;
    };
    // The model starts at level 1, so the order 0, 2, 1 makes every step a real change and also
    // covers going down from guru. It ends at 1, which lets the check after the loop set the same
    // level again and expect the very same item.
    const Case cases[] = {
        {0, {"Width", "Selector", "Fire", "Label", "Flag", "ChunkFrameID"}, {}},
        {2, {"Width", "Gain", "Mode", "Selector", "Fire", "Label", "Flag", "GuruOnly", "ChunkFrameID"}, {"DeepValue"}},
        {1, {"Width", "Gain", "Mode", "Selector", "Fire", "Label", "Flag", "ChunkFrameID"}, {}},
    };
    EXPECT_EQ(m_Model->GetVisibility(), 1);
    EXPECT_EQ(m_Model->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(m_Model->horizontalHeaderItem(1)->text(), "Value");
    for (const Case& c : cases) {
        m_Model->SetVisibility(c.level);
        EXPECT_EQ(ChildNames(ChildByText(Device(), "Image Format")), c.format) << c.level;
        // The expert category whose only feature is guru: below guru it would stand empty.
        QStandardItem* deep = ChildByText(Device(), "Deep");
        EXPECT_EQ(deep == nullptr, c.level < 2) << c.level;
        if (deep != nullptr) {
            EXPECT_EQ(ChildNames(deep), c.deep) << c.level;
        }
    }
    QStandardItem* before = ChildByText(ChildByText(Device(), "Image Format"), "Width", 1);
    m_Model->SetVisibility(1);
    EXPECT_EQ(ChildByText(ChildByText(Device(), "Image Format"), "Width", 1), before);
    // Width has two rows, and the lookup gives the one under Image Format, the first. A node the
    // current level hides has no item and gives null.
    EXPECT_EQ(m_Model->GetValueItem(m_Map.Node("Width")), before);
    EXPECT_EQ(m_Model->GetValueItem(m_Map.Node("GuruOnly")), nullptr);
}

TEST_F(PropModel, ChangesReachTheCopyAndAHiddenRowShowsItsValueLater) {
    // At the starting level 1 GuruOnly has no row in the copy. Its change must be kept all the
    // same, so that the row shows 12 once level 2 brings it in.
    m_Map.port.Store32LE(0x2C, 12);
    m_Map.Node("GuruOnly")->InvalidateNode();
    ChangeWidthBehindTheTree(800);
    EXPECT_EQ(ChildByText(ChildByText(Device(), "Shared"), "Width", 1)->text(), "800");
    EXPECT_EQ(ChildByText(ChildByText(Device(), "Image Format"), "Width", 1)->text(), "800");
    m_Model->SetVisibility(2);
    EXPECT_EQ(ChildByText(ChildByText(Device(), "Image Format"), "GuruOnly", 1)->text(), "12");
}

TEST_F(PropModel, SelectionGivesTheRowsInformation) {
    QSignalSpy info(m_Model.get(), &CPropTreeModel::SigCurrentFeatureInformationChanged);
    QStandardItem* format = ChildByText(Device(), "Image Format");
    QStandardItem* width = ChildByText(format, "Width");
    const QString widthInfo = ChildByText(format, "Width", 1)->data(NodeInfoRole).toString();
    struct Case {
        QModelIndex index;
        bool emits;
        QString text;
    };
    // A feature keeps its information on the value cell, and selecting either cell of the row
    // gives it. A category keeps it on the name cell, and its empty value cell emits nothing. An
    // invalid index emits an empty text, which clears what was shown.
    const Case cases[] = {
        {width->index(), true, widthInfo},
        {width->index().sibling(width->row(), 1), true, widthInfo},
        {format->index(), true, format->data(NodeInfoRole).toString()},
        {format->index().sibling(format->row(), 1), false, QString()},
        {QModelIndex(), true, QString()},
    };
    for (const Case& c : cases) {
        info.clear();
        m_Model->SlotProcessSelectedItem(c.index);
        ASSERT_EQ(info.count(), c.emits ? 1 : 0);
        if (c.emits) {
            EXPECT_EQ(info.first().first().toString(), c.text);
        }
    }
    EXPECT_FALSE(widthInfo.isEmpty());
}

TEST_F(PropModel, AnOfflineDeviceNeverPollsAgain) {
    m_Model->StartPolling();
    EXPECT_TRUE(m_Model->IsPolling());
    // Going offline stops the polling and also blocks later starts, so the second StartPolling has
    // no effect.
    m_Model->SetDeviceOffline(true);
    EXPECT_FALSE(m_Model->IsPolling());
    m_Model->StartPolling();
    EXPECT_FALSE(m_Model->IsPolling());
}

// ---- Node information.

TEST(NodeInfo, TextsPerNodeKind) {
    SetStartupLanguage(0);
    // The expected texts depend on the default locale: English groups thousands, so Width's
    // maximum reads 4,095. The C locale is set at the end because the default holds for the whole
    // process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CTreeNodeMap map;
    const QString tail = "</br><br>Type:<font size = 3><b>%1</b></font></br> <br>Name Space:<font size = 3><b>Custom</b>"
                         "</font></br><br>Visibility:<font size = 3><b>%2</b></font></br> <br>Streamable:<font size = "
                         "3><b>false</b></font></br>";
    // The name is filled in before the tail is appended, because both parts use %1 for different
    // things. The tail's two places are filled in one call, so text put in for the first is not
    // searched for the second.
    const auto body = [&](const char* name, const char* type, const char* visibility) {
        return QString("<br>Feature Name:<font size = 3><b>%1</b></font>").arg(name) + tail.arg(type, visibility);
    };
    const QString none = "<br></br><br>Affected Features: N/A</br>";
    struct Case {
        const char* node;
        const char* title;
        QString text;
    };
    // An empty title leaves the heading to the node's own name. Root is given one, which replaces
    // the heading only; its Feature Name line still says Root. An integer that spans its whole
    // type, like GuruOnly, gets a sentence instead of Min and Max.
    const Case cases[] = {
        {"Width", "",
         "<font size = 5><b>Width</b><br></br></font><font size = 3>Image width <px><br></br></font>"
         "<br></br>Min:<b>16</b> Max:<b>4,095</b><br> Increment:<b>1</b><br><br></br>" +
             body("Width", "IInteger", "Beginner") + none},
        {"GuruOnly", "",
         "<font size = 5><b>GuruOnly</b><br></br></font><br></br>Unbound signed 16 bits integer<br> Increment:<b>1</b><br>"
         "<br></br>" +
             body("GuruOnly", "IInteger", "Guru") +
             "<br></br><br>Affected Features: <b>ChunkFrameID, Unimplemented, DeepValue, UnderSecret</b><br>"},
        {"Gain", "",
         "<font size = 5><b>Gain</b><br></br></font><br></br>Min:<b>0.0000</b> Max:<b>24.0000</b><br> "
         "Increment:<b>0.5000</b></br><br></br>" +
             body("Gain", "IFloat", "Expert") + none},
        {"Temperature", "",
         "<font size = 5><b>Temperature</b><br></br></font><br></br>Min:<b>-50.0000</b> Max:<b>150.0000</b><br><br></br>" +
             body("Temperature", "IFloat", "Beginner") + none},
        {"Flag", "",
         "<font size = 5><b>Flag</b><br></br></font><br></br>Min:<b>0</b> Max:<b>1</b><br> Increment:1<br></br>" +
             body("Flag", "IBoolean", "Beginner") + "<br></br><br>Affected Features: <b>Fire</b><br>"},
        // The port is the string's reading child; the one feature register on it is affected.
        {"Label", "",
         "<font size = 5><b>Label</b><br></br></font><br></br>Max length: <b>8</b> bytes <br></br>" +
             body("Label", "IString", "Beginner") + "<br></br><br>Affected Features: <b>Raw</b><br>"},
        {"Mode", "",
         "<font size = 5><b>Mode</b><br></br></font>" + body("Mode", "IEnumeration", "Expert") +
             "<br></br><br><b>Low</b></br><br></br><br>Enum Entry Name:<b>Low</b></br><br>Enum Entry Value:<b>10(0xa)"
             "</b></br><br>Name Space:<b>Custom</b></br><br>Visibility:<b>Beginner</b></br>"
             "<br></br><br><b>High</b></br><br></br><br>Enum Entry Name:<b>High</b></br><br>Enum Entry Value:<b>255(0xff)"
             "</b></br><br>Name Space:<b>Custom</b></br><br>Visibility:<b>Beginner</b></br>" +
             none},
        // Flag's register locks the command: each affects the other.
        {"Fire", "",
         "<font size = 5><b>Fire</b><br></br></font>" + body("Fire", "ICommand", "Beginner") +
             "<br></br><br>Affected Features: <b>Flag</b><br>"},
        {"Root", "Remote Device",
         "<font size = 5><b>Remote Device</b><br></br></font>" + body("Root", "ICategory", "Beginner") + none},
        // The maximum cannot be read: the range part goes, the rest stays.
        {"BadMax", "",
         "<font size = 5><b>BadMax</b><br></br></font>" + body("BadMax", "IInteger", "Beginner") +
             "<br></br><br>Affected Features: <b>Width, Broken</b><br>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CNodeInfo(map.Node(c.node)).Resolve(c.title), c.text) << c.node;
    }
    QLocale::setDefault(QLocale::c());
}

TEST(NodeInfo, DisplayTextPerLanguage) {
    EXPECT_EQ(CNodeInfo::GetDisplayText("Width", "Image Width", 0), "Image Width");
    EXPECT_EQ(CNodeInfo::GetDisplayText("NoSuchFeatureName", "Shown", 1), "Shown");
}

// ---- Small pure pieces.

TEST(ToolTipPlace, LeftOfTheCellAndInsideTheScreen) {
    struct Case {
        const char* what;
        QPoint position;
        QSize text;
        QPoint expected;
    };
    const QRect cell(0, 0, 100, 20);
    const QSize screen(1920, 1040);
    // The tip goes to x - text width - 90 and y + 1.5 cell heights, then is kept 15 pixels inside
    // the screen. The plain case gives 900 - 200 - 90 = 610 and 300 + 30 = 330. At the right edge
    // 2210 is cut to 1705. For the 3000 wide text the upper bound is -1095, so the lower bound of
    // 15 must win.
    const Case cases[] = {
        {"plain", {900, 300}, {200, 14}, {900 - 200 - 90, 330}},
        {"near the left edge", {100, 300}, {200, 14}, {15, 330}},
        {"near the bottom", {900, 1030}, {200, 14}, {610, 1040 - 15 - 14}},
        {"near the top-left corner", {0, -100}, {50, 14}, {15, 15}},
        {"wider than the screen: the lower bound wins", {100, 300}, {3000, 14}, {15, 330}},
        {"right edge", {2500, 300}, {200, 14}, {1920 - 15 - 200, 330}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceToolTip(c.position, cell, c.text, &screen), c.expected) << c.what;
    }
    // Without a screen nothing is clamped, so x may be negative: 10 - 200 - 90 = -280.
    EXPECT_EQ(PlaceToolTip({10, 10}, cell, {200, 14}, nullptr), QPoint(-280, 40));
    EXPECT_EQ(PlaceToolTip({500, 101}, QRect(0, 0, 10, 21), {10, 10}, &screen), QPoint(400, 132));  // 31.5 truncated
}

TEST(ToolTipLabel, ShowsTheColouredTextUntilHidden) {
    CToolTip tip;
    EXPECT_FALSE(tip.isVisible());
    tip.SetColor("red");
    tip.ShowTooltip({800, 300}, QRect(0, 0, 100, 20), "refused");
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.text(), "<font color = red>refused</font>");
    EXPECT_EQ(tip.frameShape(), QFrame::Box);
    EXPECT_EQ(tip.margin(), 2);
    EXPECT_TRUE(tip.windowFlags() & Qt::ToolTip);
}

TEST(RowHeight, FromTheFontHeight) {
    // The pairs fit half the font height in whole numbers, times 3.5, rounded down: 13 gives 6 and
    // then 21, while 7 gives 3 and then 10, not 10.5 or 12.
    const std::pair<int, int> cases[] = {{13, 21}, {16, 28}, {8, 14}, {7, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(PropTreeRowHeight(c.first), c.second) << c.first;
    }
}

TEST(SearchWidget, OffersEveryNameThatContainsTheTypedText) {
    CStringSearchWidget search;
    QSignalSpy chosen(&search, &CStringSearchWidget::SigStringSelected);
    EXPECT_EQ(search.GetEdit()->text(), "Input Key Words");
    search.SlotSetOriginalStringList({"AcquisitionMode", "Gain", "GainAuto", "Width", "TriggerMode"});
    auto* model = static_cast<QStringListModel*>(search.GetCompleter()->model());
    EXPECT_EQ(model->stringList().size(), 5);
    // The completer shows its model unfiltered, and the widget does the matching by exchanging the
    // model's list. That allows a match inside a name, such as "uisi", whatever the case.
    EXPECT_EQ(search.GetCompleter()->completionMode(), QCompleter::UnfilteredPopupCompletion);
    struct Case {
        const char* typed;
        QStringList offered;
    };
    const Case cases[] = {
        {"gain", {"Gain", "GainAuto"}},
        {"MODE", {"AcquisitionMode", "TriggerMode"}},
        {"uisi", {"AcquisitionMode"}},
        {"xyz", {}},
        {"", {"AcquisitionMode", "Gain", "GainAuto", "Width", "TriggerMode"}},
    };
    for (const Case& c : cases) {
        search.GetEdit()->clear();
        QTest::keyClicks(search.GetEdit(), c.typed);
        // Clearing the field emits no textEdited, and an empty text sends no keys, so the signal
        // is sent by hand. The full list must then return although "xyz" had just emptied it,
        // which shows that filtering starts from the original names.
        if (*c.typed == '\0') {
            emit search.GetEdit()->textEdited("");
        }
        EXPECT_EQ(model->stringList(), c.offered) << c.typed;
    }
    // A programmatic text does not filter; a new list shows whole and keeps the field's text.
    search.GetEdit()->setText("Width");
    search.SlotSetOriginalStringList({"A", "B"});
    EXPECT_EQ(model->stringList(), (QStringList{"A", "B"}));
    EXPECT_EQ(search.GetEdit()->text(), "Width");
    // Stands in for the user picking an offer: the name goes into the field and is passed on
    // exactly once.
    emit search.GetCompleter()->activated(QString("B"));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.first().first().toString(), "B");
    EXPECT_EQ(search.GetEdit()->text(), "B");
}

}  // namespace

int main(int argc, char** argv) {
    // The widgets, palette and event loop waits above need a QApplication that lives through the
    // whole run, which a plain gtest main does not create.
    return RunFeatureTests(argc, argv);
}
