/*
 * Runs a fixed-size dialog that edits a 12-bit lookup table through a plotter widget, loads and
 * saves it as raw bytes, and exchanges it with the camera through GenICam nodes. The working table
 * is the plotter's buffer: the file and camera code copies into or out of it, and RefreshFromLut
 * follows a successful load so that the curve catches up. Values typed into the edit boxes are
 * checked and handed to the plotter, whose change signal brings back the position and decides
 * whether labels or edit boxes show it. That signal is connected in InitDialog, which therefore
 * has to run before the dialog can follow the plotter.
 */
#include "CurveLutToolDlg.h"

#include <GenApi/GenApi.h>

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <unistd.h>

#include "os/FileUtil.h"
#include "shared/SafeFileName.h"

namespace {

// The gamma box gets no validator, so __CommitGamma is where these two limits are enforced.
constexpr double kMinGamma = 0.5;
constexpr double kMaxGamma = 2.2;
constexpr int32_t kMinBrightness = -150;
constexpr int32_t kMaxBrightness = 150;
constexpr int32_t kMinContrast = -50;
constexpr int32_t kMaxContrast = 100;
constexpr int32_t kMaxPointY = 4080;
// Distance from the limit at which a point is placed when a committed X overshoots it.
constexpr int32_t kPointXMargin = 64;
// Upper X limit reported while no point is selected; the lower one is then 0.
constexpr int32_t kNoPointXMax = 4096;
const char* const kLutFolder = "./resource/zvplugins/LookUpTable/Lut12";
// The open and save dialogs and the suffix step after saving must all use the same translated text
// of this list.
const char* const kLutFilter = "Lut file (*.lut);;Lut file (*.*)";
// The highest 12-bit value, 2^12 - 1.
constexpr uint32_t kLargestLevel = 4095;

QLineEdit* AddEdit(QWidget* pParent, const char* pName, const QRect& place)
{
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setObjectName(pName);
    pEdit->setGeometry(place);
    pEdit->setFocusPolicy(Qt::StrongFocus);
    return pEdit;
}

QLabel* AddLabel(QWidget* pParent, const char* pName, const QRect& place, const QString& text)
{
    auto* pLabel = new QLabel(text, pParent);
    pLabel->setObjectName(pName);
    pLabel->setGeometry(place);
    return pLabel;
}

QPushButton* AddButton(QWidget* pParent, const char* pName, const QRect& place, const QString& text)
{
    auto* pButton = new QPushButton(text, pParent);
    pButton->setObjectName(pName);
    pButton->setGeometry(place);
    pButton->setFocusPolicy(Qt::StrongFocus);
    // Return commits the edit it was typed in; no button is the dialog's default.
    pButton->setAutoDefault(false);
    return pButton;
}

QGroupBox* AddGroup(QWidget* pParent, const char* pName, const QRect& place, const QString& title)
{
    auto* pGroup = new QGroupBox(title, pParent);
    pGroup->setObjectName(pName);
    pGroup->setGeometry(place);
    return pGroup;
}

} // namespace

// A null pParam leaves the node map null; the dialog still works on files, and the node methods
// return LUT_ERR_NODE. The static_cast does no run-time check, so RemoteDeviceNodeMap must really
// hold a GenApi::INodeMap. The form is built first because __ConnectWidgets uses the widget
// pointers it sets.
CurveLutToolDlg::CurveLutToolDlg(const PLUGIN_INIT_PARAM* pParam, QWidget* pParent)
    : QDialog(pParent)
    , m_pNodeMap(pParam != nullptr ? static_cast<GenApi::INodeMap*>(pParam->RemoteDeviceNodeMap) : nullptr)
{
    __BuildForm();
    m_pBrightnessValidator = new QIntValidator(kMinBrightness, kMaxBrightness, this);
    m_pContrastValidator = new QIntValidator(kMinContrast, kMaxContrast, this);
    __ConnectWidgets();
}

