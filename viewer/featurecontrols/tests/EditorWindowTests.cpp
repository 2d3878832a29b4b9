// The editors used as a person would, each in a real window on the Xvfb screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "EditorTestSupport.h"
#include "featurecontrols/BoolNodeEditor.h"
#include "featurecontrols/CollectingNodeEditors.h"
#include "featurecontrols/CommandNodeEditor.h"
#include "featurecontrols/DoubleSpinBox.h"
#include "featurecontrols/EnumNodeEditor.h"
#include "featurecontrols/FeatureWidgetFactory.h"
#include "featurecontrols/FloatNodeEditor.h"
#include "featurecontrols/Int64NodeEditor.h"
#include "featurecontrols/IntSpinBox.h"
#include "featurecontrols/IntegerEditor.h"
#include "featurecontrols/IntegerNodeEditor.h"
#include "featurecontrols/StepIntegerSlider.h"
#include "featurewindow/GenApiNodeWriter.h"

// Reaches the factory's creators of the two editors that no node kind leads to.
class CFeatureWidgetFactoryProbe {
public:
    // CreateWidget returns no editor for HexValue, as the node kind table shows, so the test calls
    // this creator itself. The cast yields null for a node that is not an integer, so the caller
    // has to pass an integer node. The factory is a temporary that is gone when the call returns,
    // while the editor lives on and belongs to the caller.
    static CFeatureWidget* Hex(GenApi::INode* node, QString& error) {
        return CFeatureWidgetFactory()._CreateHexIntegerWidget(dynamic_cast<GenApi::IInteger*>(node), error);
    }
    static CFeatureWidget* Wide(GenApi::INode* node, QString& error) {
        return CFeatureWidgetFactory()._CreateInt64Widget(dynamic_cast<GenApi::IInteger*>(node), error);
    }
};

namespace {

// One editor of the map's node in a window of its own, the way the tree's cell holds it.
class EditorWindow : public testing::Test {
protected:
    // Creates the editor the way the application does, by node kind, and names the class the test
    // expects to get. Host reports a mismatch and returns null, so callers check the result with
    // ASSERT_NE before using it.
    template <class Editor>
    Editor* Open(const char* node) {
        QString error;
        // Host takes error by reference, so it sees the text CreateWidget has written by the time
        // its body runs, whichever argument is evaluated first.
        return Host<Editor>(CFeatureWidgetFactory().CreateWidget(m_Map.Node(node), error), error);
    }
    // Takes ownership of the widget: it ends up as a child of the new window or is deleted.
    // Passing CFeatureWidget as Editor accepts an editor of any class.
    template <class Editor>
    Editor* Host(CFeatureWidget* widget, const QString& error) {
        // Assigning the new window destroys the previous one with everything still inside it. A
        // pointer from an earlier Open or Host that was not deleted by the test is invalid from
        // here on.
        m_Window = std::make_unique<QWidget>();
        auto* editor = dynamic_cast<Editor*>(widget);
        EXPECT_NE(editor, nullptr) << error.toStdString();
        if (editor == nullptr) {
            // The widget has no parent yet, so nothing else would free an editor of the wrong
            // class. Deleting null, when the factory made none, does nothing.
            delete widget;
            return nullptr;
        }
        // The layout is installed on the window, so adding the editor also makes the window its
        // parent. From then on the window deletes it, unless the test does so first.
        auto* layout = new QHBoxLayout(m_Window.get());
        layout->addWidget(editor);
        m_Window->resize(320, 40);
        m_Window->show();
        // Key input, focus and grabbed pictures need a window that is really on the screen, so the
        // test does not go on before it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_Window.get()));
        // Connected without a context object, so the lambda runs directly inside the emit, and a
        // test can look at the lists right after a click or key. Signals sent while the editor was
        // being constructed are not recorded.
        QObject::connect(editor, &CFeatureWidget::SigWriteFailed, [this](const GenApi::INode*, QString text) { m_Failures << text; });
        QObject::connect(editor, &CFeatureWidget::SigWriteSuccess, [this](const GenApi::INode*) { ++m_Successes; });
        return editor;
    }
    // Selecting everything first makes the typed keys replace the old text instead of adding to
    // it, and Return ends the edit. For a spin box the line is its inner line edit, while a plain
    // line editor is passed for both parameters.
    static void Type(QWidget* box, QLineEdit* line, const QString& text) {
        box->setFocus();
        line->selectAll();
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Return);
    }
    // A name used twice in a run overwrites the earlier picture, so a loop with a fixed name
    // leaves the picture of its last pass.
    void Screenshot(const char* name) {
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        m_Window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/featureeditor_" + name + ".png");
    }
    // Converts to signed so that negative values compare directly: a register holding 0x80000001
    // gives -2147483647.
    int32_t Register(size_t address) const { return int32_t(m_Map.port.Load32LE(address)); }

