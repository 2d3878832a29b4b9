// Editors of integers beyond the 32-bit editor: a decimal spin box up to +-(2^52 - 1), written
// even while hidden, and a hexadecimal one ("0x", upper-case digits), written while visible.
#pragma once

#include <QDoubleSpinBox>

#include "featurecontrols/DoubleSpinBox.h"
#include "featurecontrols/FeatureWidget.h"

class QRegExpValidator;

// An integer box built on a double, because QSpinBox works on int and cannot go beyond 32 bits.
class CInt64Editor : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit CInt64Editor(QWidget* parent = nullptr);
    qlonglong GetValue() const { return qlonglong(value()); }

signals:
    // Follows each valueChanged of the box, with the double cast to an integer.
    void SigValueChanged(qlonglong value);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

private slots:
    void __SlotValueChanged(double value);

private:
    // Child of the spin box, which deletes it.
    QRegExpValidator* m_pValidator = nullptr;
};

// Takes its change signal from CDoubleSpinBox and adds the hexadecimal text form and an integer
// signal.
class CHexSpinBox : public CDoubleSpinBox {
    Q_OBJECT
public:
    explicit CHexSpinBox(QWidget* parent = nullptr);
    qlonglong GetValue() const { return qlonglong(value()); }

signals:
    // Has a name of its own because the base already emits SigValueChanged with a double.
    void SigHexValueChanged(qlonglong value);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;

private slots:
    void __SlotValueChanged(double value);

private:
    QRegExpValidator* m_pValidator = nullptr;
};

// Refuses nodes whose range leaves the two limits below, so each value it binds converts to double
// and back without loss.
class CInt64NodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CInt64NodeEditor(QWidget* parent = nullptr);
    CInt64Editor* GetSpinBox() const { return m_pSpinBox; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(qlonglong value);

private:
    // Set by binding and null until then; the editor does not own the node.
    GenApi::IInteger* m_pInteger = nullptr;
    CInt64Editor* m_pSpinBox = nullptr;
    const int64_t m_LowestMinimum = -4503599627370495LL;
    // This is 2^52 - 1, and the lower limit is its negative.
    const int64_t m_HighestMaximum = 4503599627370495LL;
};

// Unlike the decimal editor it has no range limits of its own, and it writes to the node only
// while visible.
class CHexNodeEditor : public CFeatureWidget {
    Q_OBJECT
public:
    explicit CHexNodeEditor(QWidget* parent = nullptr);
    CHexSpinBox* GetSpinBox() const { return m_pSpinBox; }

protected:
    bool _DoSetFeatureNode(GenApi::INode* node, QString& errorText) override;

private slots:
    void __SlotSaveGuiValue(qlonglong value);

private:
    GenApi::IInteger* m_pInteger = nullptr;
    // Created with the editor as parent, so Qt deletes it together with the editor.
    CHexSpinBox* m_pSpinBox = nullptr;
};