// Each widget gets a parent, so Qt deletes it with the dialog. Positions inside a group box count
// from that box's corner, not from the dialog's.
void CurveLutToolDlg::__BuildForm()
{
    setObjectName("CurveLutToolDlg");
    setWindowTitle(tr("Curve LUT Tool"));
    setFixedSize(610, 346);
    setWindowIcon(QIcon(":/images/logo.png"));
    setSizeGripEnabled(false);
    setModal(false);

    m_pPlotter = new Plotter(this);
    m_pPlotter->setObjectName("objPlotterWidget");
    m_pPlotter->setGeometry(20, 10, 260, 260);
    QPalette palette = m_pPlotter->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_pPlotter->setPalette(palette);
    // Without this Qt would not paint the white Window colour set above.
    m_pPlotter->setAutoFillBackground(true);

    QGroupBox* pAuto = AddGroup(this, "groupBox", QRect(300, 10, 271, 151), tr("Auto Create Lut"));
    AddLabel(pAuto, "objGammaLabel", QRect(20, 22, 80, 21), tr("Gamma："));
    m_pGammaEdit = AddEdit(pAuto, "objGammaLineEdit", QRect(100, 22, 55, 21));
    // This text and the two other range texts last until InitDialog rebuilds them from the limit
    // constants.
    m_pGammaRange = AddLabel(pAuto, "objGammaRangeLabel", QRect(160, 22, 100, 21), tr("（0.5~2.2）"));
    AddLabel(pAuto, "objBrightnessLabel", QRect(20, 49, 80, 21), tr("Brightness："));
    m_pBrightnessEdit = AddEdit(pAuto, "objBrightnessLineEdit", QRect(100, 49, 55, 21));
    m_pBrightnessRange =
        AddLabel(pAuto, "objBrightnessRangeLabel", QRect(160, 49, 100, 21), tr("（-150~150）"));
    AddLabel(pAuto, "objContrastLabel", QRect(20, 76, 80, 21), tr("Contrast："));
    m_pContrastEdit = AddEdit(pAuto, "objContrastLineEdit", QRect(100, 76, 55, 21));
    m_pContrastRange = AddLabel(pAuto, "objContrastRangeLabel", QRect(160, 76, 100, 21), tr("（-50~100）"));
    QLabel* pNote = AddLabel(pAuto, "objContrastRangeLabel_2", QRect(10, 100, 251, 41),
                             tr("Parameter can generate curve,curve can not generate parameter"));
    pNote->setWordWrap(true);

    QGroupBox* pLocal = AddGroup(this, "groupBox_2", QRect(300, 170, 271, 71), tr("Local Lut"));
    m_pOpenButton = AddButton(pLocal, "objOpenLutButton", QRect(20, 30, 100, 27), tr("Open Lut"));
    m_pSaveButton = AddButton(pLocal, "objSaveLutButton", QRect(150, 30, 100, 27), tr("Save Lut"));
    QGroupBox* pCamera = AddGroup(this, "groupBox_3", QRect(300, 250, 271, 71), tr("Camera Lut"));
    m_pReadButton = AddButton(pCamera, "objReadLutButton", QRect(20, 30, 100, 27), tr("Read Lut"));
    m_pWriteButton = AddButton(pCamera, "objWriteLutButton", QRect(150, 30, 100, 27), tr("Write Lut"));

    AddLabel(this, "objShowYLabel", QRect(31, 290, 20, 21), tr("Y："));
    AddLabel(this, "objShowXLabel", QRect(151, 291, 20, 21), tr("X："));
    // The Y label and the Y edit share one rectangle, as do the X pair, so __ShowPointLabels must
    // not show both kinds at once.
    m_pPointYLabel = AddLabel(this, "objPointYLabel", QRect(50, 290, 60, 21), QString());
    m_pPointYEdit = AddEdit(this, "objPointYLineEdit", QRect(50, 290, 60, 21));
    m_pPointXLabel = AddLabel(this, "objPointXLabel", QRect(170, 290, 60, 21), QString());
    m_pPointXEdit = AddEdit(this, "objPointXLineEdit", QRect(170, 290, 60, 21));
}

