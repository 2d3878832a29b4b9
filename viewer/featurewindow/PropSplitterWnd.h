// The content of the "Features" dock. It holds the feature views of the open devices once they
// exist; until then it is an empty splitter.
#pragma once

#include <QSplitter>

class CPropSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CPropSplitterWnd(QWidget* parent = nullptr) : QSplitter(Qt::Vertical, parent) {}
};
