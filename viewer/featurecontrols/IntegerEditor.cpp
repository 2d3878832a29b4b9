/*
 * Joins a spin box and a slider into one row, with the spin box holding the value. Slider moves
 * are sent to the spin box, whose grid-corrected SigValueChanged then updates the slider and
 * leaves the row as its own signal. The loop ends there because the slider blocks its inner
 * signals while showing a value.
 */
#include "featurecontrols/IntegerEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <new>

#include "featurecontrols/FeatureWidget.h"
#include "featurecontrols/IntSpinBox.h"
#include "featurecontrols/StepIntegerSlider.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

// The three steps depend on each other: connecting and layout use the widgets, so the first
// failure skips the rest and is reported once at the end.
CIntegerEditor::CIntegerEditor(QWidget* parent) : QWidget(parent) {
    bool built = __CreateWidgets(parent);
    if (!built) {
        ZV_WARNING << "Failed to create widgets";
    } else if (!(built = __Connect())) {
        ZV_WARNING << "Failed to connect signals and slots";
    } else if (!(built = __SetLayout())) {
        ZV_WARNING << "Failed to finish the layout";
    }
    setMinimumHeight(20);
    if (!built) {
        FailConstruction(tr("Failed to create integer editor"));
    }
}

// The widgets start under the row's parent; __SetLayout later moves them below the row.
bool CIntegerEditor::__CreateWidgets(QWidget* parent) {
    m_pContainer = new (std::nothrow) QLabel(parent);
    if (m_pContainer == nullptr) {
        return false;
    }
    QPixmap background(parent != nullptr ? parent->size() : QSize(1, 1));
    background.fill(Qt::white);
    m_pContainer->setPixmap(background);
    m_pContainer->setAutoFillBackground(true);
    m_pSpinBox = new (std::nothrow) CIntSpinBox(parent);
    if (m_pSpinBox == nullptr) {
        return false;
    }
    // The spin box reports a failed constructor through MainSpace, so a non-null pointer alone is
    // not enough.
    if (!MainSpace::IsConstructSuccess()) {
        ZV_WARNING << MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
        return false;
    }
    m_pSlider = new (std::nothrow) CStepIntegerSlider(Qt::Horizontal, parent);
    return m_pSlider != nullptr && MainSpace::IsConstructSuccess();
}

bool CIntegerEditor::__Connect() {
    return connect(m_pSpinBox, SIGNAL(SigValueChanged(int)), m_pSlider, SLOT(SlotSetValue(int))) &&
           connect(m_pSlider, SIGNAL(SigValueChanged(int)), m_pSpinBox, SLOT(setValue(int))) &&
           connect(m_pSpinBox, SIGNAL(SigValueChanged(int)), this, SIGNAL(SigValueChanged(int)));
}

bool CIntegerEditor::__SetLayout() {
    auto* inner = new (std::nothrow) QHBoxLayout;
    auto* outer = new (std::nothrow) QHBoxLayout;
    // Either allocation may have failed, and deleting the null one does nothing.
    if (inner == nullptr || outer == nullptr) {
        delete inner;
        delete outer;
        return false;
    }
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_pSpinBox);
    inner->addWidget(m_pSlider);
    // Installing the layout makes the container the parent of both widgets.
    m_pContainer->setLayout(inner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pContainer);
    setLayout(outer);
    return true;
}

int CIntegerEditor::GetValue() const { return m_pSpinBox->value(); }
int CIntegerEditor::GetMinimum() const { return m_pSpinBox->minimum(); }
int CIntegerEditor::GetMaximum() const { return m_pSpinBox->maximum(); }
int CIntegerEditor::GetSingleStep() const { return m_pSpinBox->singleStep(); }
QString CIntegerEditor::GetSuffix() const { return m_pSpinBox->suffix(); }

// A minimum raised past the current value moves the spin box and signals the slider: with value 0
// and new minimum 10, the slider hears 10 before its own range changes.
void CIntegerEditor::SetMinimum(int minimum) {
    m_pSpinBox->setMinimum(minimum);
    m_pSlider->SetMinimum(minimum);
}

void CIntegerEditor::SetMaximum(int maximum) {
    m_pSpinBox->setMaximum(maximum);
    m_pSlider->SetMaximum(maximum);
}

void CIntegerEditor::SetSingleStep(int step) {
    m_pSpinBox->setSingleStep(step);
    m_pSlider->SetStep(step);
}

void CIntegerEditor::SetSuffix(const QString& suffix) { m_pSpinBox->setSuffix(suffix); }
void CIntegerEditor::SlotSetValue(int value) { m_pSpinBox->setValue(value); }
void CIntegerEditor::CommitText() { m_pSpinBox->CommitText(); }
