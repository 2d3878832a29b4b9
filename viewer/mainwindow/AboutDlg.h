// The About box: logo, version and the notice line.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);

private:
    bool __CreateWidgets();
    void __ConnectSignalWithSlot();
    void __CreateLayout();

    QLabel* m_logoLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    QPushButton* m_okButton = nullptr;
};
