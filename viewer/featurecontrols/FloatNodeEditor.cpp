#include "featurecontrols/FloatNodeEditor.h"

#include <new>

#include "featurecontrols/DoubleSpinBox.h"
#include "mainwindow/Diagnostics.h"

CFloatNodeEditor::CFloatNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pSpinBox = new (std::nothrow) CDoubleSpinBox(this);
    if (m_pSpinBox == nullptr || !_SetInnerWidget(m_pSpinBox)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create float number editor"));
        return;
    }
    if (!connect(m_pSpinBox, SIGNAL(SigValueChanged(double)), this, SLOT(__SlotSaveGuiValue(double)))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create float number editor"));
    }
}

bool CFloatNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            errorText = tr("Invalid Parameter");
            ZV_WARNING << errorText;
            return false;
        }
        m_pFloat = dynamic_cast<GenApi::IFloat*>(node);
        if (m_pFloat == nullptr) {
            errorText = tr("Invalid GenApi::INode type(IFloat expected)");
            ZV_WARNING << errorText;
            return false;
        }
        const double minimum = m_pFloat->GetMin();
        const double maximum = m_pFloat->GetMax();
        const double value = m_pFloat->GetValue(false, false);
        if (!m_pFloat->HasInc()) {
            errorText = tr("Invalid GenApi::INode type(IFloat with increment expected)");
            ZV_WARNING << errorText;
            return false;
        }
        const double increment = m_pFloat->GetInc();
        // Decimals first: the spin box rounds range, step and value to them.
        m_pSpinBox->setDecimals(CDoubleSpinBox::DecimalsForStep(increment));
        m_pSpinBox->setMinimum(minimum);
        m_pSpinBox->setMaximum(maximum);
        m_pSpinBox->setSingleStep(increment);
        m_pSpinBox->setValue(value);
        SetGuiValue(value);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CFloatNodeEditor::__SlotSaveGuiValue(double value) {
    if (!IsBound()) {
        return;
    }
    SetGuiValue(value);
    if (m_pFloat == nullptr || !testAttribute(Qt::WA_WState_Visible)) {
        return;
    }
    try {
        m_pFloat->SetValue(value, true);
        emit SigWriteSuccess(GetNode());
    } catch (...) {
        _EmitCurrentWriteFailure();
    }
}

void CFloatNodeEditor::_DoCommitGuiValue() {
    m_pSpinBox->CommitText();
}