// Qt 5 line edits have no focus-loss signal: an event filter stands in for it.
void CurveLutToolDlg::__ConnectWidgets()
{
    connect(m_pOpenButton, &QPushButton::clicked, this, &CurveLutToolDlg::on_objOpenLutButton_clicked);
    connect(m_pSaveButton, &QPushButton::clicked, this, &CurveLutToolDlg::on_objSaveLutButton_clicked);
    connect(m_pReadButton, &QPushButton::clicked, this, &CurveLutToolDlg::on_objReadLutButton_clicked);
    connect(m_pWriteButton, &QPushButton::clicked, this, &CurveLutToolDlg::on_objWriteLutButton_clicked);
    connect(m_pGammaEdit, &QLineEdit::returnPressed, this, &CurveLutToolDlg::on_objGammaLineEdit_returnPressed);
    connect(m_pBrightnessEdit, &QLineEdit::returnPressed, this,
            &CurveLutToolDlg::on_objBrightnessLineEdit_returnPressed);
    connect(m_pContrastEdit, &QLineEdit::returnPressed, this,
            &CurveLutToolDlg::on_objContrastLineEdit_returnPressed);
    connect(m_pPointXEdit, &QLineEdit::returnPressed, this, &CurveLutToolDlg::on_objPointXLineEdit_returnPressed);
    connect(m_pPointYEdit, &QLineEdit::returnPressed, this, &CurveLutToolDlg::on_objPointYLineEdit_returnPressed);
    // textEdited is emitted for typing but not for setText, so the texts written by
    // SlotPlotterChanged do not come back here as new moves.
    connect(m_pPointXEdit, &QLineEdit::textEdited, this, &CurveLutToolDlg::on_objPointXLineEdit_textEdited);
    connect(m_pPointYEdit, &QLineEdit::textEdited, this, &CurveLutToolDlg::on_objPointYLineEdit_textEdited);
    for (QLineEdit* pEdit : {m_pGammaEdit, m_pBrightnessEdit, m_pContrastEdit, m_pPointXEdit, m_pPointYEdit})
    {
        pEdit->installEventFilter(this);
    }
}

