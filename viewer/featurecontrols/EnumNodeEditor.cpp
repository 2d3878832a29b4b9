/*
 * Offers the entries of an enumeration node in a combo box and writes the chosen one back as an
 * integer. Binding refills the box and a map from symbolic name to value, then selects the node's
 * current entry. A pick arrives as text, is looked up in that map and goes to the node through
 * SetIntValue.
 */
#include "featurecontrols/EnumNodeEditor.h"

#include <QStringList>
#include <new>

#include "featurecontrols/EnumComboBox.h"
#include "mainwindow/Diagnostics.h"

CEnumNodeEditor::CEnumNodeEditor(QWidget* parent) : CFeatureWidget(parent) {
    m_pComboBox = new (std::nothrow) CEnumComboBox(this);
    _BuildInnerWidget(m_pComboBox, SIGNAL(SigSelectionChanged(QString)), SLOT(__SlotSaveGuiValue(QString)),
                      "Failed to connect signals and slots", tr("Failed to create combobox"));
}

bool CEnumNodeEditor::_DoSetFeatureNode(GenApi::INode* node, QString& errorText) {
    try {
        m_pEnumeration =
            _CastNode<GenApi::IEnumeration>(node, errorText, tr("Invalid GenApi::INode type(IEnumeration expected)"));
        if (m_pEnumeration == nullptr) {
            return false;
        }
        // Must come before the selection below, which searches the listed entries for the current
        // text.
        __InitComboBox(m_pEnumeration);
        const QString current = QString::fromUtf8(m_pEnumeration->ToString(false, false).c_str());
        m_pComboBox->SlotSetCurrentSelection(current);
        SetGuiValue(current);
        return true;
    }
    ZV_CATCH_AS_ERROR_TEXT(errorText)
}

void CEnumNodeEditor::__InitComboBox(GenApi::IEnumeration* enumeration) {
    // Has its own handler, so a failure while listing is logged and binding goes on to read the
    // current value.
    try {
        m_ValueMap.clear();
        m_pComboBox->clear();
        GenApi::StringList_t names;
        enumeration->GetSymbolics(names);
        QStringList items;
        for (const GenApi::gcstring& name : names) {
            GenApi::IEnumEntry* entry = enumeration->GetEntryByName(name);
            if (entry == nullptr) {
                ZV_WARNING << "GenApi internal error";
                // A name without an entry object stays out of both the box and the map, so it
                // cannot be picked.
                continue;
            }
            const int64_t value = entry->GetValue();
            items << QString::fromUtf8(name.c_str());
            // The key holds the same bytes the item text is decoded from, so converting a picked
            // text back to UTF-8 finds it again.
            m_ValueMap.emplace(name.c_str(), value);
        }
        m_pComboBox->addItems(items);
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
    }
}

void CEnumNodeEditor::OnNodeCallback(GenApi::INode* node) {
    _Rebind(node);
}

void CEnumNodeEditor::__SlotSaveGuiValue(QString text) {
    if (!_TakeGuiValue(text) || m_pEnumeration == nullptr) {
        return;
    }
    const auto found = m_ValueMap.find(text.toUtf8().toStdString());
    // By now the text has been taken as the GUI value; only the write to the node is skipped.
    if (found == m_ValueMap.end()) {
        ZV_WARNING << "Failed to write IEnumeration node";
        return;
    }
    _WriteToNode([&] { m_pEnumeration->SetIntValue(found->second, true); });
}
