// The main window's central area for the image windows.
#pragma once

#include <QMdiArea>

class CMdiArea : public QMdiArea {
    Q_OBJECT
public:
    explicit CMdiArea(QWidget* parent = nullptr) : QMdiArea(parent) {}
};