// Commits the box that is losing focus, then passes the event on instead of consuming it, so the
// line edit still does its own focus handling. A message box opened during a commit also takes the
// focus away and can bring control back here.
bool CurveLutToolDlg::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::FocusOut)
    {
        if (pWatched == m_pGammaEdit)
            on_objGammaLineEdit_lostFocus();
        else if (pWatched == m_pBrightnessEdit)
            on_objBrightnessLineEdit_lostFocus();
        else if (pWatched == m_pContrastEdit)
            on_objContrastLineEdit_lostFocus();
        else if (pWatched == m_pPointXEdit)
            on_objPointXLineEdit_lostFocus();
        else if (pWatched == m_pPointYEdit)
            on_objPointYLineEdit_lostFocus();
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

int32_t CurveLutToolDlg::InitDialog()
{
    __ShowPointLabels(true, false);
    // Must come before the getters below, so that the boxes show the values the plotter starts
    // with.
    m_pPlotter->InitPlotter();
    const QString range("(%1~%2)");
    m_pContrastRange->setText(range.arg(kMinContrast).arg(kMaxContrast));
    m_pBrightnessRange->setText(range.arg(kMinBrightness).arg(kMaxBrightness));
    // With the default number format this gives "(0.5~2.2)".
    m_pGammaRange->setText(range.arg(kMinGamma).arg(kMaxGamma));
    m_pContrastEdit->setValidator(m_pContrastValidator);
    m_pBrightnessEdit->setValidator(m_pBrightnessValidator);
    m_pContrastEdit->setText(QString::number(m_pPlotter->GetContrast()));
    m_pBrightnessEdit->setText(QString::number(m_pPlotter->GetBrightness()));
    m_pGammaEdit->setText(QString::number(m_pPlotter->GetGamma(), 'g', 6));
    // UniqueConnection keeps a second InitDialog call from connecting the slot twice, which would
    // handle each change twice.
    connect(m_pPlotter, &Plotter::SigPlotterChanged, this, &CurveLutToolDlg::SlotPlotterChanged,
            Qt::UniqueConnection);
    return 0;
}

void CurveLutToolDlg::ReleaseDialog()
{
    m_pPlotter->ReleasePlotter();
}

// The plotter stays a child of the dialog: callers must not delete it or keep the pointer after
// the dialog is gone.
Plotter* CurveLutToolDlg::GetPlotter() const
{
    return m_pPlotter;
}

void CurveLutToolDlg::ShowRangeError(double dMin, double dMax)
{
    _DoShowMessage(tr("Error"), tr("The value is out of range, \nplease enter a value between %1~%2 ! ")
                                    .arg(QString::number(dMin, 'g'))
                                    .arg(QString::number(dMax, 'g')));
}

void CurveLutToolDlg::ShowRangeError(int32_t iMin, int32_t iMax)
{
    _DoShowMessage(tr("Error"),
                   tr("The value is out of range, \nplease enter a value between %1~%2 ! ").arg(iMin).arg(iMax));
}

// Without a selected point the X range is 0 to 4096; with one, the plotter supplies the limits for
// that point.
int32_t CurveLutToolDlg::GetPointXMax()
{
    return m_pPlotter->HasSelectedPoint() ? m_pPlotter->GetSelectedPointMaxX() : kNoPointXMax;
}

int32_t CurveLutToolDlg::GetPointXMin()
{
    return m_pPlotter->HasSelectedPoint() ? m_pPlotter->GetSelectedPointMinX() : 0;
}

// Cancelling gives an empty name, which the click handler takes as "do nothing"; the save dialog
// below works the same way.
QString CurveLutToolDlg::_DoGetOpenFileName()
{
    return QFileDialog::getOpenFileName(this, tr("Open File"), kLutFolder, tr(kLutFilter));
}

QString CurveLutToolDlg::_DoGetSaveFileName(QString& selectedFilter)
{
    return QFileDialog::getSaveFileName(this, tr("Save Lut"), kLutFolder, tr(kLutFilter), &selectedFilter);
}

void CurveLutToolDlg::_DoShowMessage(const QString& title, const QString& text)
{
    QMessageBox::information(this, title, text);
}

// Takes the codes returned by the file and node methods. Codes without a case of their own, such
// as LUT_ERR_NODE, end in the general text.
void CurveLutToolDlg::__ShowLutError(int32_t iCode)
{
    QString text;
    switch (iCode)
    {
    case LUT_ERR_OPEN_FILE:
        text = tr("Open Lut file failed !");
        break;
    case LUT_ERR_FILE_SIZE:
        text = tr("The size of Lut is error !");
        break;
    case LUT_ERR_FILE_NAME:
        text = tr("The filename of Lut is error !");
        break;
    case LUT_ERR_SET_REGISTER:
        text = tr("Set Lut error ! whether is acquiring.");
        break;
    default:
        text = tr("Unkown Error !");
        break;
    }
    _DoShowMessage(tr("Error"), text);
}

void CurveLutToolDlg::__EmitStatus(int32_t iType)
{
    PLUGIN_MSG msg;
    // Clears the fields that are not set here, so listeners read zeros instead of stack contents.
    // This needs PLUGIN_MSG to remain plain data without constructors or owning members.
    std::memset(&msg, 0, sizeof(msg));
    msg.MsgType = iType;
    emit SigDlgStatusChanged(msg);
}

// Qt also sends show events when a minimized window is restored, so listeners must cope with
// getting this message more than once.
void CurveLutToolDlg::showEvent(QShowEvent* pEvent)
{
    __EmitStatus(PLUGIN_MSG_GUI_SHOWN);
    QDialog::showEvent(pEvent);
}

void CurveLutToolDlg::hideEvent(QHideEvent* pEvent)
{
    __EmitStatus(PLUGIN_MSG_GUI_HIDDEN);
    QDialog::hideEvent(pEvent);
}

// Only a regular file is opened, so that a FIFO under the name never blocks the dialog.
int32_t CurveLutToolDlg::LoadLutFile(const QString& fileName)
{
    // Tested before anything is opened, so a wrong name is reported as such even if the file does
    // not exist.
    if (!fileName.contains(".lut", Qt::CaseSensitive))
    {
        return LUT_ERR_FILE_NAME;
    }
    const int fd = GenICam::Client::OpenRegularFile(QFile::encodeName(fileName).toStdString(), true);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        // QFile takes over the descriptor only when its open succeeds. On this path a valid
        // descriptor is still ours and would leak without the close; a negative one must not be
        // closed.
        if (fd >= 0)
        {
            ::close(fd);
        }
        return LUT_ERR_OPEN_FILE;
    }
    // Reads one table at most: a shorter file is refused below, and bytes after the table are
    // ignored.
    const QByteArray bytes = file.read(kLutBytes);
    if (bytes.size() < kLutBytes)
    {
        return LUT_ERR_FILE_SIZE;
    }
    // Entries are 12-bit levels: a file holding larger ones is not a table of this format, and
    // would go to the camera as it is.
    std::vector<uint32_t> levels(Plotter::kLutSize);
    // Copies the bytes instead of casting the pointer, because a byte array promises no alignment
    // for 32-bit access. Entries are taken in the machine's byte order, and kLutBytes must equal
    // kLutSize times four.
    std::memcpy(levels.data(), bytes.constData(), kLutBytes);
    // One bad entry refuses the whole file: 4095 passes, 4096 does not.
    if (std::any_of(levels.begin(), levels.end(), [](uint32_t level) { return level > kLargestLevel; }))
    {
        return LUT_ERR_FILE_SIZE;
    }
    // The plotter's table changes only here, after all checks, so a refused file leaves it intact.
    // The curve is not redrawn; the caller does that with RefreshFromLut.
    std::memcpy(m_pPlotter->GetLut(), levels.data(), kLutBytes);
    return 0;
}

