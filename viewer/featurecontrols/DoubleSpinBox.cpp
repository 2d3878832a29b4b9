/*
 * Snaps each changed value with CorrectValue before SigValueChanged is raised. Text the base class
 * rejects gets a second check by a QDoubleValidator and may stay while typing; fixup or CommitText
 * then turns it into a value on the grid, or into the present value if it is no number.
 */
#include "featurecontrols/DoubleSpinBox.h"

#include <QDoubleValidator>
#include <cmath>

#include "featurecontrols/CorrectValue.h"
#include "featurecontrols/FeatureWidget.h"

CDoubleSpinBox::CDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent), m_pValidator(new QDoubleValidator(this)) {
    // Without keyboard tracking, valueChanged comes when editing finishes and not at each key, so
    // half-typed numbers are not snapped.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setDecimals(4);
    if (!connect(this, SIGNAL(valueChanged(double)), this, SLOT(__SlotCorrectValue(double)))) {
        FailConstruction(tr("Failed to connect signals with slots"));
    }
}

int CDoubleSpinBox::DecimalsForStep(double step) {
    int decimals = 4;
    // The fewest decimals that show the step exactly (to 1e-9 of itself), at most 15.
    while (step > 0 && decimals < 15) {
        // A step of 0.00025 scales to 2.5 at 4 decimals, which is not whole, and to 25 at 5, so 5
        // is returned. A step of 0 or less keeps 4.
        const double scaled = step * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * scaled) {
            break;
        }
        ++decimals;
    }
    return decimals;
}

void CDoubleSpinBox::CommitText() {
    setValue(CorrectTextValue(cleanText(), value(), minimum(), maximum(), singleStep()));
}

QValidator::State CDoubleSpinBox::validate(QString& text, int& position) const {
    const QValidator::State state = QDoubleSpinBox::validate(text, position);
    if (state != QValidator::Invalid) {
        return state;
    }
    // Returns Intermediate at best, so that text the base class rejected can be typed but still
    // has to pass through fixup.
    return m_pValidator->validate(text, position) == QValidator::Invalid ? QValidator::Invalid
                                                                          : QValidator::Intermediate;
}

void CDoubleSpinBox::fixup(QString& text) const {
    const double corrected = CorrectTextValue(text, value(), minimum(), maximum(), singleStep());
    text = QString::number(corrected, 'g', 6);
    QDoubleSpinBox::fixup(text);
}

void CDoubleSpinBox::__SlotCorrectValue(double value) {
    const double corrected = CorrectValue(value, minimum(), maximum(), singleStep());
    if (std::fabs(corrected - value) > 1e-8) {
        // Setting the value emits valueChanged and enters this slot again, where the snapped value
        // passes the test and is reported. With minimum 0 and step 0.5, 0.7 is set to 0.5 and only
        // 0.5 is emitted. The tolerance keeps rounding noise from counting as off the grid.
        setValue(corrected);
    } else {
        emit SigValueChanged(corrected);
    }
}