    // Comes before m_Window so that it is destroyed after it. Editors still in the window then go
    // away while the nodes they show exist.
    CEditorNodeMap m_Map;
    std::unique_ptr<QWidget> m_Window;
    // Texts and successes add up over all editors opened in one test. A test that counts per
    // editor has to reset them itself, as the command test does with m_Successes.
    QStringList m_Failures;
    int m_Successes = 0;
};

TEST_F(EditorWindow, TypedIntegersEndOnTheGridAndReachTheNode) {
    struct CASE {
        const char* node;
        size_t address;
        const char* typed;
        int expected;
    };
    // -5..100 step 10: half a step goes up, and nothing above the maximum leaves the grid.
    const std::vector<CASE> cases = {
        {"Grid", 0x00, "47", 45}, {"Grid", 0x00, "50", 55}, {"Grid", 0x00, "100", 95},
        {"Grid", 0x00, "250", 95}, {"Top", 0x04, "250", 100},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.typed);
        // A value set behind GenApi's back, so each row starts from the node's first value.
        m_Map.port.Store32LE(c.address, 5 * (c.address == 0));
        // GenApi may still hold the value from the previous row. Without this the new editor could
        // start from that cached value and not from the one just stored.
        m_Map.Node(c.node)->InvalidateNode();
        auto* editor = Open<CIntegerNodeEditor>(c.node);
        ASSERT_NE(editor, nullptr);
        CIntSpinBox* box = editor->GetRowEditor()->GetSpinBox();
        Type(box, box->findChild<QLineEdit*>(), c.typed);
        EXPECT_EQ(box->value(), c.expected);
        EXPECT_EQ(editor->GetRowEditor()->GetSlider()->GetValue(), c.expected);
        EXPECT_EQ(editor->GetGuiValue().toLongLong(), c.expected);
        // The integer editor's write is deferred by a timed writer, so the register is polled for
        // up to two seconds, while the widgets above already agree at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Register(c.address) == c.expected; }, 2000));
        if (c.expected == 95) {
            Screenshot("integer");
        }
        // Gone before the next row stores its start value, so no old editor is left to react to
        // the change.
        delete editor;
    }
}

// All three ways of stepping have to move the value by 10 and stay on the grid -5, 5, 15 and so
// on, with the spin box and the slider in step.
TEST_F(EditorWindow, ArrowsWheelAndSliderStepTheIntegerByItsIncrement) {
    auto* editor = Open<CIntegerNodeEditor>("Grid");
    ASSERT_NE(editor, nullptr);
    CIntSpinBox* box = editor->GetRowEditor()->GetSpinBox();
    CSlider* slider = editor->GetRowEditor()->GetSlider()->GetInnerSlider();
    // The slider counts steps, not values: 105 / 10 leaves 10 whole steps, and position p stands
    // for -5 + 10 * p.
    EXPECT_EQ(slider->maximum(), 10);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->value(), 15);
    struct WHEEL {
        int delta;
        int expected;
    };
    // Delivers the event to the slider at once and reports whether it was accepted, so the caller
    // can tell a used wheel turn from one left to the parents. The second delta is the angle,
    // where 120 is one notch of a usual wheel.
    const auto Wheel = [&](int delta) {
        const QPoint at = slider->rect().center();
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        return wheel.isAccepted();
    };
    // Without the keyboard focus in the editor the wheel is left to the parents.
    m_Window->activateWindow();
    // Keyboard focus takes effect only in the active window, so the focus checks below would mean
    // nothing before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_Window.get()));
    box->clearFocus();
    EXPECT_FALSE(Wheel(240));
    EXPECT_EQ(box->value(), 15);
    box->setFocus();
    // From 15, two notches add two steps and give 35. Half a notch still counts as a whole step
    // and gives 45, and one notch back returns to 35.
    for (const WHEEL& w : std::vector<WHEEL>{{240, 35}, {60, 45}, {-120, 35}}) {
        EXPECT_TRUE(Wheel(w.delta));
        EXPECT_EQ(box->value(), w.expected) << w.delta;
    }
    // A drag across every position: the writes are thinned, and the last value lands.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->GetWriter().HasPendingValue(); }, 2000));
    m_Map.port.writes = 0;
    // Eleven positions, ending at 10, which is -5 + 10 * 10 = 95.
    for (int position = 0; position <= 10; ++position) {
        slider->setSliderPosition(position);
    }
    EXPECT_EQ(box->value(), 95);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Register(0x00) == 95; }, 2000));
    // Two writes at most for eleven slider changes shows that values in between are dropped and
    // not queued up.
    EXPECT_LE(m_Map.port.writes, 2);
    EXPECT_TRUE(m_Failures.isEmpty());
}

