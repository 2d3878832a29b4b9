// The information pane of the property window: the description of the current feature.
#pragma once

#include <QTextEdit>

class CPropInfoWnd : public QTextEdit {
    Q_OBJECT
public:
    explicit CPropInfoWnd(QWidget* parent = nullptr) : QTextEdit(parent) {
        setReadOnly(true);
        setMinimumSize(100, 100);
    }

public slots:
    void UpdatePropInfo(const QString& text) { setText(text); }
};
