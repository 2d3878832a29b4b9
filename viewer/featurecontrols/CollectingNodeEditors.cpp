#include "featurecontrols/CollectingNodeEditors.h"

#include <QDoubleValidator>
#include <QHostAddress>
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
    SlotSetValue(m_InitialValue);
}

void CIpv4Editor::__SlotTextChanged(const QString& text) {
    QHostAddress address;
    if (address.setAddress(text) && address.toIPv4Address() != 0) {
        emit SigValueChanged(address.toIPv4Address());
    }
}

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

void CNoIncFloatEditor::__SlotTextChanged(const QString& text) {
    bool converted = false;
    const double value = text.toDouble(&converted);
    if (converted) {
        emit SigValueChanged(value);
    }
}

void CNoIncFloatEditor::SlotSetValue(double value) {
    setText(QString("%1").arg(value, 0, 'f', 4));
}

CIPv4NodeEditor::CIPv4NodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) CIpv4Editor(this);
    if (m_pEditor == nullptr) {
        ZV_WARNING << "Not enough memory";
        FailConstruction(tr("Failed to create IP address editor"));
        return;
    }
    if (!connect(m_pEditor, SIGNAL(textEdited(const QString&)), this, SLOT(__SlotSaveGuiValue(const QString&)))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create IP address editor"));
        return;
    }
    // Reported like every other editor's missing layout.
    if (!_SetInnerWidget(m_pEditor)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create IP address editor"));
    }
}

bool CIPv4NodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            errorText = tr("Invalid Parameter");
            ZV_WARNING << errorText;
            return false;
        }
        m_pInteger = dynamic_cast<GenApi::IInteger*>(node);
        if (m_pInteger == nullptr) {
            errorText = tr("Invalid GenApi::INode type");
            ZV_WARNING << errorText;
            return false;
        }
        if (m_pInteger->GetMin() < 0 || m_pInteger->GetMax() > int64_t(UINT32_MAX)) {
            errorText = tr("GenApi::IInteger overflow. The IPv4 integer range is 0x00000000 ~ 0xFFFFFFFF");
            ZV_WARNING << errorText;
            return false;
        }
        const auto value = quint32(m_pInteger->GetValue(false, false));
        m_pEditor->SlotSetValue(value);
        SetGuiValue(QString::fromStdString(IpToString(value)));
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CIPv4NodeEditor::__SlotSaveGuiValue(const QString&) {
    if (IsBound()) {
        SetGuiValue(m_pEditor->text());
    }
}

CNoIncFloatNodeEditor::CNoIncFloatNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) CNoIncFloatEditor(this);
    if (m_pEditor == nullptr || !_SetInnerWidget(m_pEditor)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create float number editor"));
        return;
    }
    if (!connect(m_pEditor, SIGNAL(SigValueChanged(double)), this, SLOT(__SlotSaveGuiValue(double)))) {
        ZV_WARNING << "Failed to connect signals with slots";
        FailConstruction(tr("Failed to create float number editor"));
    }
}

bool CNoIncFloatNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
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
        const double value = m_pFloat->GetValue(false, false);
        if (m_pFloat->HasInc()) {
            errorText = tr("Invalid GenApi::INode type(GenApi::IFloat with no increment expected)");
            ZV_WARNING << errorText;
            return false;
        }
        m_pEditor->SlotSetValue(value);
        SetGuiValue(value);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CNoIncFloatNodeEditor::__SlotSaveGuiValue(double value) {
    if (!IsBound() || m_pFloat == nullptr) {
        return;
    }
    try {
        const double maximum = m_pFloat->GetMax();
        const double minimum = m_pFloat->GetMin();
        SetGuiValue(std::max(std::min(value, maximum), minimum));
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

CStringNodeEditor::CStringNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pEditor = new (std::nothrow) QLineEdit(this);
    if (m_pEditor == nullptr || !_SetInnerWidget(m_pEditor)) {
        ZV_WARNING << "Not ennough memory";
        FailConstruction(tr("Failed to create string editor"));
        return;
    }
    if (!connect(m_pEditor, SIGNAL(textChanged(const QString&)), this, SLOT(__SlotSaveGuiValue(const QString&)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create string editor"));
        return;
    }
    m_SavedStyleSheet = styleSheet();
}

bool CStringNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        if (node == nullptr) {
            errorText = tr("Invalid Parameter");
            ZV_WARNING << errorText;
            return false;
        }
        m_pString = dynamic_cast<GenApi::IString*>(node);
        if (m_pString == nullptr) {
            errorText = tr("Invalid GenApi::INode type(IString expected)");
            ZV_WARNING << errorText;
            return false;
        }
        m_MaxLength = int(std::min<int64_t>(m_pString->GetMaxLength(), INT_MAX));
        const QString text = QString::fromUtf8(m_pString->ToString(false, false).c_str());
        m_pEditor->setText(text);
        SetGuiValue(text);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CStringNodeEditor::__SlotSaveGuiValue(const QString& text) {
    if (!IsBound()) {
        return;
    }
    const uint64_t length = uint64_t(text.toUtf8().size());
    if (length > uint64_t(m_MaxLength)) {
        setStyleSheet("background-color:#FF8C69");
        QToolTip::showText(mapToGlobal(QPoint(0, 2)), tr("The bytes of the current string has exceeded the maximum"));
    } else {
        setStyleSheet(m_SavedStyleSheet);
        QToolTip::hideText();
    }
    SetGuiValue(text);
}
