// Double spin box that reports only values on its minimum + k * single step grid; exponent
// notation and extra decimals may be typed and are settled when editing finishes.
#pragma once

#include <QDoubleSpinBox>

class QDoubleValidator;

class CDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit CDoubleSpinBox(QWidget* parent = nullptr);
    void CommitText();
    // At least 4 decimals, and as many more as the step needs to be shown exactly.
    static int DecimalsForStep(double step);

signals:
    void SigValueChanged(double value);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;

private slots:
    void __SlotCorrectValue(double value);

private:
    QDoubleValidator* m_pValidator = nullptr;
};
