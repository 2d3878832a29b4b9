/*
 * Drives the valid-bits dialog on a real QApplication and checks which entries its combo box
 * offers, which one it starts on, when it signals a change and what exec() returns. The tests
 * reach the widgets through findChild and the button texts, and watch SigValidBitChanged with a
 * QSignalSpy. The dialog that is run modally is operated from a timer, as exec() does not return
 * until it ends.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "childwindow/Raw2RGBParamDlg.h"

namespace {

TEST(CRaw2RGBParamDlg, ItemsFollowTheDepthAndTheChoiceFallsBack) {
    struct Case {
        int depth, validBits;
        QStringList items;
        int selected;
    };
    const QStringList all = {"0 -- 7", "1 -- 8", "2 -- 9", "3 -- 10", "4 -- 11"};
    // Depth 8 offers one window of eight bits, 10 three, 12 five, and 16 still five. A value past
    // the list has no single fallback: 4 at depth 10 selects the last entry, 7 at depth 12 the
    // first.
    const Case cases[] = {
        {8, 0, all.mid(0, 1), 0},  {10, 2, all.mid(0, 3), 2}, {10, 4, all.mid(0, 3), 2},  // too big
        {12, 7, all, 0},            {12, 4, all, 4},            {16, 3, all, 3},
        {8, 3, all.mid(0, 1), 0},
    };
    for (const Case& c : cases) {
        CRaw2RGBParamDlg dialog(c.depth, c.validBits, nullptr);
        QSignalSpy changes(&dialog, &CRaw2RGBParamDlg::SigValidBitChanged);
        ASSERT_TRUE(changes.isValid());
        auto* combo = dialog.findChild<CValidBitsComboBox*>();
        ASSERT_NE(nullptr, combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
            // The item data equals the index, so either can serve as the number of valid bits.
            EXPECT_EQ(i, combo->itemData(i).toInt());
        }
        EXPECT_EQ(c.items, items) << c.depth;
        EXPECT_EQ(c.selected, combo->currentIndex()) << c.depth << " " << c.validBits;
        EXPECT_EQ(c.validBits, dialog.GetValidBits());  // until the user picks
        EXPECT_EQ(0, changes.count());
    }
    CRaw2RGBParamDlg dialog(12, 4, nullptr);
    EXPECT_EQ("Setting Valid Bits for Display", dialog.windowTitle());
    // Shown, the dialog leaves the title its width and the title bar's controls their room.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 120);
    dialog.hide();
    EXPECT_EQ("Valid Bits for display", dialog.findChild<QLabel*>()->text());
}

// The selection is live while the dialog runs; Cancel and closing reject it, OK accepts it.
TEST(CRaw2RGBParamDlg, SelectionIsSignalledAtOnceAndTheButtonsDecide) {
    enum Ending { Ok, Cancel, Close };
    for (Ending ending : {Ok, Cancel, Close}) {
        CRaw2RGBParamDlg dialog(12, 4, nullptr);
        QSignalSpy changes(&dialog, &CRaw2RGBParamDlg::SigValidBitChanged);
        ASSERT_TRUE(changes.isValid());
        // exec() blocks in its own event loop, so the zero timer is queued first and fires once
        // that loop runs. The lambda may capture by reference because the locals outlive exec().
        QTimer::singleShot(0, &dialog, [&] {
            dialog.findChild<CValidBitsComboBox*>()->setCurrentIndex(1);
            ASSERT_EQ(1, changes.count());
            EXPECT_EQ(1, changes.at(0).at(0).toInt());
            for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
                if ((ending == Ok && button->text() == "OK") || (ending == Cancel && button->text() == "Cancel")) {
                    button->click();
                }
            }
            if (ending == Close) {
                dialog.close();
            }
        });
        const int result = dialog.exec();
        EXPECT_EQ(ending == Ok ? QDialog::Accepted : QDialog::Rejected, result) << ending;
        // Rejecting does not bring back the 4 given to the constructor: a caller that wants the
        // old value must keep it.
        EXPECT_EQ(1, dialog.GetValidBits());
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Google Test takes its own flags out of argv first. The application object must exist before
    // a test builds a widget.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
