/*
 * Builds a message box from three buttons of its own and turns the clicked one into a standard
 * result code, since exec() gives no standard code for custom buttons.
 */
#include "mainwindow/YesNoCancelBox.h"

#include <QPushButton>

CYesNoCancelBox::CYesNoCancelBox(const QString& text, QWidget* parent) : QMessageBox(parent) {
    m_yesButton = new QPushButton(tr("Yes"));
    m_noButton = new QPushButton(tr("No"));
    m_cancelButton = new QPushButton(tr("Cancel"));
    // addButton makes the box the owner of each button.
    addButton(m_yesButton, QMessageBox::YesRole);
    addButton(m_noButton, QMessageBox::NoRole);
    addButton(m_cancelButton, QMessageBox::RejectRole);
    setDefaultButton(m_cancelButton);
    // Escape or closing the window then counts as Cancel.
    setEscapeButton(m_cancelButton);
    setIcon(QMessageBox::Question);
    setText(text);
    setWindowTitle(tr("Tooltip"));
    m_constructed = true;
}

int CYesNoCancelBox::DoExec() {
    exec();
    if (clickedButton() == m_yesButton)
        return QMessageBox::Yes;
    if (clickedButton() == m_noButton)
        return QMessageBox::No;
    return QMessageBox::Cancel;
}
