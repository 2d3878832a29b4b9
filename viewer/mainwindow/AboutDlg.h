// What the viewer's About box shows; the dialog itself is the suite's shared one.
#pragma once

#include <QPixmap>
#include <QString>

#include "qtcommon/AboutDlg.h"

struct ABOUT_CONTENT {
    QPixmap Logo;         // the branded logo, else the default one
    QString Version;      // the program's four-part version
    QString NoticeYears;
};

ABOUT_CONTENT GetViewerAboutContent();
