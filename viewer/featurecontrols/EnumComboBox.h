// The entries of an enumeration; reports only a pick of the user that differs from the shown one.
#pragma once

#include <QComboBox>

class CEnumComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CEnumComboBox(QWidget* parent = nullptr);

signals:
    void SigSelectionChanged(int index);
    void SigSelectionChanged(QString text);

public slots:
    void SlotSetCurrentSelection(int index);
    void SlotSetCurrentSelection(QString text);

private slots:
    void __SlotSelectionChanged(int index);

private:
    int m_RememberedIndex = -1;
};
