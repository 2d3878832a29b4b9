// Integer spin box whose confirmed values lie on its minimum + k * single step grid.
#pragma once

#include <QSpinBox>

class QIntValidator;

class CIntSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit CIntSpinBox(QWidget* parent = nullptr);
    void CommitText();

signals:
    void SigValueChanged(int value);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

private slots:
    void __SlotCorrectValue(int value);

private:
    QIntValidator* m_pValidator = nullptr;
};
