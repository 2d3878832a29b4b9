/*
 * Lets the user choose folder, format, count and mode for saving camera images, and start or stop
 * a run; no image is written here. Slots copy a widget's value into its member once it is edited.
 * Starting makes the folder, locks the settings and emits a signal to the plug-in object. The end
 * of a run comes back through SlotToProcessImgSaveFailure, which takes the same path as the Stop
 * button. m_bStarted, m_nMode and m_bAcquiring decide what is enabled or visible, so
 * UpdateControls has to follow a change to them.
 */
#include "BurstSaveDlg.h"

#include <GenApi/GenApi.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>

#include "os/FileUtil.h"
#include "shared/ImageChannel.h"
#include "shared/UserFolders.h"

namespace {

// GetEnumValue's result for a null node map, a missing node and a failed read alike; 0 means the
// value was read.
const int kNodeUnavailable = -1002;
// Indexed by the position in m_pFormatBox, so both lists must keep the same order: entry 2, "PNG",
// gives "png".
const char* const kExtensions[] = {"bmp", "jpg", "png", "raw"};

}  // namespace

// Without param the node map stays null and the camera's pixel format is not read. The widgets
// must exist before InitControls fills them.
CBurstSaveDlg::CBurstSaveDlg(QWidget* parent, const PLUGIN_INIT_PARAM* param)
    : QDialog(parent),
      m_strSaveFolder(MainSpace::GetUserSaveFolder() + "/ImageSave"),
      m_pRemoteNodeMap(param != nullptr ? param->RemoteDeviceNodeMap : nullptr) {
    setObjectName("CBurstSaveDlg");
    BuildWidgets();
    InitControls();
}

CBurstSaveDlg::~CBurstSaveDlg() = default;

