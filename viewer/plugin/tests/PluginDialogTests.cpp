// The plug-in manager dialog in a real window: clicks on the rows, their check boxes and the
// buttons, over a manager of real test plug-ins.
#include "PluginManagerDialog.h"
#include "PluginTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

using namespace PluginTest;

namespace {

// Fixture over three initialized test plug-ins. Each test drives a dialog through real mouse
// events, then compares the table with what the manager reports as its whole list and its enabled
// list. The manager lives as long as the test, so a second dialog shows what the first one left
// behind.
class PluginDialogTest : public ::testing::Test {
protected:
    PluginDialogTest() : m_window({"observer", "inverter", "converter"})
    {
        // Empty settings give the plug-ins equal priority, so the starting order is the load order
        // given above.
        m_manager.reset(m_window.Loader.CreatePluginManager({}));
        std::list<std::string> errors;
        m_manager->DoInitAllPlugins(nullptr, errors);
    }
    // Runs before the members are destroyed, so the manager still exists when the plug-ins are
    // uninitialized.
    ~PluginDialogTest() override { m_manager->DoUninitAllPlugins(); }

    // The caller owns the dialog, which gets the manager as a raw pointer and so must go before
    // the fixture does. A window that fails to appear is recorded as a failure, but the test goes
    // on.
    std::unique_ptr<CPluginManagerDialog> Open()
    {
        auto dialog = std::make_unique<CPluginManagerDialog>(m_manager.get());
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    static QTableWidget* Table(QDialog* dialog) { return dialog->findChild<QTableWidget*>("m_pTablePluginList"); }
    // Looks the button up by its Qt object name; a name that doesn't match gives null.
    static QPushButton* Button(QDialog* dialog, const char* name) { return dialog->findChild<QPushButton*>(name); }
    static void Click(QDialog* dialog, const char* name) { QTest::mouseClick(Button(dialog, name), Qt::LeftButton); }

    // A click on the row's text, away from its check box.
    static void ClickRow(QTableWidget* table, int row)
    {
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the table itself.
        const QRect rect = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static void ClickCheckBox(QTableWidget* table, int row)
    {
        // An item's check box is painted, not a widget, so the style has to be asked where it
        // lies. Its answer depends on the option: without HasCheckIndicator there would be no box
        // to place.
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = table->visualItemRect(table->item(row, 0));
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = table->item(row, 0)->text();
        const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
    }
    // One string per row in display order: the name and its check state, such as "Test observer
    // \xc2\xb5 [x]". A state other than Checked gives "[ ]".
    static std::vector<std::string> Rows(QTableWidget* table)
    {
        std::vector<std::string> rows;
        for (int i = 0; i < table->rowCount(); ++i) {
            rows.push_back(table->item(i, 0)->text().toStdString() +
                           (table->item(i, 0)->checkState() == Qt::Checked ? " [x]" : " [ ]"));
        }
        return rows;
    }

    // Declared before the manager, so that it is built first and destroyed last: the manager is
    // made by its loader.
    CLoadedPlugins m_window;
    std::unique_ptr<Plugin::IPluginManager> m_manager;
};

// The two escaped bytes are one non-ASCII character in UTF-8, so the comparisons also check that
// names survive the way into Qt strings and back.
const std::string OBSERVER = "Test observer \xc2\xb5";
const std::string INVERTER = "Test inverter \xc2\xb5";
const std::string CONVERTER = "Test converter \xc2\xb5";

}  // namespace

TEST_F(PluginDialogTest, ShowsTheFormAndThePluginInformationWithoutEnablingApply)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "Plugin Manager");
    // 501 x 412, unless the introduction's one line needs a wider window in the font at hand.
    EXPECT_EQ(dialog->size(), QSize(501, 412).expandedTo(dialog->minimumSizeHint()));
    EXPECT_EQ(dialog->findChild<QLabel*>("m_pLabelIntroduction")->text(),
              "Please select plugins you need and unslected plugins will be disabled:");
    EXPECT_FALSE(Button(dialog.get(), "m_pBtnApply")->isEnabled());
    QTableWidget* table = Table(dialog.get());
    EXPECT_EQ(Rows(table), (std::vector<std::string>{OBSERVER + " [x]", INVERTER + " [x]", CONVERTER + " [x]"}));

