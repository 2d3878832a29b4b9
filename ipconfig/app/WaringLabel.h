// The 16 x 16 warning sign beside a form field; hidden until a check fails.
#pragma once

#include <QLabel>

class CWaringLabel : public QLabel {
    Q_OBJECT
public:
    explicit CWaringLabel(QWidget* parent);
    void SetWarning(bool warning) { setVisible(warning); }
};
