// The feature-name search of the property window: a line edit whose popup offers every name
// that contains the typed text, in any letter case.
#pragma once

#include <QLineEdit>
#include <QStringListModel>
#include <QWidget>

class QCompleter;

class CStringEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
};

class CStringListModel : public QStringListModel {
    Q_OBJECT
public:
    using QStringListModel::QStringListModel;

public slots:
    // The names of the full list that contain the text, ignoring case, in the list's order.
    void SlotUpdateMatchingStringList(const QString& text);
    void SlotSetOriginalStringList(const QStringList& names);

private:
    QStringList m_FullList;
};

class CStringSearchWidget : public QWidget {
    Q_OBJECT
public:
    explicit CStringSearchWidget(QWidget* parent = nullptr);
    CStringEdit* GetEdit() const { return m_pEdit; }
    QCompleter* GetCompleter() const { return m_pCompleter; }

signals:
    void SigStringSelected(const QString& name);

public slots:
    void SlotSetOriginalStringList(const QStringList& names);

private slots:
    void __SlotProcessCompleterActivated(const QString& name);

private:
    CStringEdit* m_pEdit = nullptr;
    QCompleter* m_pCompleter = nullptr;
    CStringListModel* m_pModel = nullptr;
};
