// The form's question box: Yes, No (the default) or closed.
#pragma once

#include <QMessageBox>

class CYesNoCancelBox : public QMessageBox {
    Q_OBJECT
public:
    CYesNoCancelBox(const QString& text, QWidget* parent);
    bool IsValid() const { return m_valid; }
    // QMessageBox::Yes, QMessageBox::No, or QMessageBox::Cancel when closed otherwise.
    int Exec();

private:
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    bool m_valid = false;
};
