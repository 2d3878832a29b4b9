// The item delegate of a property tree: node editors over the value cells, commits written to
// the nodes, the editors' signals relayed, and the row height.
#pragma once

#include <GenApi/GenApi.h>

#include <QStyledItemDelegate>

#include "featurecontrols/FeatureWidgetFactory.h"

// h + h/2 + 2·(h/8) for a font height h, each division rounded down.
int PropTreeRowHeight(int fontHeight);

class CPropTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CPropTreeDelegate(QObject* parent = nullptr);
    ~CPropTreeDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

signals:
    void SigDelegateWriteFailed(const GenApi::INode* node, const QString& text, const QModelIndex& index) const;
    void SigDelegateWriteFailed(const GenApi::INode* node, const QString& text) const;
    void SigDelegateWriteSuccess(const GenApi::INode* node) const;
    void SigFilterCommand(CFeatureInfo& info) const;
    // No editor could be made for the row: the producer's or GenApi's reason.
    void SigEditorRefused(const QString& text) const;

private:
    const int m_NameColumn = 0;
    const int m_ValueColumn = 1;
    mutable CFeatureWidgetFactory m_Factory;
};
