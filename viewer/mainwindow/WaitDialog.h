// A small modeless dialog with an animated progress picture and one line of text.
#pragma once

#include <QDialog>

class QLabel;

class CWaitDialog : public QDialog {
    Q_OBJECT
public:
    CWaitDialog(QWidget* parent, Qt::WindowFlags flags);
    void SetInfomation(const QString& text);

private:
    bool __CreateWidgets();
    bool __LayoutWidgets();

    QLabel* m_pictureLabel = nullptr;
    QLabel* m_textLabel = nullptr;
    int m_width = 240;
    int m_height = 100;
};