// The table goes to a new file renamed over the old one, so that a failed save keeps the old
// table; what cannot be replaced (a planted link, a FIFO) is an open failure.
int32_t CurveLutToolDlg::SaveLutFile(const QString& fileName)
{
    switch (GenICam::Client::ReplaceFile(QFile::encodeName(fileName).toStdString(), m_pPlotter->GetLut(),
                                         kLutBytes))
    {
    case GenICam::Client::REPLACE_DONE:
        return 0;
    case GenICam::Client::REPLACE_OPEN_FAILED:
        return LUT_ERR_OPEN_FILE;
    default:
        return LUT_ERR_WRITE_FILE;
    }
}

// The client library's port raises its own exception class, not only GenICam's: every standard
// exception is a refusal of the camera.
int32_t CurveLutToolDlg::SetRegisterNode(const char* pName, const uint8_t* pData, int64_t iLength)
{
    if (pName == nullptr || pData == nullptr)
    {
        return -1;
    }
    try
    {
        // GenApi's typed pointer casts the node as it takes it, so it is empty when the name is
        // unknown and also when the node is not a register.
        GenApi::CRegisterPtr pRegister = m_pNodeMap != nullptr ? m_pNodeMap->GetNode(pName) : nullptr;
        if (!pRegister)
        {
            return LUT_ERR_NODE;
        }
        // The last argument asks GenApi to verify access before writing; a refusal arrives as an
        // exception.
        pRegister->Set(pData, iLength, true);
    }
    catch (const std::exception& e)
    {
        qDebug() << "exception :" << e.what();
        return LUT_ERR_SET_REGISTER;
    }
    return 0;
}

