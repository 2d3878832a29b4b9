/*
 * Builds a question box with two buttons of its own and turns the clicked one into a standard
 * button value.
 */
#include "YesNoCancelBox.h"

#include <QPushButton>

CYesNoCancelBox::CYesNoCancelBox(const QString& text, QWidget* parent) : QMessageBox(parent) {
    m_yes = addButton(QObject::tr("Yes"), QMessageBox::YesRole);
    m_no = addButton(QObject::tr("No"), QMessageBox::NoRole);
    if (!m_yes || !m_no) return;
    setDefaultButton(m_no);
    setIcon(QMessageBox::Warning);
    setText(text);
    setWindowTitle(QObject::tr("Warning"));
    m_valid = true;
}

int CYesNoCancelBox::Exec() {
    exec();
    // The result of exec() is not used, because for buttons added by text and role it is no
    // standard button value.
    if (clickedButton() == m_yes) return QMessageBox::Yes;
    if (clickedButton() == m_no) return QMessageBox::No;
    return QMessageBox::Cancel;
}
