/*
 * Provides line edits for addresses, floats and strings, and the node editors that bind them to
 * GenApi nodes. Binding casts the node, reads its value, shows it and records it as the GUI value.
 * Later edits go only to _TakeGuiValue; no slot here writes to the node. The float editor also
 * clamps to the node's limits and steps with the arrow keys, and the string editor checks the
 * length.
 */
#include "featurecontrols/CollectingNodeEditors.h"

#include <QDoubleValidator>
#include <QHostAddress>
#include <QKeyEvent>
#include <QToolTip>
#include <climits>
#include <new>

#include "TLClassMain/StringHelper.h"
#include "mainwindow/Diagnostics.h"

CIpv4Editor::CIpv4Editor(QWidget* parent) : QLineEdit(parent) {
    setInputMask("000.000.000.000;");
    if (!connect(this, SIGNAL(textEdited(const QString&)), this, SLOT(__SlotTextChanged(const QString&)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create IPv4 editor"));
    }
    // Shows 0.0.0.0. setText does not emit textEdited, so nothing is reported.
    SlotSetValue(m_InitialValue);
}

void CIpv4Editor::__SlotTextChanged(const QString& text) {
    QHostAddress address;
    // Text that does not parse as an address is dropped without a message.
    if (address.setAddress(text) && address.toIPv4Address() != 0) {
        emit SigValueChanged(address.toIPv4Address());
    }
}

// The integer is in host byte order: 0xC0A80001 shows as 192.168.0.1.
void CIpv4Editor::SlotSetValue(quint32 address) {
    setText(QHostAddress(address).toString());
}

CNoIncFloatEditor::CNoIncFloatEditor(QWidget* parent) : QLineEdit(parent) {
    m_pValidator = new (std::nothrow) QDoubleValidator(this);
    if (m_pValidator == nullptr) {
        ZV_WARNING << "Not enough memory";
        FailConstruction(tr("Failed to create float editor"));
        return;
    }
    setValidator(m_pValidator);
    if (!connect(this, SIGNAL(textEdited(const QString&)), this, SLOT(__SlotTextChanged(const QString&)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create float editor"));
    }
}

// Runs only for typing, as textEdited stays silent on setText; a value set through SlotSetValue is
// therefore not reported back.
void CNoIncFloatEditor::__SlotTextChanged(const QString& text) {
    bool converted = false;
    const double value = text.toDouble(&converted);
    if (converted) {
        emit SigValueChanged(value);
    }
}

void CNoIncFloatEditor::SlotSetValue(double value) {
    // Fixed notation with four decimals: 1.23456 shows as 1.2346.
    setText(QString("%1").arg(value, 0, 'f', 4));
}

// The arrows step the value here; ignored, they would go on to the tree and choose another row.
void CNoIncFloatEditor::keyPressEvent(QKeyEvent* event) {
    // With a modifier held, the arrows take the normal line edit path.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier) {
        emit SigStepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CIPv4NodeEditor::CIPv4NodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    // A missing layout is reported like every other editor's.
    m_pEditor = new (std::nothrow) CIpv4Editor(this);
    _BuildInnerWidget(m_pEditor, SIGNAL(textEdited(const QString&)), SLOT(__SlotSaveGuiValue(const QString&)),
                      "Failed to connect signals with slots", tr("Failed to create IP address editor"));
}

bool CIPv4NodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pInteger = _CastNode<GenApi::IInteger>(node, errorText, tr("Invalid GenApi::INode type"));
        if (m_pInteger == nullptr) {
            return false;
        }
        // Both limits are checked before the value is narrowed to quint32 below. A node whose
        // maximum is 0x100000000 is refused, even if its present value would fit.
        if (m_pInteger->GetMin() < 0 || m_pInteger->GetMax() > int64_t(UINT32_MAX)) {
            _RefuseNode(errorText, tr("GenApi::IInteger overflow. The IPv4 integer range is 0x00000000 ~ 0xFFFFFFFF"));
            return false;
        }
        const auto value = quint32(m_pInteger->GetValue(false, false));
        m_pEditor->SlotSetValue(value);
        // The GUI value is the dotted text, the same type that __SlotSaveGuiValue takes from the
        // line edit.
        SetGuiValue(QString::fromStdString(IpToString(value)));
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CIPv4NodeEditor::__SlotSaveGuiValue(const QString&) {
    _TakeGuiValue(m_pEditor->text());
}

CNoIncFloatNodeEditor::CNoIncFloatNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) CNoIncFloatEditor(this);
    _BuildInnerWidget(m_pEditor, SIGNAL(SigValueChanged(double)), SLOT(__SlotSaveGuiValue(double)),
                      "Failed to connect signals with slots", tr("Failed to create float number editor"));
    // Typing works without this connection, so a failure is only logged. The null check covers a
    // failed allocation above.
    if (m_pEditor != nullptr && !connect(m_pEditor, &CNoIncFloatEditor::SigStepBy, this, &CNoIncFloatNodeEditor::__SlotStepBy)) {
        ZV_WARNING << "Failed to connect signals with slots";
    }
}

bool CNoIncFloatNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pFloat = _CastNode<GenApi::IFloat>(node, errorText, tr("Invalid GenApi::INode type(IFloat expected)"));
        if (m_pFloat == nullptr) {
            return false;
        }
        const double value = m_pFloat->GetValue(false, false);
        // This editor knows no grid: __Clamped keeps a value in range but would let it fall
        // between two increments, so such nodes are refused.
        if (m_pFloat->HasInc()) {
            _RefuseNode(errorText, tr("Invalid GenApi::INode type(GenApi::IFloat with no increment expected)"));
            return false;
        }
        m_pEditor->SlotSetValue(value);
        SetGuiValue(value);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

// Reads the limits from the node at each call, so a changed range takes effect at once. With a
// range of 0 to 10, 12 becomes 10 and -3 becomes 0. The minimum is applied last and wins if the
// limits cross.
double CNoIncFloatNodeEditor::__Clamped(double value) const {
    return std::max(std::min(value, m_pFloat->GetMax()), m_pFloat->GetMin());
}

void CNoIncFloatNodeEditor::__SlotStepBy(int steps) {
    if (!IsBound() || m_pFloat == nullptr) {
        return;
    }
    try {
        // Steps from the shown text, so typing that is not yet committed counts. With 9.5 shown
        // and a maximum of 10, Up gives 10. Text that is no number counts as 0.
        const double value = __Clamped(m_pEditor->text().toDouble() + steps);
        m_pEditor->SlotSetValue(value);
        // Needed because SlotSetValue does not trigger textEdited, so __SlotSaveGuiValue does not
        // run for a step.
        _TakeGuiValue(value);
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

void CNoIncFloatNodeEditor::__SlotSaveGuiValue(double value) {
    if (!IsBound() || m_pFloat == nullptr) {
        return;
    }
    try {
        // Only the GUI value is clamped; the text stays as typed. With a maximum of 100, typing
        // 150 leaves 150 on screen and hands over 100.
        _TakeGuiValue(__Clamped(value));
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

CStringNodeEditor::CStringNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) QLineEdit(this);
    _BuildInnerWidget(m_pEditor, SIGNAL(textChanged(const QString&)), SLOT(__SlotSaveGuiValue(const QString&)),
                      "Failed to connect signals and slots", tr("Failed to create string editor"));
    // Kept so that the warning colour can be taken off again once the text fits.
    m_SavedStyleSheet = styleSheet();
}

bool CStringNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pString = _CastNode<GenApi::IString>(node, errorText, tr("Invalid GenApi::INode type(IString expected)"));
        if (m_pString == nullptr) {
            return false;
        }
        // Must be set before setText below: that call emits textChanged, which runs the length
        // check against this limit. A node limit above INT_MAX is cut to fit the int.
        m_MaxLength = int(std::min<int64_t>(m_pString->GetMaxLength(), INT_MAX));
        const QString text = QString::fromUtf8(m_pString->ToString(false, false).c_str());
        m_pEditor->setText(text);
        SetGuiValue(text);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CStringNodeEditor::__SlotSaveGuiValue(const QString& text) {
    if (!_TakeGuiValue(text)) {
        return;
    }
    // Counts bytes, not characters: with a limit of 4, three letters "é" take 6 bytes and are
    // marked. The text has already been taken as the GUI value; the mark does not undo that.
    const uint64_t length = uint64_t(text.toUtf8().size());
    if (length > uint64_t(m_MaxLength)) {
        setStyleSheet("background-color:#FF8C69");
        QToolTip::showText(mapToGlobal(QPoint(0, 2)), tr("The bytes of the current string has exceeded the maximum"));
    } else {
        setStyleSheet(m_SavedStyleSheet);
        QToolTip::hideText();
    }
}
