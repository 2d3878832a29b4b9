/*
 * Runs a feature tree on screen: when editors open and close, when polling runs and what the user
 * hears about a write. A change of row drives the editing: the old row's editor is committed and
 * closed, the new row's is opened, and the keys stay in the tree. Command buttons are persistent
 * editors instead, closed before a level change and opened again on the rebuilt rows. The view
 * starts polling only when a category has been opened and the polling check is on. Write results
 * arrive from the delegate and end in the tool tip and the hint signal.
 */
#include "featurewindow/PropTreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStandardItem>
#include <new>

#include "TLClassXML/PortHint.h"
#include "featurewindow/PropTreeDelegate.h"
#include "featurewindow/PropTreeModel.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

CPropTreeView::CPropTreeView(std::vector<RootNodeEntry> roots, bool readOnly, QWidget* parent) : QTreeView(parent) {
    // Registered by name so that the vector can be an argument of a queued signal, such as one
    // that leads to SlotProcessDeviceOffline().
    qRegisterMetaType<std::vector<CPropTreeView*>>("std::vector<CPropTreeView*>");
    m_pModel = new (std::nothrow) CPropTreeModel(roots, readOnly, this);
    m_pDelegate = new (std::nothrow) CPropTreeDelegate(this);
    QString errorText;
    // The order of the checks counts: __Connect() needs both objects, so it runs only when they
    // exist and no construction error is pending.
    if (m_pModel == nullptr || m_pDelegate == nullptr) {
        errorText = tr("Not enough memory");
    } else if (!MainSpace::IsConstructSuccess()) {
        errorText = MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
    } else if (!__Connect()) {
        errorText = "Failed to connect signals and slots";
    }
    if (!errorText.isEmpty()) {
        ZV_WARNING << errorText;
        FailConstruction(tr("Failed to create feature list window"));
        return;
    }
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setModel(m_pModel);
    setItemDelegate(m_pDelegate);
    setAnimated(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    expandToDepth(0);
    // Comes after setModel() and setItemDelegate(), since the buttons are made by that delegate
    // for indexes of that model.
    __OpenCommandPersistanceEditors(m_pModel->invisibleRootItem());
}

CPropTreeView::~CPropTreeView() = default;

bool CPropTreeView::__Connect() {
    using FailedWithIndex = void (CPropTreeDelegate::*)(const GenApi::INode*, const QString&, const QModelIndex&) const;
    using Failed = void (CPropTreeDelegate::*)(const GenApi::INode*, const QString&) const;
    using SlotWithIndex = void (CPropTreeView::*)(const GenApi::INode*, const QString&, const QModelIndex&);
    using Slot = void (CPropTreeView::*)(const GenApi::INode*, const QString&);
    // The casts choose between the two overloads of the failure signal and slot. The first connect
    // that fails ends the chain, and the constructor then reports the failure.
    return connect(this, &CPropTreeView::SigNewModelIndexSeleted, m_pModel, &CPropTreeModel::SlotProcessSelectedItem) &&
           connect(m_pModel, &CPropTreeModel::SigCurrentFeatureInformationChanged, this,
                   &CPropTreeView::SigCurrentFeatureInformationChanged) &&
           connect(this, &CPropTreeView::expanded, this, &CPropTreeView::__SlotProcessExpanded) &&
           connect(m_pDelegate, &CPropTreeDelegate::SigFilterCommand, this, &CPropTreeView::SigFilterCommand,
                   Qt::DirectConnection) &&
           connect(m_pDelegate, &CPropTreeDelegate::SigEditorRefused, this, &CPropTreeView::SigEditorRefused) &&
           connect(m_pDelegate, static_cast<FailedWithIndex>(&CPropTreeDelegate::SigDelegateWriteFailed), this,
                   static_cast<SlotWithIndex>(&CPropTreeView::SlotProcessDelegateWriteFailed)) &&
           connect(m_pDelegate, static_cast<Failed>(&CPropTreeDelegate::SigDelegateWriteFailed), this,
                   static_cast<Slot>(&CPropTreeView::SlotProcessDelegateWriteFailed)) &&
           connect(m_pDelegate, &CPropTreeDelegate::SigDelegateWriteSuccess, this,
                   &CPropTreeView::SlotProcessDelegateWriteSuccess);
}

const std::map<QString, GenApi::EVisibility>* CPropTreeView::GetFeatureNameVisibilityMap() const {
    return m_pModel == nullptr ? nullptr : m_pModel->GetFeatureNameVisibilityMap();
}

// Sends the current row again without a change of row, so that the model emits its information
// text anew.
void CPropTreeView::AnnounceCurrentIndex() {
    emit SigNewModelIndexSeleted(currentIndex());
}

// The value cell of an index's row: itself in the value column, its sibling from the name
// column, invalid elsewhere.
QModelIndex CPropTreeView::__ValueCell(const QModelIndex& index) const {
    if (index.column() == m_ValueColumn) {
        return index;
    }
    if (index.column() == m_NameColumn) {
        return index.sibling(index.row(), m_ValueColumn);
    }
    // An invalid index has column -1 and ends here too, so callers need only test the result with
    // isValid().
    return QModelIndex();
}

void CPropTreeView::__CommitAndCloseEditor(const QModelIndex& index) {
    const QModelIndex cell = __ValueCell(index);
    // A command's persistent button survives: the delegate writes nothing for it and the view
    // closes only editors that are not persistent.
    if (QWidget* editor = cell.isValid() ? indexWidget(cell) : nullptr) {
        // The commit must come first: it runs the delegate's setModelData, while closeEditor()
        // takes the editor away with whatever was not written. NoHint keeps the view from opening
        // a neighbour's editor.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void CPropTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    emit SigNewModelIndexSeleted(current);
    // The column is left out, so a move between the name and value cells of one row keeps its
    // editor open. The parent is compared because row numbers start again in each category: row 2
    // of one is not row 2 of another.
    const bool otherRow = current.row() != previous.row() || current.parent() != previous.parent();
    if (otherRow) {
        __CommitAndCloseEditor(previous);
        const QModelIndex cell = __ValueCell(current);
        // A command's cell already holds its persistent button, so nothing is opened over it.
        // edit() with one argument ends in the override below, which gives the focus back to the
        // tree.
        if (cell.isValid() && indexWidget(cell) == nullptr && (cell.flags() & Qt::ItemIsEditable)) {
            edit(cell);
        }
    }
    QTreeView::currentChanged(current, previous);
}

// An editor that opens keeps the keys in the tree, so the arrow keys go on choosing rows; F2 or
// Return gives them to the editor.
bool CPropTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Read before the base call, because opening an editor may move the focus into it. Only a tree
    // that had the focus takes it back.
    const bool treeHadFocus = hasFocus();
    const bool opened = QTreeView::edit(index, trigger, event);
    QWidget* editor = opened ? indexWidget(index) : nullptr;
    if (treeHadFocus && editor != nullptr && editor->hasFocus()) {
        setFocus(Qt::OtherFocusReason);
    }
    return opened;
}

// The result tells keyPressEvent whether the key is used up. On a cell that is not editable, or an
// editor with nothing to focus, it is false and the key goes to QTreeView. The editor is focused
// after edit() has returned, since edit() itself puts the focus back on the tree.
bool CPropTreeView::__FocusCurrentEditor() {
    const QModelIndex cell = __ValueCell(currentIndex());
    if (!cell.isValid() || !(cell.flags() & Qt::ItemIsEditable)) {
        return false;
    }
    if (indexWidget(cell) == nullptr) {
        edit(cell);
    }
    auto* editor = qobject_cast<CFeatureWidget*>(indexWidget(cell));
    return editor != nullptr && editor->FocusFirstInnerWidget();
}

void CPropTreeView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool editKey = key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (editKey && event->modifiers() == Qt::NoModifier && __FocusCurrentEditor()) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// An editor closed by Return or Escape hides while it holds the focus: the focus comes back to
// the tree on the same row, not to whatever widget of the window follows. Tab in an open editor
// (Shift+Tab) stays in the tree too: the next row (the one before) is chosen, which commits the
// value once, as any change of row does.
bool CPropTreeView::focusNextPrevChild(bool next) {
    const QWidget* focus = QApplication::focusWidget();
    // Only a focus widget inside the viewport, an editor or a part of one, is handled here. With
    // the focus on the tree itself, Tab follows the base class.
    if (focus == nullptr || !viewport()->isAncestorOf(focus)) {
        return QTreeView::focusNextPrevChild(next);
    }
    // A hidden focus widget belongs to an editor that is closing, and taking the focus back is
    // then enough. A visible one means that Tab was pressed in an open editor.
    const bool inOpenEditor = focus->isVisible();
    setFocus(Qt::OtherFocusReason);
    if (inOpenEditor) {
        const QModelIndex current = currentIndex();
        const QModelIndex other = moveCursor(next ? MoveDown : MoveUp, Qt::NoModifier);
        if (other.isValid() && other.row() != current.row()) {
            setCurrentIndex(other);
        } else {
            // Without setCurrentIndex() no currentChanged() follows to commit the value, so it is
            // done here.
            __CommitAndCloseEditor(current);
        }
    }
    // True tells Qt that the focus has been placed, so it looks for no other widget.
    return true;
}

void CPropTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
    if (topLeft == bottomRight) {
        if (topLeft.column() == m_ValueColumn && m_pModel != nullptr) {
            QStandardItem* item = m_pModel->itemFromIndex(topLeft);
            GenApi::INode* node = item == nullptr ? nullptr : NodeFromVariant(item->data(NodePointerRole));
            QWidget* editor = indexWidget(topLeft);
            // A command's button stays open while its node changes, so its enabled state has to
            // follow the item's editable flag here. Editors of other kinds are left as they are.
            if (node != nullptr && node->GetPrincipalInterfaceType() == GenApi::intfICommand && editor != nullptr) {
                editor->setEnabled(item->isEditable());
            }
        }
    } else {
        ZV_WARNING << "CPropTreeView::dataChanged topleft == bottomRight";
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

// The value is committed as well, not thrown away.
void CPropTreeView::SlotCloseCurrentEditor() {
    __CommitAndCloseEditor(currentIndex());
}

void CPropTreeView::__OpenCommandPersistanceEditors(QStandardItem* parent) {
    for (int row = 0; row < parent->rowCount(); ++row) {
        if (QStandardItem* valueItem = parent->child(row, m_ValueColumn)) {
            __OpenCommandPersistanceEditor(valueItem);
        }
        // The walk goes into folded categories too, so their buttons are ready when the user opens
        // them.
        if (QStandardItem* nameItem = parent->child(row, m_NameColumn)) {
            __OpenCommandPersistanceEditors(nameItem);
        }
    }
}

void CPropTreeView::__OpenCommandPersistanceEditor(QStandardItem* valueItem) {
    GenApi::INode* node = NodeFromVariant(valueItem->data(NodePointerRole));
    if (node == nullptr || node->GetPrincipalInterfaceType() != GenApi::intfICommand) {
        return;
    }
    const QModelIndex index = valueItem->index();
    if (indexWidget(index) == nullptr) {
        openPersistentEditor(index);
        // The model owns these items and deletes them at a rebuild. The list must therefore be
        // emptied by __CloseCommandPersistanceEditors() before the level changes, while
        // item->index() still works.
        m_CommandEditorItems.push_back(valueItem);
    }
    if (QWidget* editor = indexWidget(index)) {
        // Sets the state at opening; later changes arrive through dataChanged().
        editor->setEnabled(valueItem->isEditable());
    } else {
        ZV_WARNING << "Null Persistant ICommand Editor";
    }
}

void CPropTreeView::__CloseCommandPersistanceEditors() {
    for (QStandardItem* item : m_CommandEditorItems) {
        closePersistentEditor(item->index());
    }
    m_CommandEditorItems.clear();
}

void CPropTreeView::SlotSetVisibility(GenApi::EVisibility level) {
    // The text is cleared even if the level stays the same.
    emit SigCurrentFeatureInformationChanged(QString());
    if (m_pModel == nullptr || level == m_pModel->GetVisibility()) {
        return;
    }
    // The buttons are closed and the open categories noted while the old rows still exist, because
    // SetVisibility() deletes them. expandToDepth(0) also folds what lies deeper, so it has to run
    // before __ReopenCategories(). The buttons come last, on the new rows.
    __CloseCommandPersistanceEditors();
    __NoteOpenCategories(QModelIndex());
    m_pModel->SetVisibility(level);
    expandToDepth(0);
    __ReopenCategories(QModelIndex());
    __OpenCommandPersistanceEditors(m_pModel->invisibleRootItem());
}

// Categories hidden at the present level are not visited and keep their entries. One that was open
// at Guru and is missing at Beginner is thus opened again on the return to Guru. Folded categories
// are entered as well, so the state of those inside them is noted.
void CPropTreeView::__NoteOpenCategories(const QModelIndex& parent) {
    for (int row = 0; row < m_pModel->rowCount(parent); ++row) {
        const QModelIndex index = m_pModel->index(row, m_NameColumn, parent);
        if (!m_pModel->hasChildren(index)) {
            continue;
        }
        if (isExpanded(index)) {
            m_OpenCategories.insert(__CategoryPath(index));
        } else {
            m_OpenCategories.remove(__CategoryPath(index));
        }
        __NoteOpenCategories(index);
    }
}

// A category the new level shows again opens as the user left it.
void CPropTreeView::__ReopenCategories(const QModelIndex& parent) {
    for (int row = 0; row < m_pModel->rowCount(parent); ++row) {
        const QModelIndex index = m_pModel->index(row, m_NameColumn, parent);
        if (!m_pModel->hasChildren(index)) {
            continue;
        }
        if (m_OpenCategories.contains(__CategoryPath(index))) {
            // This works inside a folded category too: the view remembers the state and shows it
            // once the parent opens.
            expand(index);
        }
        __ReopenCategories(index);
    }
}

// A category B under A in the root R gives "R/A/B". Names serve as the key because a rebuild makes
// the old model indexes useless.
QString CPropTreeView::__CategoryPath(const QModelIndex& index) const {
    QStringList names;
    for (QModelIndex at = index; at.isValid(); at = at.parent()) {
        names.prepend(at.sibling(at.row(), m_NameColumn).data(NodeNameRole).toString());
    }
    return names.join('/');
}

void CPropTreeView::SlotFoldTree() {
    expandToDepth(0);
}

void CPropTreeView::SlotUnfoldTree() {
    expandAll();
    // Marked here because expandAll() does not send the expanded signal for the rows it opens.
    if (!m_Opened) {
        __MarkOpened();
    }
}

void CPropTreeView::__SlotProcessExpanded(const QModelIndex& index) {
    // The row must have a parent but no grandparent, which means a category directly under a root.
    // Roots do not count, since the view opens them itself with expandToDepth(0).
    if (!m_Opened && index.parent().isValid() && !index.parent().parent().isValid()) {
        __MarkOpened();
    }
}

void CPropTreeView::__MarkOpened() {
    // Nothing sets this back to false, so folding the tree later does not stop polling.
    m_Opened = true;
    if (m_PollingChecked && m_pModel != nullptr) {
        m_pModel->StartPolling();
    }
}

void CPropTreeView::SlotProcessStartPollingCheckFunction(bool on) {
    m_PollingChecked = on;
    if (m_pModel == nullptr) {
        return;
    }
    // Checked before the tree was opened, this goes to StopPolling(), but m_PollingChecked stays
    // true and __MarkOpened() starts polling later.
    if (on && m_Opened) {
        m_pModel->StartPolling();
    } else {
        m_pModel->StopPolling();
    }
}

// Leaves m_PollingChecked as the user set it, so that ResumePolling() knows whether to start
// again. Pauses are not counted: one resume ends several of them.
void CPropTreeView::PausePolling() {
    if (m_Opened && m_PollingChecked && m_pModel != nullptr) {
        m_pModel->StopPolling();
    }
}

void CPropTreeView::ResumePolling() {
    if (m_Opened && m_PollingChecked && m_pModel != nullptr) {
        m_pModel->StartPolling();
    }
}

void CPropTreeView::SlotProcessDelegateWriteFailed(const GenApi::INode* node, const QString& text, const QModelIndex&) {
    // The cell is found by node, not by the index, so both overloads can end here and a rebuild in
    // between does no harm. A node hidden at the present level has no item and gets no tool tip.
    QStandardItem* item = m_pModel == nullptr ? nullptr : m_pModel->GetValueItem(node);
    if (item == nullptr) {
        return;
    }
    const QRect cell = visualRect(item->index());
    if (!cell.isValid()) {
        return;  // the row lies inside a closed parent
    }
    m_ToolTip.SetColor("red");
    // The position is given in screen coordinates, while the rectangle stays in those of the
    // viewport.
    m_ToolTip.ShowTooltip(viewport()->mapToGlobal(cell.topLeft()), cell, text);
}

void CPropTreeView::SlotProcessDelegateWriteFailed(const GenApi::INode* node, const QString& text) {
    SlotProcessDelegateWriteFailed(node, text, QModelIndex());
}

void CPropTreeView::SlotProcessDelegateWriteSuccess(const GenApi::INode*) {
    // A failure text still on show would no longer be true after a successful write.
    m_ToolTip.hide();
    __ReportWriteHint();
}

// The editors write on the GUI thread and report directly, so the hint, kept per thread, is read
// here; it is told once. A write without one tells so too: a hint shown before is over.
void CPropTreeView::__ReportWriteHint() {
    int32_t code = 0;
    std::string text;
    if (!CPortHint::Get(code, text)) {
        emit SigWriteHint(QString());
        return;
    }
    CPortHint::Clear();
    ZV_WARNING << text;
    emit SigWriteHint(ProducerHintText(QString::fromStdString(text)));
}

void CPropTreeView::SlotProcessDeviceOffline(const std::vector<CPropTreeView*>& views) {
    // A view missing from the list carries on. For a listed one the model stops polling and
    // ignores StartPolling() while the flag is set, so neither the polling check nor
    // ResumePolling() brings it back.
    if (m_pModel != nullptr && std::find(views.begin(), views.end(), this) != views.end()) {
        m_pModel->SetDeviceOffline(true);
    }
}

void CPropTreeView::__SelectRow(const QModelIndex& index) {
    // scrollTo() opens folded parents, so a hit inside a closed category comes into view.
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Focus first: the editor that the new current row opens would close on losing it.
    setFocus(Qt::OtherFocusReason);
    setCurrentIndex(index);
}

void CPropTreeView::SlotSearchTreeNodeByName(const QString& text) {
    if (m_pModel == nullptr) {
        return;
    }
    // Only the part before the first "?" is compared with the name cells: "Gain?x" looks for
    // "Gain", and a text without "?" is used whole. If several rows match, the first is chosen.
    const QString name = text.split("?").first();
    const QList<QStandardItem*> found = m_pModel->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, m_NameColumn);
    if (!found.isEmpty()) {
        __SelectRow(found.first()->index());
        return;
    }
    // A Chinese search text ("%1(%2)") is not a name cell's text: it leads to its node's row.
    QStandardItem* valueItem = m_pModel->GetValueItem(m_pModel->GetNodeBySearchText(text));
    // An unknown text, or a node the level hides, gives no item, and the current row stays as it
    // is.
    if (valueItem != nullptr) {
        __SelectRow(valueItem->index().sibling(valueItem->row(), m_NameColumn));
    }
}
