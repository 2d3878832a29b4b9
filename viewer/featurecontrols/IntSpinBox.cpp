/*
 * Confirms typed or stepped values and passes on only those that CorrectValue leaves unchanged.
 * Qt's valueChanged enters __SlotCorrectValue; an off-grid value is set again corrected, and the
 * second valueChanged then emits SigValueChanged. With range -5..100 and step 10, 47 becomes 45
 * and listeners hear 45 alone.
 */
#include "featurecontrols/IntSpinBox.h"

#include <QIntValidator>

#include "featurecontrols/CorrectValue.h"
#include "featurecontrols/FeatureWidget.h"

CIntSpinBox::CIntSpinBox(QWidget* parent) : QSpinBox(parent), m_pValidator(new QIntValidator(this)) {
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    if (!connect(this, SIGNAL(valueChanged(int)), this, SLOT(__SlotCorrectValue(int)))) {
        FailConstruction(tr("Failed to connect signals with slots"));
    }
}

void CIntSpinBox::CommitText() {
    setValue(CorrectTextValue(cleanText(), value(), minimum(), maximum(), singleStep()));
}

// Whole numbers the base class rejects become Intermediate, so they can still be typed and fixup
// gets the chance to correct them.
QValidator::State CIntSpinBox::validate(QString& text, int& position) const {
    const QValidator::State state = QSpinBox::validate(text, position);
    if (state != QValidator::Invalid) {
        return state;
    }
    return m_pValidator->validate(text, position) == QValidator::Invalid ? QValidator::Invalid : QValidator::Intermediate;
}

void CIntSpinBox::fixup(QString& text) const {
    text = QString::number(CorrectTextValue(text, value(), minimum(), maximum(), singleStep()), 10);
    QSpinBox::fixup(text);
}

void CIntSpinBox::__SlotCorrectValue(int value) {
    const int corrected = CorrectValue(value, minimum(), maximum(), singleStep());
    if (corrected == value) {
        emit SigValueChanged(value);
    } else {
        setValue(corrected);
    }
}
