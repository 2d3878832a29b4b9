#include "mainwindow/AboutDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainwindow/AppVersion.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/Oem.h"

namespace {
const char* const NOTICE_YEARS = "2024-2026";
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint) {
    if (!__CreateWidgets()) {
        ZV_WARNING << "Failed to create widgets";
        return;
    }
    __ConnectSignalWithSlot();
    __CreateLayout();
}

bool CAboutDlg::__CreateWidgets() {
    const QString text = tr("Version: %1<br><br>Copyright (C) %2 the ZorvinView developers.")
                             .arg(GetAppFileVersion(), 0, QLatin1Char(' '))
                             .arg(QString(NOTICE_YEARS), 0, QLatin1Char(' '));
    const QPixmap logo = COem::LoadLogo();
    setWindowIcon(QIcon(logo));
    setWindowTitle(tr("About ") + QApplication::applicationName());
    m_logoLabel = new QLabel(this);
    m_logoLabel->setPixmap(logo);
    m_textLabel = new QLabel(text, this);
    m_okButton = new QPushButton(tr("OK"));
    return true;
}

void CAboutDlg::__ConnectSignalWithSlot() {
    if (!connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept))
        ZV_WARNING << "Failed to connect signal with slot";
}

void CAboutDlg::__CreateLayout() {
    QHBoxLayout* upper = new QHBoxLayout;
    upper->addWidget(m_logoLabel);
    upper->addWidget(m_textLabel);
    QHBoxLayout* lower = new QHBoxLayout;
    lower->addStretch();
    lower->addWidget(m_okButton);
    QVBoxLayout* layout = new QVBoxLayout;
    layout->addLayout(upper);
    layout->addLayout(lower);
    setLayout(layout);
}
