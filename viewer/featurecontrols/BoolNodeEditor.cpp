/*
 * Connects a boolean node with a combo box in both directions. Binding casts the node, reads it
 * and fills the box and the GUI value; a pick passes through _TakeGuiValue before it reaches the
 * node.
 */
#include "featurecontrols/BoolNodeEditor.h"

#include <new>

#include "featurecontrols/BoolComboBox.h"
#include "mainwindow/Diagnostics.h"

CBoolNodeEditor::CBoolNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pComboBox = new (std::nothrow) CBoolComboBox(this);
    _BuildInnerWidget(m_pComboBox, SIGNAL(SigSelectionChanged(bool)), SLOT(__SlotSaveGuiValue(bool)),
                      "Failed to connect signals with slots", tr("Failed to create bool editor"));
}

bool CBoolNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pBoolean = _CastNode<GenApi::IBoolean>(node, errorText, tr("Invalid GenApi::INode type(IBoolean expected)"));
        if (m_pBoolean == nullptr) {
            return false;
        }
        const bool value = m_pBoolean->GetValue(false, false);
        // This does not come back as a pick to be written, because the box reports only on
        // activated().
        m_pComboBox->SlotSetCurrentSelection(value);
        SetGuiValue(value);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CBoolNodeEditor::OnNodeCallback(GenApi::INode* node) {
    _Rebind(node);
}

void CBoolNodeEditor::__SlotSaveGuiValue(bool value) {
    // _TakeGuiValue stands first, so the pick is handed to it even when no boolean node is held.
    if (_TakeGuiValue(value) && m_pBoolean != nullptr) {
        _WriteToNode([&] { m_pBoolean->SetValue(value, true); });
    }
}
