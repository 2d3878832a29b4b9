// The About box the suite's programs share: logo, version line and notice line.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // The logo is also the window icon; the title is "About " and the application name.
    CAboutDlg(QWidget* parent, const QPixmap& logo, const QString& version, const QString& noticeYears);

private:
    bool __CreateWidgets(const QPixmap& logo, const QString& version, const QString& noticeYears);
    void __ConnectSignalWithSlot();
    void __CreateLayout();

    QLabel* m_logoLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_okButton = nullptr;
};