// Each widget has the dialog or one of its group boxes as parent, so Qt deletes them with the
// dialog and the destructor has nothing to free.
void CBurstSaveDlg::BuildWidgets() {
    m_pLocationGroup = new QGroupBox(tr("Location to save images"), this);
    m_pLocationEdit = new QLineEdit(m_pLocationGroup);
    m_pLocationEdit->setObjectName("m_pLocationEdit");
    m_pFolderButton = new QPushButton("...", m_pLocationGroup);
    m_pFolderButton->setObjectName("m_pFolderButton");
    auto* locationRow = new QHBoxLayout(m_pLocationGroup);
    locationRow->addWidget(m_pLocationEdit);
    locationRow->addWidget(m_pFolderButton);

    m_pFormatGroup = new QGroupBox(tr("Format"), this);
    m_pFormatBox = new QComboBox(m_pFormatGroup);
    m_pFormatBox->setObjectName("m_pFormatBox");
    m_pFormatBox->addItems({"BMP", "JPG", "PNG", "RAW"});
    (new QHBoxLayout(m_pFormatGroup))->addWidget(m_pFormatBox);

    m_pCountGroup = new QGroupBox(tr("Maximum number of images saving"), this);
    m_pCountSpinBox = new QSpinBox(m_pCountGroup);
    m_pCountSpinBox->setObjectName("m_pCountSpinBox");
    m_pCountSpinBox->setRange(0, INT_MAX);
    // Stepping up from INT_MAX wraps to 0, which SlotMaxFrameNumberSpinBoxValueChanged turns into
    // 1.
    m_pCountSpinBox->setWrapping(true);
    (new QHBoxLayout(m_pCountGroup))->addWidget(m_pCountSpinBox);

    m_pModeGroup = new QGroupBox(tr("Mode options"), this);
    m_pEveryImageButton = new QRadioButton(tr("Save one image out of every captured image"), m_pModeGroup);
    m_pEveryImageButton->setObjectName("m_pEveryImageButton");
    m_pIntervalButton = new QRadioButton(tr("Save a maximum of one image out of every"), m_pModeGroup);
    m_pIntervalButton->setObjectName("m_pIntervalButton");
    m_pModeButtons = new QButtonGroup(this);
    m_pModeButtons->setExclusive(true);
    m_pModeButtons->addButton(m_pEveryImageButton);
    m_pModeButtons->addButton(m_pIntervalButton);
    m_pIntervalEdit = new QLineEdit(m_pModeGroup);
    m_pIntervalEdit->setObjectName("m_pIntervalEdit");
    m_pIntervalValidator = new QIntValidator(this);
    // 0 passes the validator; the slot for editingFinished raises it to 1.
    m_pIntervalValidator->setBottom(0);
    m_pIntervalEdit->setValidator(m_pIntervalValidator);
    m_pMsLabel = new QLabel("ms", m_pModeGroup);
    m_pMsLabel->setObjectName("m_pMsLabel");
    auto* modeColumn = new QVBoxLayout(m_pModeGroup);
    modeColumn->addWidget(m_pEveryImageButton);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(m_pIntervalButton);
    intervalRow->addWidget(m_pIntervalEdit);
    intervalRow->addWidget(m_pMsLabel);
    modeColumn->addLayout(intervalRow);

    m_pStartButton = new QPushButton(tr("Start"), this);
    m_pStartButton->setObjectName("m_pStartButton");
    // Return in a line edit presses this button too. The edit emits editingFinished before the key
    // reaches the dialog, so the new text is stored before the run starts.
    m_pStartButton->setDefault(true);
    m_pStopButton = new QPushButton(tr("Stop"), this);
    m_pStopButton->setObjectName("m_pStopButton");
    m_pCloseButton = new QPushButton(tr("Close"), this);
    m_pCloseButton->setObjectName("m_pCloseButton");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(m_pStartButton);
    buttonRow->addWidget(m_pStopButton);
    buttonRow->addWidget(m_pCloseButton);

    m_pWaitLabel = new QLabel(tr("The camera is not acquiring: saving waits for its frames and begins when "
                                 "the acquisition starts."),
                              this);
    m_pWaitLabel->setObjectName("m_pWaitLabel");
    m_pWaitLabel->setWordWrap(true);
    m_pSavedLabel = new QLabel(this);
    m_pSavedLabel->setObjectName("m_pSavedLabel");
    m_pSavedLabel->setWordWrap(true);
    m_pSavedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    for (QGroupBox* group : {m_pLocationGroup, m_pFormatGroup, m_pCountGroup, m_pModeGroup})
        column->addWidget(group);
    column->addWidget(m_pWaitLabel);
    column->addWidget(m_pSavedLabel);
    column->addLayout(buttonRow);

    QWidget* order[] = {m_pLocationEdit, m_pFolderButton,  m_pFormatBox,   m_pCountSpinBox, m_pEveryImageButton,
                        m_pIntervalButton, m_pIntervalEdit, m_pStartButton, m_pStopButton,   m_pCloseButton};
    // Links each widget to the one before it, so the ten entries take nine calls; a new control
    // needs its place in the array.
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
        setTabOrder(order[i - 1], order[i]);
}

// The connections come last, so that no slot runs while the widgets get their values.
void CBurstSaveDlg::InitControls() {
    m_pIntervalEdit->setText(QString::number(m_nInterval));
    m_pLocationEdit->setText(m_strSaveFolder);
    m_pFormatBox->setCurrentIndex(0);
    // The format slot is not connected yet, so the extension for index 0 is set by hand.
    m_strExtension = kExtensions[0];
    m_pCountSpinBox->setValue(m_nMaxCount);
    (m_nMode == 0 ? m_pEveryImageButton : m_pIntervalButton)->setChecked(true);
    UpdateControls();
    int64_t pixelFormat = 0;
    // If the read fails, m_bMono keeps its initial value until SetPixelFormat is called.
    if (GetEnumValue("PixelFormat", pixelFormat) == 0)
        SetPixelFormat(pixelFormat);
    ConnectSignals();
}

// Derives the state of the controls from the members alone, so it may be called at any time and
// repeatedly.
void CBurstSaveDlg::UpdateControls() {
    for (QWidget* widget : std::initializer_list<QWidget*>{m_pLocationGroup, m_pFormatGroup, m_pCountGroup, m_pModeGroup,
                                                           m_pLocationEdit, m_pFolderButton, m_pFormatBox,
                                                           m_pCountSpinBox, m_pEveryImageButton, m_pIntervalButton})
        widget->setEnabled(!m_bStarted);
    // During a run the disabled mode group already disables the interval field and its label. Once
    // idle, they follow the mode: enabled for 1, disabled for 0.
    if (!m_bStarted) {
        m_pIntervalEdit->setEnabled(m_nMode == 1);
        m_pMsLabel->setEnabled(m_nMode == 1);
    }
    m_pWaitLabel->setVisible(m_bStarted && !m_bAcquiring);
    m_pStartButton->setEnabled(!m_bStarted);
    m_pStopButton->setEnabled(m_bStarted);
}

