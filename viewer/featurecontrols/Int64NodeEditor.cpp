/*
 * Edits wide integers in spin boxes that hold a double, one decimal and one hexadecimal. The boxes
 * override text conversion and validation so that the double appears as an integer, and they pass
 * changes on as qlonglong signals. The node editors' slots take these and write to the node
 * through the base class. BindInteger fills either box from the node, and NumberFromText parses
 * for both. A double holds integers exactly only up to 2^53, which the decimal editor's range
 * limit respects.
 */
#include "featurecontrols/Int64NodeEditor.h"

#include <QRegExpValidator>
#include <new>

#include "mainwindow/Diagnostics.h"

namespace {

// The text without the spin box's prefix and suffix, parsed in the base; 0 when it is no number.
double NumberFromText(const QString& prefix, const QString& suffix, const QString& text,
                      int base) {
    // With prefix "0x" and base 16, "0x1F" is cut to "1F" and gives 31. A text without the prefix
    // is parsed as it stands.
    QString rest = text;
    if (!prefix.isEmpty() && rest.contains(prefix)) {
        rest = rest.mid(rest.indexOf(prefix) + prefix.size());
    }
    if (!suffix.isEmpty() && rest.contains(suffix)) {
        rest = rest.left(rest.indexOf(suffix));
    }
    bool converted = false;
    const qlonglong number = rest.toLongLong(&converted, base);
    // Empty text, foreign characters and numbers beyond 64 bits all end here as 0.
    if (!converted) {
        ZV_WARNING << " Failed to convert" << text << " to number";
        return 0;
    }
    return double(number);
}

// Binding shared by both editors; the wide editor also checks its range.
bool BindInteger(GenApi::INode* node, QString& errorText, GenApi::IInteger*& integer, QDoubleSpinBox& box,
                 const int64_t* lowest, const int64_t* highest, QVariant& guiValue) {
    if (node == nullptr) {
        errorText = QObject::tr("Invalid Parameter");
        return false;
    }
    integer = dynamic_cast<GenApi::IInteger*>(node);
    if (integer == nullptr) {
        errorText = QObject::tr("Invalid GenApi::INode type");
        return false;
    }
    const int64_t minimum = integer->GetMin();
    const int64_t maximum = integer->GetMax();
    // The limits come as a pair: a null lowest skips the test, and highest is read only when
    // lowest is given.
    if (lowest != nullptr && (minimum < *lowest || maximum > *highest)) {
        errorText = QObject::tr("GenApi::IInteger overflow. The integer range of this editor is -2^52 ~ 2^52");
        return false;
    }
    const int64_t value = integer->GetValue(false, false);
    const int64_t increment = integer->GetInc();
    // The range has to be set before the value, because the box clamps a value to its current
    // range. With QDoubleSpinBox's default maximum of 99.99, a value of 5000 set first would
    // become 99.99.
    box.setMinimum(double(minimum));
    box.setMaximum(double(maximum));
    box.setSingleStep(double(increment));
    box.setValue(double(value));
    // Handed back by reference because the editor's SetGuiValue is protected and out of this
    // function's reach. It is the node's own value, not the box's.
    guiValue = qlonglong(value);
    return true;
}

}  // namespace