// A float without an increment has no spin box: its arrows step the value by 1 within the range
// and stay in the editor, where the tree would take them for a change of row.
TEST_F(EditorWindow, ArrowsStepAFloatWithoutIncrementByOne) {
    auto* editor = Open<CNoIncFloatNodeEditor>("Free");
    ASSERT_NE(editor, nullptr);
    CNoIncFloatEditor* line = editor->GetLineEdit();
    // Starts close to the maximum of 5000 so that the second step runs into it: 4998.5 goes to
    // 4999.5, then to 5000 and not 5000.5, and one step down from there gives 4999.
    Type(line, line, "4998.5");
    struct KEY {
        Qt::Key key;
        const char* shown;
    };
    for (const KEY& k : {KEY{Qt::Key_Up, "4999.5000"}, KEY{Qt::Key_Up, "5000.0000"}, KEY{Qt::Key_Down, "4999.0000"}}) {
        // The event is built by hand because the test needs to look at its accepted flag
        // afterwards, which QTest::keyClick does not give back.
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
        QApplication::sendEvent(line, &press);
        EXPECT_TRUE(press.isAccepted()) << k.shown;
        EXPECT_EQ(line->text(), k.shown);
    }
    // Kept for the tree's commit, as a typed value is.
    EXPECT_EQ(editor->GetGuiValue().toDouble(), 4999.0);
}

// A 32-bit range with many more positions than a slider holds: no overflow, and the spin box
// keeps every value exact.
TEST_F(EditorWindow, FullRangeIntegerSlider) {
    auto* editor = Open<CIntegerNodeEditor>("FullRange");
    ASSERT_NE(editor, nullptr);
    CSlider* slider = editor->GetRowEditor()->GetSlider()->GetInnerSlider();
    // The range covers 4294967295 steps, more than the int that QSlider uses can hold. A count
    // that wrapped around could come out as zero or negative.
    EXPECT_GT(slider->maximum(), 0);
    CIntSpinBox* box = editor->GetRowEditor()->GetSpinBox();
    Type(box, box->findChild<QLineEdit*>(), "2147483647");
    EXPECT_EQ(box->value(), 2147483647);
    // Goes from the top to almost the bottom in one edit. The distance of 4294967294 does not fit
    // into 32 bits either, so a difference taken in int would go wrong here.
    Type(box, box->findChild<QLineEdit*>(), "-2147483647");
    EXPECT_EQ(box->value(), -2147483647);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Register(0x08) == -2147483647; }, 2000));
}

// Steps are counted from the minimum 0. 3.3 is 6.6 increments of 0.5 and ends at 3.5, while the
// exact half at 3.25, 6.5 increments, ends at 3.0, unlike the integer editor's half step.
// Exponents are accepted, so 1e1 gives 10, and 250 is held to the maximum of 100.
TEST_F(EditorWindow, TypedFloatsSnapToTheIncrement) {
    struct CASE {
        const char* node;
        size_t address;
        const char* typed;
        double expected;
    };
    const std::vector<CASE> cases = {
        {"Half", 0x30, "3.3", 3.5}, {"Half", 0x30, "3.25", 3.0}, {"Half", 0x30, "1e1", 10.0},
        {"Half", 0x30, "250", 100.0}, {"Fine", 0x38, "0.000123", 0.000123},
        {"Precise", 0x80, "1234.56789e0", 1234.57},  // the repaired text keeps 6 significant digits
    };
    // Rows for the same node go on from the register value the row before left behind. That does
    // no harm because Type replaces the whole text.
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.typed);
        auto* editor = Open<CFloatNodeEditor>(c.node);
        ASSERT_NE(editor, nullptr);
        CDoubleSpinBox* box = editor->GetSpinBox();
        Type(box, box->findChild<QLineEdit*>(), c.typed);
        EXPECT_NEAR(box->value(), c.expected, 1e-9);
        EXPECT_NEAR(editor->GetGuiValue().toDouble(), c.expected, 1e-9);
        // Read without waiting: the float editor has to have written by the time Return is
        // handled. The tolerance is far below the smallest increment, 0.000001, so a value one
        // step off fails.
        EXPECT_NEAR(m_Map.LoadDouble(c.address), c.expected, 1e-9);
        Screenshot("float");
        delete editor;
    }
}

