/*
 * Builds the About dialog once, in its constructor: widgets first, then the button's connection,
 * then the layouts, because the later two steps use the member pointers that the first one fills.
 */
#include "qtcommon/AboutDlg.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// CustomizeWindowHint turns off the default title-bar hints, so the close button has to be
// requested explicitly.
CAboutDlg::CAboutDlg(QWidget* parent, const QPixmap& logo, const QString& version, const QString& noticeYears)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint) {
    if (!__CreateWidgets(logo, version, noticeYears)) {
        qWarning() << "Failed to create widgets";
        return;
    }
    __ConnectSignalWithSlot();
    __CreateLayout();
}

bool CAboutDlg::__CreateWidgets(const QPixmap& logo, const QString& version, const QString& noticeYears) {
    // The br tags make QLabel's automatic format detection treat the text as rich text.
    const QString text = tr("Version: %1<br><br>Copyright (C) %2 the ZorvinView developers.")
                             .arg(version, 0, QLatin1Char(' '))
                             .arg(noticeYears, 0, QLatin1Char(' '));
    setWindowIcon(QIcon(logo));
    setWindowTitle(tr("About ") + QApplication::applicationName());
    m_logoLabel = new QLabel(this);
    m_logoLabel->setPixmap(logo);
    m_textLabel = new QLabel(text, this);
    // Created without a parent; setLayout() in __CreateLayout later makes the dialog its owner.
    m_okButton = new QPushButton(tr("OK"));
    return true;
}

void CAboutDlg::__ConnectSignalWithSlot() {
    if (!connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept))
        qWarning() << "Failed to connect signal with slot";
}

void CAboutDlg::__CreateLayout() {
    QHBoxLayout* upper = new QHBoxLayout;
    upper->addWidget(m_logoLabel);
    upper->addWidget(m_textLabel);
    QHBoxLayout* lower = new QHBoxLayout;
    // The stretch takes the spare width, keeping the button at the trailing edge.
    lower->addStretch();
    lower->addWidget(m_okButton);
    QVBoxLayout* layout = new QVBoxLayout;
    layout->addLayout(upper);
    layout->addLayout(lower);
    setLayout(layout);
}