void CBurstSaveDlg::ConnectSignals() {
    connect(m_pStartButton, &QPushButton::clicked, this, &CBurstSaveDlg::SlotStartImgSaveButtonClicked);
    connect(m_pStopButton, &QPushButton::clicked, this, &CBurstSaveDlg::SlotStopImageSaveButtonClicked);
    connect(m_pCloseButton, &QPushButton::clicked, this, &CBurstSaveDlg::SlotCloseImageSaveButtonClicked);
    connect(m_pLocationEdit, &QLineEdit::editingFinished, this,
            &CBurstSaveDlg::SlotLocationSaveImgLineEdit_editingFinished);
    connect(m_pFolderButton, &QPushButton::clicked, this, &CBurstSaveDlg::SlotFolderPathSelectButtonClicked);
    connect(m_pCountSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &CBurstSaveDlg::SlotMaxFrameNumberSpinBoxValueChanged);
    connect(m_pFormatBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CBurstSaveDlg::SlotFormatSaveImgComboBoxCurrentIndexChanged);
    // The two radio buttons exclude each other, so this one's toggle reports a switch in either
    // direction; connecting both would run the slot twice.
    connect(m_pEveryImageButton, &QRadioButton::toggled, this, &CBurstSaveDlg::SlotModeRadioButtonGroupSwitched);
    connect(m_pIntervalEdit, &QLineEdit::editingFinished, this, &CBurstSaveDlg::SlotTimerSetLineEdit_editingFinished);
}

// The camera's own refusals come from the client library's port as its own exception class:
// every standard exception counts as an unreadable node.
int CBurstSaveDlg::GetEnumValue(const char* name, int64_t& value) const {
    // The cast checks nothing at run time: the pointer handed in must really be that of a
    // GenApi::INodeMap.
    auto* nodeMap = static_cast<GenApi::INodeMap*>(m_pRemoteNodeMap);
    if (nodeMap == nullptr)
        return kNodeUnavailable;
    try {
        GenApi::CEnumerationPtr node = nodeMap->GetNode(name);
        // Also true for a node that exists but is not an enumeration, as the smart pointer is then
        // empty.
        if (!node)
            return kNodeUnavailable;
        // No verification, and a cached value will do. A throw leaves the caller's value as it
        // was.
        value = node->GetIntValue(false, false);
        return 0;
    } catch (const std::exception&) {
        return kNodeUnavailable;
    }
}

// Affects only the waiting notice: a run started before the acquisition stays started, and the
// notice goes when frames can come.
void CBurstSaveDlg::SetAcquiring(bool acquiring) {
    m_bAcquiring = acquiring;
    UpdateControls();
}

void CBurstSaveDlg::SetPixelFormat(int64_t pixelFormat) {
    m_bMono = MainSpace::IsInRange1To7(static_cast<uint32_t>(pixelFormat));
}

// A name that held bytes which are not text in the system's encoding reaches the dialog with
// replacement characters: as bytes it would name another folder, which would be made.
bool CBurstSaveDlg::EnsureSaveFolder(QString& reason) const {
    if (m_strSaveFolder.contains(QChar::ReplacementCharacter)) {
        reason = m_strSaveFolder + ": " + tr("the name holds bytes that are not text in the system's encoding");
        return false;
    }
    if (GenICam::Client::MakeFolders(QFile::encodeName(m_strSaveFolder).toStdString()))
        return true;
    // The reason is read from errno, so no call that may change it belongs between MakeFolders and
    // this line.
    reason = m_strSaveFolder + ": " + QString::fromLocal8Bit(GenICam::Client::FileErrorText(errno).c_str());
    return false;
}