TEST_F(EditorWindow, HexAndWideEditorsFromTheirCreators) {
    QString error;
    auto* hex = Host<CHexNodeEditor>(CFeatureWidgetFactoryProbe::Hex(m_Map.Node("HexValue"), error), error);
    ASSERT_NE(hex, nullptr);
    // 255 from the starting table, shown in hexadecimal. The arrow key below adds 1, since
    // HexValue declares no increment, and the register holds 256 right away.
    EXPECT_EQ(hex->GetSpinBox()->text(), QString("0xFF"));
    QTest::keyClick(hex->GetSpinBox(), Qt::Key_Up);
    EXPECT_EQ(m_Map.port.Load32LE(0x18), 256u);
    Screenshot("hex");
    delete hex;
    auto* wide = Host<CInt64NodeEditor>(CFeatureWidgetFactoryProbe::Wide(m_Map.Node("Wide"), error), error);
    ASSERT_NE(wide, nullptr);
    Type(wide->GetSpinBox(), wide->GetSpinBox()->findChild<QLineEdit*>(), "4294967296");
    EXPECT_EQ(wide->GetGuiValue().toLongLong(), 4294967296LL);
    // 4294967296 is 2 to the power of 32, one more than a 32-bit register can hold, so it shows up
    // as 1 in the upper word at 0x14.
    EXPECT_EQ(m_Map.port.Load32LE(0x14), 1u);
    Screenshot("wide");
}

TEST_F(EditorWindow, PicksWriteOnlyWhenTheyChangeTheEntry) {
    auto* flag = Open<CBoolNodeEditor>("Flag");
    ASSERT_NE(flag, nullptr);
    auto* combo = flag->findChild<QComboBox*>();
    EXPECT_EQ(combo->itemText(0), QString("true"));
    EXPECT_EQ(combo->currentIndex(), 1);
    // Stands for a person opening the list and choosing the entry that is already current, which
    // must not cause a write.
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(m_Map.port.writes, 0);
    combo->setFocus();
    // One entry up leads from index 1, false, to index 0, true, and the register takes the OnValue
    // 1.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(m_Map.port.Load32LE(0x48), 1u);
    EXPECT_EQ(m_Map.port.writes, 1);
    EXPECT_EQ(m_Successes, 1);
    Screenshot("bool");
    delete flag;

    auto* mode = Open<CEnumNodeEditor>("Mode");
    ASSERT_NE(mode, nullptr);
    combo = mode->findChild<QComboBox*>();
    EXPECT_EQ(combo->currentText(), QString("Low"));
    // Both editors work on the same port, so the write made by the flag has to be cleared before
    // the mode's writes are counted.
    m_Map.port.writes = 0;
    emit combo->activated(combo->currentIndex());
    EXPECT_EQ(m_Map.port.writes, 0);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(m_Map.port.Load32LE(0x4C), 255u);
    EXPECT_EQ(m_Map.port.writes, 1);
    EXPECT_EQ(mode->GetGuiValue().toString(), QString("High"));
    Screenshot("enum");
}

// A change made elsewhere shows at the next refresh without being written back.
TEST_F(EditorWindow, PickEditorsFollowTheNode) {
    auto* mode = Open<CEnumNodeEditor>("Mode");
    ASSERT_NE(mode, nullptr);
    dynamic_cast<GenApi::IEnumeration&>(*m_Map.Node("Mode")).SetIntValue(255);
    // Cleared after SetIntValue, whose own write goes through the same port. What is counted from
    // here on could come only from the editor.
    m_Map.port.writes = 0;
    auto* combo = mode->findChild<QComboBox*>();
    // The editor picks up the change by its own timed refresh, so the test keeps the event loop
    // running until the text follows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->currentText() == "High"; }, 2000));
    EXPECT_EQ(m_Map.port.writes, 0);
}

