// "true" and "false"; reports only a pick of the user that differs from the shown entry.
#pragma once

#include <QComboBox>

class CBoolComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CBoolComboBox(QWidget* parent = nullptr);

signals:
    void SigSelectionChanged(bool value);

public slots:
    void SlotSetCurrentSelection(bool value);

private slots:
    void __SlotSelectionChanged(int index);

private:
    int m_RememberedIndex = -1;
};
