// The state of one feature row and how it is shown on the row's two items.
#pragma once

#include <QString>

class QStandardItem;

struct NODE_ITEM_STATE {
    int Flags = 0;  // Qt item flags of the value item (33, or 35 when editable)
    QString ValueText;
    QString InfoText;
    QString ErrorText;  // empty when the value was read
};

// Warning icon and tool tip on the name while the read fails; text, flags, roles and colour on
// the value item.
void ApplyNodeItemState(QStandardItem* nameItem, QStandardItem* valueItem, const NODE_ITEM_STATE& state);
// Writable values in the palette's text colour, read-only ones in dark grey.
void SetValueItemForeground(QStandardItem* valueItem, int flags);