TEST_F(EditorWindow, CommandsRunUnlessAFilterTakesThemOver) {
    // The first pass has the filter claim the command, the second lets it through. The same click
    // must then give no write and no success signal, or one of each.
    for (bool handledByFilter : {true, false}) {
        SCOPED_TRACE(handledByFilter);
        m_Map.port.writes = 0;
        auto* command = Open<CCommandNodeEditor>("Fire");
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->GetButton()->text(), QString("Fire Now"));
        std::string filtered;
        // The handler answers by setting handled in the object it receives by reference. It has to
        // run inside the emit, because a queued call would answer after the editor had already
        // decided.
        QObject::connect(command, &CFeatureWidget::SigFilterCommand, command, [&](CFeatureInfo& info) {
            filtered = info.FeatureName;
            info.handled = handledByFilter;
        }, Qt::DirectConnection);
        QTest::mouseClick(command->GetButton(), Qt::LeftButton);
        EXPECT_EQ(filtered, "Fire");
        EXPECT_EQ(m_Map.port.writes, handledByFilter ? 0 : 1);
        EXPECT_EQ(m_Successes, handledByFilter ? 0 : 1);
        // A command has no value to commit, so an invalid variant is the expected answer.
        EXPECT_FALSE(command->GetGuiValue().isValid());
        Screenshot("command");
        delete command;
        m_Successes = 0;
    }
}

