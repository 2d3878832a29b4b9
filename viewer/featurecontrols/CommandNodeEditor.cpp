/*
 * Shows a command node as a button carrying the node's display name. A click is described in a
 * CFeatureInfo and passed to _FilterCommand; a false result leads on to Execute, run through
 * _WriteToNode.
 */
#include "featurecontrols/CommandNodeEditor.h"

#include <QPushButton>
#include <new>

#include "mainwindow/Diagnostics.h"

CCommandNodeEditor::CCommandNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pButton = new (std::nothrow) QPushButton(this);
    _BuildInnerWidget(m_pButton, SIGNAL(clicked()), SLOT(__SlotExeute()), "Failed to connect signals with slots",
                      tr("Failed to create command button"));
}

bool CCommandNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pCommand = _CastNode<GenApi::ICommand>(node, errorText, tr("Invalid GenApi::INode type(ICommand expected)"));
        if (m_pCommand == nullptr) {
            return false;
        }
        m_pButton->setText(QString::fromUtf8(node->GetDisplayName().c_str()));
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CCommandNodeEditor::__SlotExeute() {
    // A click does nothing while no node is bound or after the cast to ICommand has failed.
    if (!IsBound() || m_pCommand == nullptr) {
        return;
    }
    CFeatureInfo info;
    // The filter gets the node's name, not the display name on the button, so handlers must
    // compare against the former.
    info.FeatureName = GetNode()->GetName().c_str();
    if (!_FilterCommand(info)) {
        _WriteToNode([&] { m_pCommand->Execute(true); });
    }
}