// pData must have room for kLutBytes. It is written only after a complete read, which lets the
// caller pass the plotter's live table.
int32_t CurveLutToolDlg::GetRegisterNode(const char* pName, uint8_t* pData)
{
    if (pName == nullptr || pData == nullptr)
    {
        return -1;
    }
    try
    {
        GenApi::CRegisterPtr pRegister = m_pNodeMap != nullptr ? m_pNodeMap->GetNode(pName) : nullptr;
        // A register of another length cannot hold this table, so it is refused before a byte is
        // read.
        if (!pRegister || pRegister->GetLength() != kLutBytes)
        {
            return LUT_ERR_NODE;
        }
        std::vector<uint8_t> scratch(kLutBytes);
        // The last argument leaves the cache in use, so GenApi may answer from a cached value
        // where the node permits caching.
        pRegister->Get(scratch.data(), kLutBytes, false, false);
        std::memcpy(pData, scratch.data(), kLutBytes);
    }
    catch (const std::exception&)
    {
        return LUT_ERR_NODE;
    }
    return 0;
}

// A missing node, a node of another kind and a rejected value all return LUT_ERR_NODE; a null name
// returns -1.
int32_t CurveLutToolDlg::SetEnumNode(const char* pName, int64_t iValue)
{
    if (pName == nullptr)
    {
        return -1;
    }
    try
    {
        GenApi::CEnumerationPtr pEnum = m_pNodeMap != nullptr ? m_pNodeMap->GetNode(pName) : nullptr;
        if (!pEnum)
        {
            return LUT_ERR_NODE;
        }
        pEnum->SetIntValue(iValue, true);
    }
    catch (const std::exception&)
    {
        return LUT_ERR_NODE;
    }
    return 0;
}

void CurveLutToolDlg::on_objOpenLutButton_clicked()
{
    const QString fileName = _DoGetOpenFileName();
    if (fileName.isEmpty())
    {
        return;
    }
    // Zero means success; any other value is the error code to show, and the curve is then not
    // refreshed.
    if (const int32_t iResult = LoadLutFile(fileName))
    {
        __ShowLutError(iResult);
        return;
    }
    m_pPlotter->RefreshFromLut();
}

void CurveLutToolDlg::on_objSaveLutButton_clicked()
{
    QString filter;
    const QString fileName = _DoGetSaveFileName(filter);
    if (fileName.isEmpty())
    {
        return;
    }
    // The chosen filter is handed over with the same translated list the dialog showed, so that
    // the two can be matched.
    if (const int32_t iResult = SaveLutFile(MainSpace::WithListedFilterSuffix(fileName, filter, tr(kLutFilter))))
    {
        __ShowLutError(iResult);
    }
}

// A failed read is reported and leaves the table and the curve as they were.
void CurveLutToolDlg::on_objReadLutButton_clicked()
{
    // The selector goes first because LUTValueAll addresses the table that LUTSelector points to.
    // If this step fails, the read is skipped.
    int32_t iResult = SetEnumNode("LUTSelector", 0);
    if (iResult == 0)
    {
        iResult = GetRegisterNode("LUTValueAll", reinterpret_cast<uint8_t*>(m_pPlotter->GetLut()));
    }
    if (iResult != 0)
    {
        __ShowLutError(iResult);
        return;
    }
    m_pPlotter->RefreshFromLut();
}

void CurveLutToolDlg::on_objWriteLutButton_clicked()
{
    // Sends the plotter's current table as raw bytes in the machine's byte order.
    const int32_t iResult =
        SetRegisterNode("LUTValueAll", reinterpret_cast<const uint8_t*>(m_pPlotter->GetLut()), kLutBytes);
    if (iResult != 0)
    {
        __ShowLutError(iResult);
        return;
    }
    // The viewer's status bar tells that the write is done, and that the table acts only while
    // the camera's LUTEnable is on.
    auto* pMainWindow = parentWidget() != nullptr ? qobject_cast<QMainWindow*>(parentWidget()->window()) : nullptr;
    // A dialog without a parent, or whose top window is not a QMainWindow, finishes the write
    // without a message.
    if (pMainWindow != nullptr)
    {
        // No timeout is given, so the text stays until another message replaces or clears it.
        pMainWindow->statusBar()->showMessage(
            tr("The LUT has been written to the camera; it acts on the images while LUTEnable is true"));
    }
}

