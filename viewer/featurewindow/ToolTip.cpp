/*
 * ShowTooltip measures the plain text, lets PlaceToolTip choose the corner, then shows the
 * coloured text until the single-shot timer hides it.
 */
#include "featurewindow/ToolTip.h"

#include <QGuiApplication>
#include <QScreen>
#include <QFontMetrics>
#include <algorithm>

#include "mainwindow/Diagnostics.h"

QPoint PlaceToolTip(const QPoint& position, const QRect& cell, const QSize& textSize, const QSize* screen,
                    int screenMargin) {
    // For a position of (500, 100), a text 200 wide and a cell 20 high, x is 500 - 200 - 90 = 210
    // and y is 100 + 30 = 130.
    int x = position.x() - textSize.width() - 90;
    int y = static_cast<int>(position.y() + 1.5 * cell.height());
    if (screen != nullptr) {
        x = x < screenMargin ? screenMargin : std::min(x, screen->width() - screenMargin - textSize.width());
        y = y < screenMargin ? screenMargin : std::min(y, screen->height() - screenMargin - textSize.height());
    }
    return QPoint(x, y);
}

CToolTip::CToolTip(QWidget* parent) : QLabel(parent) {
    m_Timer.setSingleShot(true);
    if (!connect(&m_Timer, SIGNAL(timeout()), this, SLOT(__SlotHideTooptip()))) {
        ZV_WARNING << "Failed to connect signals with slots";
    }
    setWindowFlags(Qt::ToolTip);
    setMargin(m_Margin);
    setFrameStyle(QFrame::Box);
    hide();
}

void CToolTip::ShowTooltip(const QPoint& position, const QRect& cell, const QString& text) {
    m_Timer.stop();
    // Measured before the font tag is added, since the tag takes no room on screen.
    const QSize textSize = QFontMetrics(font()).boundingRect(text).size();
    QPoint place;
    const QScreen* desktop = QGuiApplication::primaryScreen();
    if (desktop == nullptr) {
        ZV_WARNING << "Failed to get desktop widget";
        place = PlaceToolTip(position, cell, textSize, nullptr, m_ScreenMargin);
    } else {
        const QSize screen = desktop->geometry().size();
        place = PlaceToolTip(position, cell, textSize, &screen, m_ScreenMargin);
    }
    move(place);
    setText(QString("<font color = %1>%2</font>").arg(m_Color).arg(text));
    show();
    // Starting afresh gives a second message its full 5000 ms, whatever was left of the first.
    m_Timer.start(m_DisplayTime);
}

void CToolTip::__SlotHideTooptip() {
    hide();
}
