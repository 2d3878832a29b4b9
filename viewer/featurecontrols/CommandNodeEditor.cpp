#include "featurecontrols/CommandNodeEditor.h"

#include <QPushButton>
#include <new>

#include "mainwindow/Diagnostics.h"

CCommandNodeEditor::CCommandNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pButton = new (std::nothrow) QPushButton(this);
    if (m_pButton == nullptr || !_SetInnerWidget(m_pButton)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create command button"));
        return;
    }
    if (!connect(m_pButton, SIGNAL(clicked()), this, SLOT(__SlotExeute()))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create command button"));
    }
}

bool CCommandNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            errorText = tr("Invalid Parameter");
            ZV_WARNING << errorText;
            return false;
        }
        m_pCommand = dynamic_cast<GenApi::ICommand*>(node);
        if (m_pCommand == nullptr) {
            errorText = tr("Invalid GenApi::INode type(ICommand expected)");
            ZV_WARNING << errorText;
            return false;
        }
        m_pButton->setText(QString::fromUtf8(node->GetDisplayName().c_str()));
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CCommandNodeEditor::__SlotExeute() {
    if (!IsBound() || m_pCommand == nullptr) {
        return;
    }
    try {
        CFeatureInfo info;
        info.FeatureName = GetNode()->GetName().c_str();
        if (_FilterCommand(info)) {
            return;
        }
        m_pCommand->Execute(true);
        emit SigWriteSuccess(GetNode());
    } catch (...) {
        _EmitCurrentWriteFailure();
    }
}
