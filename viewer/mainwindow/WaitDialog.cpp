/*
 * Builds the dialog in two steps, first the widgets and then the layout that takes them, and fixes
 * its size only after both succeed. A failed step is logged and ends construction early, so
 * SetInfomation checks that its label exists before writing to it.
 */
#include "mainwindow/WaitDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

#include "mainwindow/Diagnostics.h"

CWaitDialog::CWaitDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    if (!__CreateWidgets()) {
        ZV_WARNING << "Failed to create widgets";
        ZV_WARNING << "Failed to create CWaitDialog";
        return;
    }
    if (!__LayoutWidgets()) {
        ZV_WARNING << "Failed to layout widgets";
        ZV_WARNING << "Failed to create CWaitDialog";
        return;
    }
    setFixedSize(m_width, m_height);
}

bool CWaitDialog::__CreateWidgets() {
    // The dialog is the movie's parent because QLabel::setMovie takes no ownership.
    QMovie* movie = new QMovie(":/images/progress.gif", QByteArray(), this);
    if (!movie->isValid()) {
        ZV_WARNING << "Invalid gif image";
        // Leaving here keeps both label pointers null, which SetInfomation tests.
        return false;
    }
    m_pictureLabel = new QLabel(this);
    m_pictureLabel->setMovie(movie);
    m_pictureLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    movie->start();
    m_textLabel = new QLabel(this);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textLabel->setWordWrap(true);
    return true;
}

bool CWaitDialog::__LayoutWidgets() {
    QHBoxLayout* layout = new QHBoxLayout;
    // Stretch factors 1 and 4 favour the text over the picture.
    layout->addWidget(m_pictureLabel, 1);
    layout->addWidget(m_textLabel, 4);
    setLayout(layout);
    return true;
}

void CWaitDialog::SetInfomation(const QString& text) {
    if (!m_textLabel) {
        ZV_WARNING << "Failed to set infomation";
        return;
    }
    m_textLabel->setText(text);
}