void CBurstSaveDlg::SlotStartImgSaveButtonClicked() {
    QString reason;
    if (!EnsureSaveFolder(reason)) {
        ShowMessage(tr("Fail to create the folder for saving images.") + "\n" + reason);
        return;
    }
    // Set before the signal goes out: if a directly connected receiver reports a failure at once,
    // the stop it causes must come after this, or the dialog would stay locked.
    m_bStarted = true;
    m_pSavedLabel->clear();
    UpdateControls();
    emit SigToPluginStartImgSave();
}

// Serves the button and the end of a run alike. A queued end may arrive after the user has pressed
// Stop, so the stop signal can go out twice for one run.
void CBurstSaveDlg::SlotStopImageSaveButtonClicked() {
    m_bStarted = false;
    UpdateControls();
    emit SigToPluginStopImgSave();
}

// Only hides the window: a run goes on, and the dialog shows its state when opened again.
void CBurstSaveDlg::SlotCloseImageSaveButtonClicked() {
    hide();
}

void CBurstSaveDlg::SlotFolderPathSelectButtonClicked() {
    QFileDialog dialog(this, QString(), m_strSaveFolder, QString());
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // In Directory mode the list holds one folder, so joining it gives that path.
    m_strSaveFolder = dialog.selectedFiles().join(QString());
    // setText does not emit editingFinished, which is why the member is set directly above.
    m_pLocationEdit->setText(m_strSaveFolder);
}

// The folder is neither checked nor made until Start.
void CBurstSaveDlg::SlotLocationSaveImgLineEdit_editingFinished() {
    m_strSaveFolder = m_pLocationEdit->text();
}

void CBurstSaveDlg::SlotFormatSaveImgComboBoxCurrentIndexChanged(int index) {
    // The combo box reports -1 when nothing is selected; the last extension then stays.
    if (index >= 0 && index < static_cast<int>(sizeof kExtensions / sizeof kExtensions[0]))
        m_strExtension = kExtensions[index];
}

void CBurstSaveDlg::SlotMaxFrameNumberSpinBoxValueChanged(int value) {
    m_nMaxCount = value;
    if (value == 0) {
        m_nMaxCount = 1;
        // Calls this slot again with 1, which stores 1 and ends there.
        m_pCountSpinBox->setValue(1);
    }
}

void CBurstSaveDlg::SlotModeRadioButtonGroupSwitched(bool) {
    m_nMode = m_pEveryImageButton->isChecked() ? 0 : 1;
    UpdateControls();
}

void CBurstSaveDlg::SlotTimerSetLineEdit_editingFinished() {
    m_nInterval = m_pIntervalEdit->text().toInt();
    // toInt also gives 0 for text it cannot read, so "0" and such text both become 1, while "250"
    // stays 250. Unlike the spin box, setText does not call the slot again.
    if (m_nInterval == 0) {
        m_nInterval = 1;
        m_pIntervalEdit->setText("1");
    }
}

// The run stops first; the box then runs its own event loop. The end of a full run says where its
// images are.
void CBurstSaveDlg::SlotToProcessImgSaveFailure(REASON_IMG_SAVE_FAILURE reason, QString text) {
    SlotStopImageSaveButtonClicked();
    ShowMessage(reason == REASON_MAX_COUNT_REACHED ? text + "\n" + m_strSaveFolder : text);
}

void CBurstSaveDlg::ShowSavedImages(int32_t count, const QString& folder) {
    // The folder is filled in last, so a "%1" within its name is not taken for a place marker.
    m_pSavedLabel->setText(tr("%1 images saved in %2").arg(count).arg(folder));
}

void CBurstSaveDlg::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::Information, tr("Images Save Plugin"), text);
    // Returns only when the user closes the box; other slots of the dialog can run meanwhile, so
    // callers finish their state changes first.
    box.exec();
}

// Qt also delivers show and hide events when the window is restored or minimized, so the status
// does not stand for opening and closing alone.
void CBurstSaveDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SendStatus(PLUGIN_MSG_GUI_SHOWN);
}

void CBurstSaveDlg::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    SendStatus(PLUGIN_MSG_GUI_HIDDEN);
}

void CBurstSaveDlg::SendStatus(int32_t type) {
    PLUGIN_MSG msg;
    // The receiver gets zeros in the fields other than MsgType, not leftover stack contents.
    std::memset(&msg, 0, sizeof msg);
    msg.MsgType = type;
    emit SigDlgStatusChanged(msg);
}
