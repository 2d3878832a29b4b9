/*
 * Binds an integer node to a row editor: binding copies the node's range, step and value into the
 * row, and later changes go from the row to a timed writer. The writer's results leave as this
 * widget's own signals. A node must be bound before values can be written.
 */
#include "featurecontrols/IntegerNodeEditor.h"

#include <climits>
#include <new>

#include "featurecontrols/IntegerEditor.h"
#include "mainwindow/Diagnostics.h"

CIntegerNodeEditor::CIntegerNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) CIntegerEditor(this);
    if (m_pEditor == nullptr) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create integer editor"));
        return;
    }
    if (!connect(m_pEditor, SIGNAL(SigValueChanged(int)), this, SLOT(__SlotSaveGuiValue(int))) ||
        !connect(&m_Writer, SIGNAL(SigWriteFailed(const GenApi::INode*, QString)), this,
                 SIGNAL(SigWriteFailed(const GenApi::INode*, QString))) ||
        !connect(&m_Writer, SIGNAL(SigWriteSucceed(const GenApi::INode*)), this,
                 SIGNAL(SigWriteSuccess(const GenApi::INode*)))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create integer editor"));
        return;
    }
    if (!_SetInnerWidget(m_pEditor)) {
        ZV_WARNING << "Not ennough memory.";
        FailConstruction(tr("Failed to create integer editor"));
    }
}

bool CIntegerNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pInteger =
            _CastNode<GenApi::IInteger>(node, errorText, tr("Invalid GenApi::INode type(GenApi::IInteger expected)"));
        if (m_pInteger == nullptr) {
            return false;
        }
        m_Writer.SetNode(node);
        const int64_t minimum = m_pInteger->GetMin();
        const int64_t maximum = m_pInteger->GetMax();
        // The row works in int, so the limits are checked before any cast; a maximum of 2147483648
        // is refused rather than wrapped.
        if (minimum < INT_MIN || maximum > INT_MAX) {
            _RefuseNode(errorText, tr("GenApi::IInteger overflow. The 32 bit integer range is -2147483648 ~ 2147483647"));
            return false;
        }
        const int64_t value = m_pInteger->GetValue(false, false);
        const int64_t increment = m_pInteger->GetInc();
        m_pEditor->SetMinimum(int(minimum));
        m_pEditor->SetMaximum(int(maximum));
        // Even a 32 bit range can span 4294967295, so an increment may exceed INT_MAX and is
        // capped before the cast.
        m_pEditor->SetSingleStep(int(std::min<int64_t>(increment, INT_MAX)));
        m_pEditor->SlotSetValue(int(value));
        // Stores the node's own value, even where the spin box moved its copy onto the grid.
        SetGuiValue(qlonglong(value));
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

// Values set while the editor is hidden, as when a node is bound before showing, are taken but not
// written.
void CIntegerNodeEditor::__SlotSaveGuiValue(int value) {
    if (_TakeGuiValue(qlonglong(value)) && testAttribute(Qt::WA_WState_Visible)) {
        QString errorText;
        m_Writer.WriteToNode(qlonglong(value), errorText);
    }
}

void CIntegerNodeEditor::_DoCommitGuiValue() {
    m_pEditor->CommitText();
}
