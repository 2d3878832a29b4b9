/*
 * Offers the possible windows of eight adjacent bits in a combo box and passes each new choice on
 * by signal while the dialog is still open. The box stores the lowest shown bit as item data, in
 * ascending order from 0, so an item's index and its value are the same number. SetValidBits
 * relies on that to turn a value into an index, and __SlotSetValidBits reads the value back from
 * the item data.
 */
#include "childwindow/Raw2RGBParamDlg.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "mainwindow/Diagnostics.h"

// A depth of 10 passes the test for bits 0, 1 and 2 and ends with "2 -- 9"; a depth of 12 gets all
// five items; a depth below 8 gets none.
CValidBitsComboBox::CValidBitsComboBox(int pixelDepth, QWidget* parent) : QComboBox(parent) {
    static const char* const kTexts[] = {QT_TR_NOOP("0 -- 7"), QT_TR_NOOP("1 -- 8"), QT_TR_NOOP("2 -- 9"),
                                         QT_TR_NOOP("3 -- 10"), QT_TR_NOOP("4 -- 11")};
    for (int bits = 0; bits < 5 && pixelDepth >= 8 + bits; ++bits) {
        addItem(QIcon(), tr(kTexts[bits]), bits);
    }
}

void CValidBitsComboBox::SetValidBits(QM_VALID_BIT validBits) {
    int index = validBits;
    if (validBits < 0 || validBits > 4) {
        ZV_WARNING << "Invalid Bits";
        index = 0;
    }
    // The depth may offer fewer items than the range check allows: with 10-bit pixels a value of 4
    // falls back to index 2. An empty box gives -1, which selects nothing.
    if (index > count() - 1) {
        ZV_WARNING << "Too big combo index";
        index = count() - 1;
    }
    setCurrentIndex(index);
}

CRaw2RGBParamDlg::CRaw2RGBParamDlg(int pixelDepth, QM_VALID_BIT validBits, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint), m_validBits(validBits) {
    qRegisterMetaType<QM_VALID_BIT>("QM_VALID_BIT");  // the signal's argument also crosses threads
    m_label = new QLabel(tr("Valid Bits for display"), this);
    m_comboBox = new CValidBitsComboBox(pixelDepth, this);
    m_comboBox->SetValidBits(validBits);  // before the connection: the initial choice is no change
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would then
    // take the Enter key from OK.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_ok->setDefault(true);

    auto* choiceRow = new QHBoxLayout;
    choiceRow->addStretch();
    choiceRow->addWidget(m_label);
    choiceRow->addWidget(m_comboBox);
    choiceRow->addStretch();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_ok);
    buttonRow->addWidget(m_cancel);
    buttonRow->addStretch();
    auto* column = new QVBoxLayout(this);
    column->addStretch();
    column->addLayout(choiceRow);
    column->addStretch();
    column->addLayout(buttonRow);

    connect(m_comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CRaw2RGBParamDlg::__SlotSetValidBits);
    // Neither button touches m_validBits: after Cancel, GetValidBits still returns the last
    // selection, which has been signalled already.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setWindowTitle(tr("Setting Valid Bits for Display"));
    // Room for the title beside the window manager's icon and buttons, which would elide it.
    constexpr int kTitleBarControls = 160;
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarControls);
}

void CRaw2RGBParamDlg::__SlotSetValidBits(int index) {
    m_validBits = m_comboBox->itemData(index, Qt::UserRole).toInt();
    emit SigValidBitChanged(m_validBits);
}
