// The dialog that picks which eight bits of a 10- or 12-bit pixel the live view shows. Every
// change of the selection is signalled at once, so that the live image follows it.
#pragma once

#include <QComboBox>
#include <QDialog>

class QLabel;
class QPushButton;

using QM_VALID_BIT = int;  // v: bits v to v + 7

class CValidBitsComboBox : public QComboBox {
    Q_OBJECT
public:
    // One item for each choice that the pixel depth holds: "0 -- 7" from 8 bits up to "4 -- 11".
    CValidBitsComboBox(int pixelDepth, QWidget* parent);
    void SetValidBits(QM_VALID_BIT validBits);
};

class CRaw2RGBParamDlg : public QDialog {
    Q_OBJECT
public:
    CRaw2RGBParamDlg(int pixelDepth, QM_VALID_BIT validBits, QWidget* parent);
    QM_VALID_BIT GetValidBits() const { return m_validBits; }

signals:
    void SigValidBitChanged(QM_VALID_BIT validBits);

private slots:
    void __SlotSetValidBits(int index);

private:
    QM_VALID_BIT m_validBits;
    QLabel* m_label = nullptr;
    CValidBitsComboBox* m_comboBox = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
