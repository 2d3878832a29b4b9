/*
 * Keeps a combo box where index 0 means true and index 1 means false, and compares each pick with
 * the remembered index. Setting a value by program raises no report, since setCurrentIndex does
 * not emit activated().
 */
#include "featurecontrols/BoolComboBox.h"

#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

CBoolComboBox::CBoolComboBox(QWidget* parent) : QComboBox(parent) {
    // Inserted into an empty box, "false" lands at index 0; inserting "true" before it then moves
    // it to 1.
    insertItem(1, "false");
    insertItem(0, "true");
    if (!connect(this, SIGNAL(activated(int)), this, SLOT(__SlotSelectionChanged(int)))) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create bool editor"));
        return;
    }
    m_RememberedIndex = currentIndex();
}

void CBoolComboBox::SlotSetCurrentSelection(bool value) {
    setCurrentIndex(value ? 0 : 1);
    m_RememberedIndex = currentIndex();
}

void CBoolComboBox::__SlotSelectionChanged(int index) {
    if (index == m_RememberedIndex) {
        return;
    }
    m_RememberedIndex = index;
    if (index == 0 || index == 1) {
        emit SigSelectionChanged(index == 0);
    } else {
        ZV_WARNING << "Unexpected selection of CBoolComboBox";
    }
}