    auto* info = dialog->findChild<QTextEdit*>("m_pEditPluginInfo");
    ClickRow(table, 1);
    EXPECT_EQ(info->toPlainText().toStdString(),
              "Name: " + INVERTER + "\nID: inverter-id\nFile Version: 1.0.1509.8291\nSpecification Version: 1.0\n\n"
                                    "Test plug-in.");
    ClickRow(table, 0);  // an empty description: the text ends in the two line breaks
    EXPECT_EQ(info->toPlainText().toStdString(),
              "Name: " + OBSERVER + "\nID: observer-id\nFile Version: 1.0.1509.8291\nSpecification Version: 1.0\n\n");
    // Selecting rows changes the information text but is no change to apply.
    EXPECT_FALSE(Button(dialog.get(), "m_pBtnApply")->isEnabled());
    EXPECT_TRUE(dialog->grab().save(QString(ZV_SCREENSHOT_DIR) + "/plugin-manager-dialog.png"));
}

TEST_F(PluginDialogTest, ReordersAndTogglesInTheDialogAndPublishesOnApplyAndOK)
{
    auto dialog = Open();
    QTableWidget* table = Table(dialog.get());
    QPushButton* apply = Button(dialog.get(), "m_pBtnApply");

    // Three moves that must do nothing: without a selection, up from the top and down from the
    // bottom. Apply staying disabled shows that none counts as a change.
    Click(dialog.get(), "m_pBtnIncreasePriority");  // no current row
    ClickRow(table, 0);
    Click(dialog.get(), "m_pBtnIncreasePriority");  // the first row
    ClickRow(table, 2);
    Click(dialog.get(), "m_pBtnDecreasePriority");  // the last row
    EXPECT_FALSE(apply->isEnabled());

    // Row 2 is still current, so the converter moves to row 1. The selection moves with it, and
    // another click would move the same plug-in again.
    Click(dialog.get(), "m_pBtnIncreasePriority");
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(Rows(table), (std::vector<std::string>{OBSERVER + " [x]", CONVERTER + " [x]", INVERTER + " [x]"}));
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_EQ(Names(m_manager->GetAllPluginAgencies()),
              (std::vector<std::string>{"observer", "inverter", "converter"}));  // not yet applied

    ClickCheckBox(table, 0);
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Unchecked);
    Click(dialog.get(), "m_pBtnApply");
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_TRUE(dialog->IsApplied());
    EXPECT_TRUE(dialog->isVisible());
    // The unchecked observer keeps its place in the whole list and is missing from the enabled
    // one.
    EXPECT_EQ(Names(m_manager->GetAllPluginAgencies()), (std::vector<std::string>{"observer", "converter", "inverter"}));
    EXPECT_EQ(Names(m_manager->GetEnabledPluginAgencies()), (std::vector<std::string>{"converter", "inverter"}));

    // Unchecking and checking again leaves the plug-in enabled.
    ClickCheckBox(table, 1);
    EXPECT_TRUE(apply->isEnabled());
    ClickCheckBox(table, 1);
    Click(dialog.get(), "m_pBtnOK");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Names(m_manager->GetEnabledPluginAgencies()), (std::vector<std::string>{"converter", "inverter"}));

    // A new dialog takes both the order and the check marks from the manager, so the observer
    // comes up unchecked.
    auto again = Open();
    EXPECT_EQ(Rows(Table(again.get())),
              (std::vector<std::string>{OBSERVER + " [ ]", CONVERTER + " [x]", INVERTER + " [x]"}));
}

TEST_F(PluginDialogTest, CancelDropsReordersAndEnableChoices)
{
    auto dialog = Open();
    QTableWidget* table = Table(dialog.get());
    ClickRow(table, 0);
    Click(dialog.get(), "m_pBtnDecreasePriority");
    ClickCheckBox(table, 2);
    // Taken with the changes still pending: inverter, observer, then the converter unchecked.
    const QImage shot = table->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    Click(dialog.get(), "m_pBtnCancel");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->IsApplied());

    // Had Cancel left its changes pending, this would publish inverter and observer, with the
    // converter disabled.
    m_manager->ApplyEnableStates();  // the next Apply, from another dialog or the window
    EXPECT_EQ(Names(m_manager->GetEnabledPluginAgencies()),
              (std::vector<std::string>{"observer", "inverter", "converter"}));
    auto again = Open();
    QTableWidget* table2 = Table(again.get());
    ClickRow(table2, 0);
    Click(again.get(), "m_pBtnDecreasePriority");
    Click(again.get(), "m_pBtnOK");
    EXPECT_EQ(Names(m_manager->GetAllPluginAgencies()), (std::vector<std::string>{"inverter", "observer", "converter"}));
    // Both tables show the same order, but here the converter is checked, so the pictures must
    // differ.
    EXPECT_NE(table2->grab().toImage(), shot);
}

// QApplication must exist before the first widget. The screenshot folder is made up front because
// saving an image doesn't create folders.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
