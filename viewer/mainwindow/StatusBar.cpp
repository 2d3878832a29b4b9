#include "mainwindow/StatusBar.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <new>

#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

namespace {

// A rate rounded half up to one decimal: its integer part and its first decimal digit.
void SplitRate(double rate, qlonglong& whole, int& tenth) {
    const double rounded = rate + 0.05;
    whole = static_cast<qlonglong>(rounded);
    tenth = static_cast<int>((rounded - static_cast<double>(whole)) * 10);
}

// Qt draws the message from 6 px in and stops 2 px before the first permanent field; the bar's
// layout keeps 6 px between fields.
constexpr int kMessageLeft = 6;
constexpr int kMessageGap = 2;
constexpr int kFieldSpacing = 6;

}  // namespace

CStatusBar::CStatusBar(QWidget* parent)
    : QStatusBar(parent), m_strDefaultPixelPos(" (----,----) "), m_strDefaultPixelValue(tr("R:--- G:--- B:---")) {
    if (!__CreateLabels()) {
        ZV_WARNING << "Failed to create UI widgets";
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(tr("Failed to create status bar"));
        return;
    }
    const QFontMetrics metrics(font());
    // Only as high as its sample: its width is what the message leaves.
    m_pTitleLabel->setMinimumHeight(metrics.boundingRect("PelVor Vision Ltd").height());
    m_pPixelPosLabel->setMinimumSize(metrics.boundingRect(" (9999,9999) ").size());
    m_pPixelValueLabel->setMinimumSize(metrics.boundingRect(tr(" (R:255 G:255 B:255) ")).size());
    m_pFpsLabel->setMinimumSize(metrics.boundingRect(tr(" (Frame Num:999 Acq FPS:99.9 Disp FPS:99.9) ")).size());
    for (QLabel* label : {m_pTitleLabel, m_pPixelPosLabel, m_pPixelValueLabel, m_pFpsLabel, m_pIncompleteLabel}) {
        addPermanentWidget(label, 0);
    }
    connect(this, &QStatusBar::messageChanged, this, &CStatusBar::__FitTitleBesideMessage);
    showMessage(tr("Ready"));
    SlotSetCurChildWnd(m_strDefaultTitle);
    SlotSetPixelPos(QPoint(-1, -1));
    SlotSetFpsInfo(0, 0, 0);
    SlotSetIncompleteFrames(0);
}

bool CStatusBar::__CreateLabels() {
    try {
        for (QLabel** label : {&m_pTitleLabel, &m_pPixelPosLabel, &m_pPixelValueLabel, &m_pFpsLabel, &m_pIncompleteLabel}) {
            *label = new QLabel(this);
            (*label)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QString CStatusBar::GetTitleText() const {
    return m_strTitle;
}

QString CStatusBar::GetPixelPosText() const {
    return m_pPixelPosLabel->text();
}

QString CStatusBar::GetPixelValueText() const {
    return m_pPixelValueLabel->text();
}

QString CStatusBar::GetFpsText() const {
    return m_pFpsLabel->text();
}

QString CStatusBar::GetIncompleteText() const {
    return m_pIncompleteLabel->isVisibleTo(this) ? m_pIncompleteLabel->text() : QString();
}

QString CStatusBar::GetIncompleteHint() const {
    return m_pIncompleteLabel->toolTip();
}

void CStatusBar::SlotSetIncompleteHint(const QString& hint) {
    m_pIncompleteLabel->setToolTip(hint);
}

void CStatusBar::SlotSetCurChildWnd(QString strChildWndTitle) {
    m_strTitle = strChildWndTitle;
    __FitTitleBesideMessage();
}

void CStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    __FitTitleBesideMessage();
}

void CStatusBar::SlotShowStatusTip(const QString& tip) {
    if (tip.isEmpty()) {
        SlotEndStatusTip();
        return;
    }
    if (m_strStatusTip.isEmpty()) {
        m_strCoveredMessage = currentMessage();
    }
    m_strStatusTip = tip;
    showMessage(tip);
}

void CStatusBar::SlotEndStatusTip() {
    if (m_strStatusTip.isEmpty()) {
        return;
    }
    m_strStatusTip.clear();
    showMessage(m_strCoveredMessage);
}

// Only the ellipsis is no part of the name: the field goes.
void CStatusBar::__SetTitleText(const QString& elided) {
    const QString shown = elided == QString(QChar(0x2026)) ? QString() : elided;
    m_pTitleLabel->setText(shown);
    m_pTitleLabel->setVisible(!shown.isEmpty());
}

// The fields right of the title are packed against the bar's right end, so where they begin does
// not depend on the title.
void CStatusBar::__FitTitleBesideMessage() {
    if (layout()) {
        layout()->activate();
    }
    const QString message = currentMessage();
    if (message != m_strStatusTip) {
        m_strStatusTip.clear();  // a message of the program's own replaced the hover text
    }
    const int messageWidth = message.isEmpty() ? 0 : fontMetrics().horizontalAdvance(message);
    const int room = m_pPixelPosLabel->x() - kFieldSpacing - kMessageGap - kMessageLeft - messageWidth;
    // The label is wider than its text by its frame, measured on the whole title.
    m_pTitleLabel->setText(m_strTitle);
    const int frame = m_pTitleLabel->sizeHint().width() - fontMetrics().horizontalAdvance(m_strTitle);
    __SetTitleText(fontMetrics().elidedText(m_strTitle, Qt::ElideMiddle, room - frame));
    m_pTitleLabel->setToolTip(m_pTitleLabel->text() == m_strTitle ? QString() : m_strTitle);
    // Only a message that left the title no room can be wider than its area.
    setToolTip(m_pPixelPosLabel->x() - kMessageGap - kMessageLeft < messageWidth ? message : QString());
}

void CStatusBar::SlotSetPixelPos(QPoint objPixelPos) {
    if (objPixelPos.x() < 0) {
        m_pPixelPosLabel->setText(m_strDefaultPixelPos);
        m_pPixelValueLabel->setText(m_strDefaultPixelValue);
        return;
    }
    m_pPixelPosLabel->setText(tr(" (%1,%2) ").arg(objPixelPos.x(), 4).arg(objPixelPos.y(), 4));
}

void CStatusBar::SlotSetRGB(QRgb nRgb) {
    m_pPixelValueLabel->setText(
        QString("R:%1 G:%2 B:%3").arg(qRed(nRgb), -3).arg(qGreen(nRgb), -3).arg(qBlue(nRgb), -3));
}

void CStatusBar::SlotSetFpsInfo(size_t nFrameCount, double dAcqFps, double dDispFps) {
    qlonglong acqWhole = 0;
    int acqTenth = 0;
    qlonglong dispWhole = 0;
    int dispTenth = 0;
    SplitRate(dAcqFps, acqWhole, acqTenth);
    SplitRate(dDispFps, dispWhole, dispTenth);
    m_pFpsLabel->setText(tr("Frame Num:%1  Acq FPS:%2.%3  Disp FPS:%4.%5")
                             .arg(static_cast<qulonglong>(nFrameCount), -5)
                             .arg(acqWhole)
                             .arg(acqTenth, -4)
                             .arg(dispWhole)
                             .arg(dispTenth, -2));
}

void CStatusBar::SlotSetIncompleteFrames(uint64_t count) {
    m_pIncompleteLabel->setText(tr("Incomplete Frames:%1").arg(count));
    m_pIncompleteLabel->setVisible(count != 0);
    __FitTitleBesideMessage();
}