// The limit comes from the node's length of 4 bytes. "ab" and "cd" just fill it, and the "e" goes
// over it, which brings the colour and the tool tip. The text itself is kept whole, and removing
// one character takes the warning away.
TEST_F(EditorWindow, StringEditorColoursTheFifthByte) {
    auto* text = Open<CStringNodeEditor>("Text");
    ASSERT_NE(text, nullptr);
    QLineEdit* line = text->GetLineEdit();
    EXPECT_EQ(line->text(), QString("ab"));
    line->setFocus();
    // Puts the cursor behind "ab" with nothing selected, so the keys below add to the text.
    line->end(false);
    const QColor salmon(0xFF, 0x8C, 0x69);
    const auto background = [&] {
        const QImage image = line->grab().toImage();
        // Samples close to the right edge at half height, where a text this short does not reach,
        // so the pixel shows the background and not a letter.
        return image.pixelColor(image.width() - 6, image.height() / 2);
    };
    QTest::keyClicks(line, "cd");
    EXPECT_NE(background(), salmon);
    QTest::keyClicks(line, "e");
    EXPECT_EQ(text->styleSheet(), QString("background-color:#FF8C69"));
    EXPECT_EQ(background(), salmon);
    EXPECT_EQ(text->GetGuiValue().toString(), QString("abcde"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString("The bytes of the current string has exceeded the maximum"));
    Screenshot("string_too_long");
    QTest::keyClick(line, Qt::Key_Backspace);
    EXPECT_TRUE(text->styleSheet().isEmpty());
    EXPECT_NE(background(), salmon);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    // A character of two UTF-8 bytes counts as two.
    QTest::keyClick(line, Qt::Key_Backspace);
    line->insert(QString::fromUtf8("\xC3\xA9"));
    EXPECT_EQ(background(), salmon);
    // Typing alone writes nothing, as this editor collects its text until it is committed.
    EXPECT_EQ(m_Map.port.writes, 0);
}

// Committed the way the tree's delegate commits: take the typed text, read the GUI value, write.
TEST_F(EditorWindow, CollectingEditorsCommitThroughTheWriter) {
    struct CASE {
        const char* node;
        const char* typed;
        QVariant gui;
    };
    // 99999 is above Free's maximum, so the value read after the commit is 5000. The order matters
    // for the last check: the row with 1e3 comes first, and the register ends with the value of
    // the later row.
    const std::vector<CASE> cases = {
        {"Address", "10.1.2.3", QString("10.1.2.3")},
        {"Free", "1e3", 1000.0},
        {"Free", "99999", 5000.0},
        {"Text", "wxyz", QString("wxyz")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " " + c.typed);
        QString error;
        CFeatureWidget* editor = CFeatureWidgetFactory().CreateWidget(m_Map.Node(c.node), error);
        ASSERT_NE(Host<CFeatureWidget>(editor, error), nullptr);
        auto* line = editor->findChild<QLineEdit*>();
        line->setFocus();
        line->selectAll();
        // Empties the editor before typing. No Return follows, unlike in Type, because
        // _DoCommitGuiValue below is the step that takes the text.
        QTest::keyClick(line, Qt::Key_Delete);
        line->home(false);
        QTest::keyClicks(line, c.typed);
        editor->_DoCommitGuiValue();
        EXPECT_EQ(editor->GetGuiValue(), c.gui);
        // The editor only supplies the value here. The write is made by the separate writer, which
        // is why the registers can be checked without waiting.
        EXPECT_TRUE(CGenApiNodeWriter(m_Map.Node(c.node)).WriteDataToNode(editor->GetGuiValue(), error)) << error.toStdString();
        Screenshot(c.node);
        delete editor;
    }
    EXPECT_EQ(m_Map.port.Load32LE(0x1C), 0x0A010203u);
    EXPECT_EQ(m_Map.LoadDouble(0x40), 5000.0);
}

// A hidden editor only keeps the value for the delegate; the wide editor alone writes anyway.
TEST_F(EditorWindow, HiddenEditorsWriteOnlyWhereTheyMust) {
    // create and change belong together: change casts without a check to the class that create of
    // the same row returns, so the two have to be altered as a pair.
    struct CASE {
        const char* name;
        std::function<CFeatureWidget*(QString&)> create;
        std::function<void(CFeatureWidget*)> change;
        QVariant gui;
        int writes;
    };
    const std::vector<CASE> cases = {
        {"integer", [&](QString& e) { return CFeatureWidgetFactory().CreateWidget(m_Map.Node("Grid"), e); },
         [](CFeatureWidget* w) { static_cast<CIntegerNodeEditor*>(w)->GetRowEditor()->SlotSetValue(25); }, qlonglong(25), 0},
        {"float", [&](QString& e) { return CFeatureWidgetFactory().CreateWidget(m_Map.Node("Half"), e); },
         [](CFeatureWidget* w) { static_cast<CFloatNodeEditor*>(w)->GetSpinBox()->setValue(7.5); }, 7.5, 0},
        {"hex", [&](QString& e) { return CFeatureWidgetFactoryProbe::Hex(m_Map.Node("HexValue"), e); },
         [](CFeatureWidget* w) { static_cast<CHexNodeEditor*>(w)->GetSpinBox()->setValue(16); }, qlonglong(16), 0},
        {"wide", [&](QString& e) { return CFeatureWidgetFactoryProbe::Wide(m_Map.Node("Wide"), e); },
         [](CFeatureWidget* w) { static_cast<CInt64NodeEditor*>(w)->GetSpinBox()->setValue(9); }, qlonglong(9), 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // These editors are never put into a window, so no parent would free them, and they stay
        // hidden for the whole row.
        std::unique_ptr<CFeatureWidget> editor(c.create(error));
        ASSERT_NE(editor, nullptr) << error.toStdString();
        // Cleared after construction and before the change, so that just the change itself is
        // counted.
        m_Map.port.writes = 0;
        c.change(editor.get());
        QTest::qWait(150);  // past the timed writer's deferral
        EXPECT_EQ(editor->GetGuiValue(), c.gui);
        EXPECT_EQ(m_Map.port.writes, c.writes);
    }
}

TEST_F(EditorWindow, AddressEditorShowsTheDottedValue) {
    auto* address = Open<CIPv4NodeEditor>("Address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetLineEdit()->text(), QString("192.168.0.1"));
    EXPECT_EQ(address->GetGuiValue().toString(), QString("192.168.0.1"));
    Screenshot("ipv4");
}

// The node is readable, so it gets an editor, but its register has access mode RO. The edit is
// accepted on screen, the deferred write then fails, and the reason arrives through
// SigWriteFailed.
TEST_F(EditorWindow, RefusedWriteReportsGenApisDescription) {
    auto* editor = Open<CIntegerNodeEditor>("ReadOnly");
    ASSERT_NE(editor, nullptr);
    CIntSpinBox* box = editor->GetRowEditor()->GetSpinBox();
    Type(box, box->findChild<QLineEdit*>(), "12");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_Failures.isEmpty(); }, 2000));
    EXPECT_FALSE(m_Failures.value(0).isEmpty());
    // The typed 12 stays visible after the refusal, and the port has seen no write, so the refusal
    // comes before any data reaches the device.
    EXPECT_EQ(box->value(), 12);
    EXPECT_EQ(m_Map.port.writes, 0);
}

}  // namespace
