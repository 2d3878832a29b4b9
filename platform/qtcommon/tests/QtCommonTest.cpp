// The GB2312 helper and the About box, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "qtcommon/AboutDlg.h"
#include "qtcommon/Gb2312.h"

TEST(QtCommonTest, Gb2312BothWays) {
    const std::pair<const char*, QString> rows[] = {
        {"select() Timeout\xA3\xA1", QString("select() Timeout") + QChar(0xFF01)},
        {"\xC9\xE8\xB1\xB8", QString::fromUtf8("设备")},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [bytes, text] : rows) {
        EXPECT_EQ(ZvQt::FromGb2312(bytes), text) << bytes;
        EXPECT_EQ(ZvQt::ToGb2312(text), QByteArray(bytes));
    }
    // The explicit size carries the conversion past the embedded zero: five bytes give five
    // characters, where a zero-terminated read would stop after two.
    EXPECT_EQ(ZvQt::FromGb2312("ab\0cd", 5).size(), 5);
    EXPECT_TRUE(ZvQt::FromGb2312(nullptr).isNull());
}

TEST(QtCommonTest, AboutBoxShowsLogoVersionAndTitle) {
    QPixmap logo(24, 24);
    logo.fill(Qt::blue);
    QApplication::setApplicationName("ZvTool");
    CAboutDlg dialog(nullptr, logo, "1,0,1504,8221", "2024-2026");
    EXPECT_EQ(dialog.windowTitle(), "About ZvTool");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    // Asserted, because the checks below index both labels: the first found holds the logo, the
    // second the version text.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
    EXPECT_TRUE(labels[1]->text().startsWith("Version: 1,0,1504,8221<br><br>"));
    QPushButton* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    dialog.show();
    // click() runs the connected slots before it returns, so the result can be read without an
    // event loop.
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

int main(int argc, char** argv) {
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
