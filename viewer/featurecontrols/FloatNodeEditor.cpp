/*
 * Links a double spin box to a float node that has an increment. Binding copies range, step and
 * value from the node into the box, and a settled value returns through the save slot, where the
 * base class guards and reports the write.
 */
#include "featurecontrols/FloatNodeEditor.h"

#include <new>

#include "featurecontrols/DoubleSpinBox.h"
#include "mainwindow/Diagnostics.h"

CFloatNodeEditor::CFloatNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pSpinBox = new (std::nothrow) CDoubleSpinBox(this);
    _BuildInnerWidget(m_pSpinBox, SIGNAL(SigValueChanged(double)), SLOT(__SlotSaveGuiValue(double)),
                      "Failed to connect signals with slots", tr("Failed to create float number editor"));
}

bool CFloatNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        // The typed pointer is kept for later writes and is null after a refused cast, which the
        // save slot tests.
        m_pFloat = _CastNode<GenApi::IFloat>(node, errorText, tr("Invalid GenApi::INode type(IFloat expected)"));
        if (m_pFloat == nullptr) {
            return false;
        }
        const double minimum = m_pFloat->GetMin();
        const double maximum = m_pFloat->GetMax();
        // The two flags ask for no verification and allow a cached value.
        const double value = m_pFloat->GetValue(false, false);
        if (!m_pFloat->HasInc()) {
            _RefuseNode(errorText, tr("Invalid GenApi::INode type(IFloat with increment expected)"));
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
    // The value is taken before visibility is tested, so a hidden editor still remembers it for
    // GetGuiValue and only the write to the node is left out.
    if (_TakeGuiValue(value) && m_pFloat != nullptr && testAttribute(Qt::WA_WState_Visible)) {
        _WriteToNode([&] { m_pFloat->SetValue(value, true); });
    }
}

void CFloatNodeEditor::_DoCommitGuiValue() {
    m_pSpinBox->CommitText();
}
