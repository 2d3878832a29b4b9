/*
 * Checks the focused radio button on Up, Down or Tab before the base class handles the key.
 */
#include "MyRadioButton.h"

#include <QKeyEvent>

CMyRadioButton::CMyRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

void CMyRadioButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down || event->key() == Qt::Key_Tab) setChecked(true);
    QRadioButton::keyPressEvent(event);
}