CInt64Editor::CInt64Editor(QWidget* parent)
    : QDoubleSpinBox(parent), m_pValidator(new QRegExpValidator(QRegExp("[0-9]{1,15}"), this)) {
    if (!connect(this, SIGNAL(valueChanged(double)), this, SLOT(__SlotValueChanged(double)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create integer editor"));
    }
    // Typed text counts only on Enter or loss of focus. Typing 123 thus causes one change and one
    // write, not three for 1, 12 and 123.
    setKeyboardTracking(false);
}

void CInt64Editor::__SlotValueChanged(double value) {
    emit SigValueChanged(qlonglong(value));
}

QString CInt64Editor::textFromValue(double value) const {
    // Without this the box would show its two default decimals, as in "5.00".
    return QString::number(qlonglong(value), 10);
}

double CInt64Editor::valueFromText(const QString& text) const {
    return NumberFromText(prefix(), suffix(), text, 10);
}

QValidator::State CInt64Editor::validate(QString& text, int& position) const {
    if (m_pValidator->validate(text, position) == QValidator::Invalid) {
        return QValidator::Invalid;
    }
    // Refuses a keystroke that takes the number over the maximum: with a maximum of 100, "50" is
    // accepted and a further 0 is not.
    return qlonglong(valueFromText(text)) > qlonglong(maximum()) ? QValidator::Invalid : QValidator::Acceptable;
}

// Thirteen hexadecimal digits are 52 bits, so the largest text, 0xFFFFFFFFFFFFF, is 2^52 - 1 and
// fits a double exactly. The pattern includes "0x" because the spin box validates its text
// together with the prefix.
CHexSpinBox::CHexSpinBox(QWidget* parent)
    : CDoubleSpinBox(parent), m_pValidator(new QRegExpValidator(QRegExp("0x[0-9A-Fa-f]{1,13}"), this)) {
    setPrefix("0x");
    if (!connect(this, SIGNAL(SigValueChanged(double)), this, SLOT(__SlotValueChanged(double)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create hex integer editor"));
    }
}

void CHexSpinBox::__SlotValueChanged(double value) {
    emit SigHexValueChanged(qlonglong(value));
}

QString CHexSpinBox::textFromValue(double value) const {
    // Gives the digits alone, 255 as "FF"; the spin box puts the prefix in front itself.
    return QString::number(qlonglong(value), 16).toUpper();
}

double CHexSpinBox::valueFromText(const QString& text) const {
    return NumberFromText(prefix(), suffix(), text, 16);
}

QValidator::State CHexSpinBox::validate(QString& text, int& position) const {
    return m_pValidator->validate(text, position);
}

CInt64NodeEditor::CInt64NodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pSpinBox = new (std::nothrow) CInt64Editor(this);
    _BuildInnerWidget(m_pSpinBox, SIGNAL(SigValueChanged(qlonglong)), SLOT(__SlotSaveGuiValue(qlonglong)),
                      "Failed to create connect signals with slots", tr("Failed to create integer editor"));
}

bool CInt64NodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        QVariant guiValue;
        // BindInteger only fills in the error text, so the refusal is logged here. An exception
        // from GenApi goes to the macro below, which logs it itself.
        if (!BindInteger(node, errorText, m_pInteger, *m_pSpinBox, &m_LowestMinimum, &m_HighestMaximum, guiValue)) {
            ZV_WARNING << errorText;
            return false;
        }
        SetGuiValue(guiValue);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CInt64NodeEditor::__SlotSaveGuiValue(qlonglong value) {
    // Taking the value comes first, since it fails while Init is still filling the box and so
    // stops the write.
    if (_TakeGuiValue(value) && m_pInteger != nullptr) {
        _WriteToNode([&] { m_pInteger->SetValue(value, true); });
    }
}

CHexNodeEditor::CHexNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pSpinBox = new (std::nothrow) CHexSpinBox(this);
    _BuildInnerWidget(m_pSpinBox, SIGNAL(SigHexValueChanged(qlonglong)), SLOT(__SlotSaveGuiValue(qlonglong)),
                      "Failed to connect signals and slots", tr("Failed to create hex integer editor"));
}

bool CHexNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        QVariant guiValue;
        // Null limits: this editor refuses no node for its range.
        if (!BindInteger(node, errorText, m_pInteger, *m_pSpinBox, nullptr, nullptr, guiValue)) {
            ZV_WARNING << errorText;
            return false;
        }
        SetGuiValue(guiValue);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CHexNodeEditor::__SlotSaveGuiValue(qlonglong value) {
    // While the editor is hidden the new value is kept as the GUI value but not written to the
    // node.
    if (_TakeGuiValue(value) && m_pInteger != nullptr && testAttribute(Qt::WA_WState_Visible)) {
        _WriteToNode([&] { m_pInteger->SetValue(value, true); });
    }
}
