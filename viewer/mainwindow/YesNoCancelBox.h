// A question box with Yes, No and Cancel; Cancel is the default and any other way out.
#pragma once

#include <QMessageBox>

class QPushButton;

class CYesNoCancelBox : public QMessageBox {
    Q_OBJECT
public:
    CYesNoCancelBox(const QString& text, QWidget* parent);
    bool IsConstructed() const { return m_constructed; }
    // QMessageBox::Yes, QMessageBox::No or QMessageBox::Cancel.
    int DoExec();

private:
    bool m_constructed = false;
    QPushButton* m_yesButton = nullptr;
    QPushButton* m_noButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
