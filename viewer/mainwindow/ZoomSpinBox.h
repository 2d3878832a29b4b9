// The zoom box of the tool bar: any percent from the smallest to the largest zoom step, and
// one-step zoom in and out.
#pragma once

#include <QSpinBox>

class CZoomSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CZoomSpinBox(QWidget* parent = nullptr);

public slots:
    void SlotZoomInOnce();
    void SlotZoomOutOnce();
};
