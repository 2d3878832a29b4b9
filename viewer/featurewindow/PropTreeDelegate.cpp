/*
 * Puts node editors over the value cells and reports how each write ended. The node is read from
 * the cell's NodePointerRole, the factory makes the editor, and a commit by the view ends in
 * setModelData, which writes the value or leaves it to editors that write for themselves. Both
 * ways lead to the delegate's success and failure signals. Cells of other columns get the
 * behaviour of QStyledItemDelegate.
 */
#include "featurewindow/PropTreeDelegate.h"

#include <QApplication>
#include <QEvent>

#include "featurewindow/GenApiNodeWriter.h"
#include "featurewindow/RootNodeEntry.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

// A font height of 15 gives 15 + 7 + 2 = 24; below 8 the last term is zero.
int PropTreeRowHeight(int fontHeight) {
    return fontHeight + fontHeight / 2 + 2 * (fontHeight / 8);
}

CPropTreeDelegate::CPropTreeDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

CPropTreeDelegate::~CPropTreeDelegate() = default;

QSize CPropTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is replaced; the width stays the content's, which the view's
    // ResizeToContents header needs.
    size.setHeight(PropTreeRowHeight(MainSpace::GetFontHeight()));
    return size;
}

QWidget* CPropTreeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    if (index.column() != m_ValueColumn) {
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    GenApi::INode* node = NodeFromVariant(index.data(NodePointerRole));
    if (node == nullptr) {
        return nullptr;
    }
    QString errorText;
    CFeatureWidget* editor = m_Factory.CreateWidget(node, errorText);
    if (editor == nullptr) {
        ZV_WARNING << errorText;
        emit SigEditorRefused(errorText);
        return nullptr;
    }
    // CreateWidget takes no parent widget, so the editor joins the view's here; Qt then deletes it
    // with that parent.
    editor->setParent(parent);
    // Each emission of a const signal goes through a pointer to the delegate as it is.
    auto* self = const_cast<CPropTreeDelegate*>(this);
    // The lambda picks the failure overload without an index, since the editor's signal carries
    // none. SigFilterCommand is direct because it passes a non-const reference: a receiver's
    // changes are there when the emit returns.
    const bool connected =
        connect(editor, &CFeatureWidget::SigWriteFailed, self,
                [self](const GenApi::INode* failed, QString text) { emit self->SigDelegateWriteFailed(failed, text); }) &&
        connect(editor, &CFeatureWidget::SigWriteSuccess, self, &CPropTreeDelegate::SigDelegateWriteSuccess) &&
        connect(editor, &CFeatureWidget::SigFilterCommand, self, &CPropTreeDelegate::SigFilterCommand,
                Qt::DirectConnection);
    if (!connected) {
        ZV_WARNING << "Failed to connect signals with slots";
    }
    return editor;
}

// Left empty so that a refresh after a model change puts no cell data into an open editor.
void CPropTreeDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void CPropTreeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (index.column() != m_ValueColumn) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    auto* featureWidget = qobject_cast<CFeatureWidget*>(editor);
    if (featureWidget == nullptr) {
        return;
    }
    // Comes before the two reads below, which must see the editor as it is after the commit.
    featureWidget->_DoCommitGuiValue();
    if (!featureWidget->HasUserValue()) {
        return;  // opened and left: nothing of the user's to write
    }
    const QVariant value = featureWidget->GetGuiValue();
    GenApi::INode* node = NodeFromVariant(index.data(NodePointerRole));
    if (node == nullptr) {
        ZV_WARNING << "Null pointer";
        return;
    }
    const GenApi::EInterfaceType kind = node->GetPrincipalInterfaceType();
    if (kind == GenApi::intfIBoolean || kind == GenApi::intfICommand || kind == GenApi::intfIEnumeration) {
        return;  // these editors wrote their value when it was picked
    }
    QString errorText;
    if (CGenApiNodeWriter(node).WriteDataToNode(value, errorText)) {
        emit SigDelegateWriteSuccess(node);
    } else {
        emit SigDelegateWriteFailed(node, errorText, index);
    }
}

void CPropTreeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    if (index.column() == m_ValueColumn) {
        // The editor fills the whole cell, where the base class would keep to the style's text
        // area.
        editor->setGeometry(option.rect);
    } else {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    }
}

// The tree that takes the keys back from an editor it opened leaves that editor open.
bool CPropTreeDelegate::eventFilter(QObject* object, QEvent* event) {
    // The base class answers a lost focus by committing and closing the editor. Returning false
    // when the focus went to an ancestor keeps the event from it; CPropTreeView::edit() relies on
    // this when it takes the focus back.
    if (event->type() == QEvent::FocusOut) {
        const auto* editor = qobject_cast<QWidget*>(object);
        const QWidget* focus = QApplication::focusWidget();
        if (editor != nullptr && focus != nullptr && focus->isAncestorOf(editor)) {
            return false;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
