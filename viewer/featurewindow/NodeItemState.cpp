/*
 * Puts a node's state on the name and value items of its row, with the text colour taken from the
 * same flags that make the value editable.
 */
#include "featurewindow/NodeItemState.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStandardItem>

#include "featurewindow/RootNodeEntry.h"

void ApplyNodeItemState(QStandardItem* nameItem, QStandardItem* valueItem, const NODE_ITEM_STATE& state) {
    if (state.ErrorText.isEmpty()) {
        // Cleared explicitly, so that the warning of an earlier failed read disappears once the
        // value can be read again.
        nameItem->setToolTip(QString());
        nameItem->setIcon(QIcon());
    } else {
        nameItem->setToolTip(state.ErrorText);
        nameItem->setIcon(QIcon(":/images/WarningRed.png"));
    }
    valueItem->setText(state.ValueText);
    valueItem->setFlags(Qt::ItemFlags(state.Flags));
    valueItem->setData(state.InfoText, NodeInfoRole);
    valueItem->setData(state.ErrorText, NodeErrorRole);
    SetValueItemForeground(valueItem, state.Flags);
}

void SetValueItemForeground(QStandardItem* valueItem, int flags) {
    // Taken once: the palette's text colour of the first use stays for the program's life.
    static const QRgb textColour = QApplication::palette().color(QPalette::Text).rgb();
    // Qt::ItemIsEditable is the bit worth 2: 35 has it, 33 (32 + 1) does not and turns grey.
    if ((flags & Qt::ItemIsEditable) != 0) {
        valueItem->setForeground(QBrush(QColor(textColour)));
    } else {
        valueItem->setForeground(QBrush(Qt::darkGray));
    }
}
