/*
 * Reports a user's pick twice, first as index and then as text, if it differs from the remembered
 * index. The setters update entry and memory together and raise no report, as setCurrentIndex does
 * not emit activated().
 */
#include "featurecontrols/EnumComboBox.h"

#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

CEnumComboBox::CEnumComboBox(QWidget* parent) : QComboBox(parent) {
    if (!connect(this, SIGNAL(activated(int)), this, SLOT(__SlotSelectionChanged(int)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create combobox"));
    }
}

void CEnumComboBox::SlotSetCurrentSelection(int index) {
    setCurrentIndex(index);
    // Read back instead of copying the argument, since an index out of range leaves the box at -1.
    m_RememberedIndex = currentIndex();
}

void CEnumComboBox::SlotSetCurrentSelection(QString text) {
    // The first exact match wins; a text not in the list changes neither the entry nor the
    // remembered index.
    for (int index = 0; index < count(); ++index) {
        if (itemText(index) == text) {
            setCurrentIndex(index);
            m_RememberedIndex = currentIndex();
            return;
        }
    }
}

void CEnumComboBox::__SlotSelectionChanged(int index) {
    if (index == m_RememberedIndex) {
        return;
    }
    m_RememberedIndex = index;
    emit SigSelectionChanged(index);
    emit SigSelectionChanged(currentText());
}