void CurveLutToolDlg::__CommitGamma()
{
    bool bNumber = false;
    const double dGamma = m_pGammaEdit->text().toDouble(&bNumber);
    // Written as a test for acceptance, so that a "nan", which fails both comparisons, is refused
    // as well.
    if (bNumber && dGamma >= kMinGamma && dGamma <= kMaxGamma)
    {
        m_pPlotter->SetGamma(dGamma);
        return;
    }
    // The old value goes back before the message opens. The message takes the focus and so
    // triggers another commit, which then finds a valid number instead of reporting the error
    // again.
    m_pGammaEdit->setText(QString::number(m_pPlotter->GetGamma(), 'g', 6));
    ShowRangeError(kMinGamma, kMaxGamma);
}

void CurveLutToolDlg::__CommitBrightness()
{
    // Empty text or a lone "-" converts to 0, which is in range, so leaving the box that way sets
    // the brightness to 0.
    const int32_t iValue = m_pBrightnessEdit->text().toInt();
    if (iValue >= kMinBrightness && iValue <= kMaxBrightness)
    {
        m_pPlotter->SetBrightness(iValue);
        return;
    }
    m_pBrightnessEdit->setText(QString::number(m_pPlotter->GetBrightness()));
    ShowRangeError(kMinBrightness, kMaxBrightness);
}

void CurveLutToolDlg::__CommitContrast()
{
    // As with brightness, text that is not a number counts as 0 and is accepted.
    const int32_t iValue = m_pContrastEdit->text().toInt();
    if (iValue >= kMinContrast && iValue <= kMaxContrast)
    {
        m_pPlotter->SetContrast(iValue);
        return;
    }
    m_pContrastEdit->setText(QString::number(m_pPlotter->GetContrast()));
    ShowRangeError(kMinContrast, kMaxContrast);
}

// A committed X stays within the point's limits, even when its neighbours leave less room than
// the 64-unit margin.
void CurveLutToolDlg::__CommitPointX()
{
    const int32_t iValue = m_pPointXEdit->text().toInt();
    const int32_t iMax = GetPointXMax();
    const int32_t iMin = GetPointXMin();
    // Typing may already have applied this value through the textEdited handler, and leaving the
    // box after Return commits it again; neither needs another move.
    if (iValue == m_iX)
    {
        return;
    }
    if (iValue > iMax)
    {
        // With limits 500 to 1000, an entry of 1200 becomes 936. With limits 960 to 1000, 936
        // would fall below the minimum, so 960 is used.
        m_iX = std::max(iMax - kPointXMargin, iMin);
        ShowRangeError(iMin, iMax);
    }
    else if (iValue < iMin)
    {
        // The mirror case: with limits 100 to 1000, an entry of 50 becomes 164; with limits 100 to
        // 130 it becomes 130.
        m_iX = std::min(iMin + kPointXMargin, iMax);
        ShowRangeError(iMin, iMax);
    }
    else
    {
        m_iX = iValue;
    }
    m_pPointXEdit->setText(QString::number(m_iX));
    __ApplyPoint();
}

void CurveLutToolDlg::__CommitPointY()
{
    // Fractions are accepted and cut off, so "12.7" becomes 12; text that is not a number becomes
    // 0.
    const int32_t iValue = static_cast<int32_t>(m_pPointYEdit->text().toDouble());
    if (iValue > kMaxPointY || iValue < 0)
    {
        // An entry of 5000 becomes 4080 and -3 becomes 0.
        m_iY = iValue > kMaxPointY ? kMaxPointY : 0;
        ShowRangeError(0, kMaxPointY);
    }
    else
    {
        m_iY = iValue;
    }
    m_pPointYEdit->setText(QString::number(m_iY));
    __ApplyPoint();
}

