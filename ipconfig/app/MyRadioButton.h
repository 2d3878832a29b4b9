// A radio button that checks itself before Up, Down or Tab move the focus on.
#pragma once

#include <QRadioButton>

class CMyRadioButton : public QRadioButton {
    Q_OBJECT
public:
    CMyRadioButton(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
