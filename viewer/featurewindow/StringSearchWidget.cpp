/*
 * Filters the feature names in the model and leaves the completer to show the result. Typed text
 * goes from the line edit to the model, which replaces its strings with the matches from the full
 * list. A picked entry comes back through the completer, is put into the field and is announced by
 * SigStringSelected.
 */
#include "featurewindow/StringSearchWidget.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStyle>
#include <algorithm>
#include <QVBoxLayout>

#include "mainwindow/Diagnostics.h"

void CStringListModel::SlotUpdateMatchingStringList(const QString& text) {
    setStringList(text.isEmpty() ? m_FullList : m_FullList.filter(text, Qt::CaseInsensitive));
}

void CStringListModel::SlotSetOriginalStringList(const QStringList& names) {
    m_FullList = names;
    setStringList(m_FullList);
}

CStringSearchWidget::CStringSearchWidget(QWidget* parent) : QWidget(parent) {
    m_pModel = new CStringListModel(this);
    m_pCompleter = new QCompleter(m_pModel, this);
    // The model has already filtered, so the popup must show all it holds; the completer's default
    // prefix match would drop names that contain the text further in.
    m_pCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_pEdit = new CStringEdit(this);
    m_pEdit->setCompleter(m_pCompleter);
    m_pEdit->setText(tr("Input Key Words"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pEdit);
    // textEdited, unlike textChanged, stays silent on setText, so the hint and a picked name do
    // not filter the list.
    if (!connect(m_pEdit, SIGNAL(textEdited(const QString&)), m_pModel,
                 SLOT(SlotUpdateMatchingStringList(const QString&))) ||
        !connect(m_pCompleter, SIGNAL(activated(const QString&)), this,
                 SLOT(__SlotProcessCompleterActivated(const QString&)))) {
        ZV_WARNING << "Failed to connect signlas with slots";
    }
}

void CStringSearchWidget::SlotSetOriginalStringList(const QStringList& names) {
    m_pModel->SlotSetOriginalStringList(names);
    // The popup opens as wide as the field; a long name would be elided there.
    QAbstractItemView* popup = m_pCompleter->popup();
    int widest = 0;
    for (const QString& name : names) {
        widest = std::max(widest, popup->fontMetrics().horizontalAdvance(name));
    }
    const int chrome = 2 * popup->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                       popup->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4 * popup->fontMetrics().averageCharWidth();
    popup->setMinimumWidth(widest + chrome);
}

void CStringSearchWidget::__SlotProcessCompleterActivated(const QString& name) {
    m_pEdit->setText(name);
    emit SigStringSelected(name);
}