// Sends both coordinates even if one changed, so the other must already hold the point's current
// value; SlotPlotterChanged keeps the pair up to date.
void CurveLutToolDlg::__ApplyPoint()
{
    m_pPlotter->MoveSelectedPoint(QPoint(m_iX, m_iY));
}

void CurveLutToolDlg::on_objGammaLineEdit_returnPressed()
{
    __CommitGamma();
}

// Catches a value typed without Return. After a Return the same text is simply committed a second
// time.
void CurveLutToolDlg::on_objGammaLineEdit_lostFocus()
{
    __CommitGamma();
}

// Qt emits returnPressed only if the validator accepts the text, so unfinished input gets here
// through the focus-loss handler instead. The contrast box behaves the same.
void CurveLutToolDlg::on_objBrightnessLineEdit_returnPressed()
{
    __CommitBrightness();
}

void CurveLutToolDlg::on_objBrightnessLineEdit_lostFocus()
{
    qDebug() << "on_objBrightnessLineEdit_lostFocus :";
    __CommitBrightness();
}

void CurveLutToolDlg::on_objContrastLineEdit_returnPressed()
{
    __CommitContrast();
}

void CurveLutToolDlg::on_objContrastLineEdit_lostFocus()
{
    __CommitContrast();
}

void CurveLutToolDlg::on_objPointXLineEdit_returnPressed()
{
    __CommitPointX();
}

void CurveLutToolDlg::on_objPointXLineEdit_lostFocus()
{
    __CommitPointX();
}

void CurveLutToolDlg::on_objPointYLineEdit_returnPressed()
{
    __CommitPointY();
}

void CurveLutToolDlg::on_objPointYLineEdit_lostFocus()
{
    __CommitPointY();
}

// Moves the point while the user types, but only strictly between the limits, so that unfinished
// numbers do not throw it about. With limits 1000 to 2000, typing 1500 passes 1, 15 and 150
// without effect and moves the point at 1500. Other values wait for __CommitPointX.
void CurveLutToolDlg::on_objPointXLineEdit_textEdited(const QString& text)
{
    const int32_t iValue = text.toInt();
    if (iValue != m_iX && GetPointXMin() < iValue && iValue < GetPointXMax())
    {
        m_iX = iValue;
        __ApplyPoint();
    }
}

// Follows the typing digit by digit: entering 250 asks for Y 2, then 25, then 250.
void CurveLutToolDlg::on_objPointYLineEdit_textEdited(const QString& text)
{
    const int32_t iValue = text.toInt();
    if (iValue != m_iY)
    {
        m_iY = iValue;
        __ApplyPoint();
    }
}

// Passing false twice hides the readout completely, as is done when the cursor is outside.
void CurveLutToolDlg::__ShowPointLabels(bool bLabels, bool bEdits)
{
    m_pPointXLabel->setVisible(bLabels);
    m_pPointYLabel->setVisible(bLabels);
    m_pPointXEdit->setVisible(bEdits);
    m_pPointYEdit->setVisible(bEdits);
}

// Stores the reported position for all message types before choosing the display, so later edits
// start from the plotter's latest values.
void CurveLutToolDlg::SlotPlotterChanged(const PLOTTER_MSG& msg)
{
    m_iX = msg.X;
    m_iY = msg.Y;
    switch (msg.Type)
    {
    case PLOTTER_MSG_CURSOR:
        m_pPointXLabel->setText(QString::number(m_iX));
        m_pPointYLabel->setText(QString::number(m_iY));
        __ShowPointLabels(true, false);
        break;
    case PLOTTER_MSG_POINT:
        __ShowPointLabels(false, true);
        // An invalid point empties both boxes, although m_iX and m_iY have already taken the
        // message's values.
        m_pPointXEdit->setText(msg.Valid ? QString::number(m_iX) : QString());
        m_pPointYEdit->setText(msg.Valid ? QString::number(m_iY) : QString());
        break;
    case PLOTTER_MSG_OUTSIDE:
        __ShowPointLabels(false, false);
        break;
    default:
        break;
    }
}
