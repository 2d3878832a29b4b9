#include "featurecontrols/BoolNodeEditor.h"

#include <new>

#include "featurecontrols/BoolComboBox.h"
#include "mainwindow/Diagnostics.h"

CBoolNodeEditor::CBoolNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pComboBox = new (std::nothrow) CBoolComboBox(this);
    if (m_pComboBox == nullptr || !_SetInnerWidget(m_pComboBox)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create bool editor"));
        return;
    }
    if (!connect(m_pComboBox, SIGNAL(SigSelectionChanged(bool)), this, SLOT(__SlotSaveGuiValue(bool)))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create bool editor"));
    }
}

bool CBoolNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            errorText = tr("Invalid Parameter");
            ZV_WARNING << errorText;
            return false;
        }
        m_pBoolean = dynamic_cast<GenApi::IBoolean*>(node);
        if (m_pBoolean == nullptr) {
            errorText = tr("Invalid GenApi::INode type(IBoolean expected)");
            ZV_WARNING << errorText;
            return false;
        }
        const bool value = m_pBoolean->GetValue(false, false);
        m_pComboBox->SlotSetCurrentSelection(value);
        SetGuiValue(value);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CBoolNodeEditor::OnNodeCallback(GenApi::INode* node) {
    if (node != GetNode()) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    QString errorText;
    if (!_DoSetFeatureNode(node, errorText)) {
        ZV_WARNING << "Failed to update the feature widget";
    }
}

void CBoolNodeEditor::__SlotSaveGuiValue(bool value) {
    if (!IsBound()) {
        return;
    }
    SetGuiValue(value);
    if (m_pBoolean == nullptr) {
        return;
    }
    try {
        m_pBoolean->SetValue(value, true);
        emit SigWriteSuccess(GetNode());
    } catch (...) {
        _EmitCurrentWriteFailure();
    }
}
