// The image-sequence saver's window: where and how images are saved, Start and Stop, the
// plug-in's failure reports. Decides once, from the camera's PixelFormat, whether the camera is
// mono. Every call runs on the GUI thread.
#pragma once

#include <PluginDef.h>

#include <QDialog>
#include <QString>

#include "BurstSaveDef.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CBurstSaveDlg : public QDialog {
    Q_OBJECT
public:
    CBurstSaveDlg(QWidget* parent, const PLUGIN_INIT_PARAM* param);
    ~CBurstSaveDlg() override;

    QString GetSaveFolder() const { return m_strSaveFolder; }
    QString GetSaveFormat() const { return m_strExtension; }
    int32_t GetMaxImageCount() const { return m_nMaxCount; }
    int32_t GetSaveMode() const { return m_nMode; }
    int32_t GetSaveInterval() const { return m_nInterval; }
    bool IsMonoCamera() const { return m_bMono; }

    virtual void SetPixelFormat(int64_t pixelFormat);
    // Whether the camera delivers frames; a run started without them says it waits.
    void SetAcquiring(bool acquiring);
    // After a run: how many images it saved, and where, until the next run starts.
    void ShowSavedImages(int32_t count, const QString& folder);

signals:
    void SigToPluginStartImgSave();
    void SigToPluginStopImgSave();
    void SigDlgStatusChanged(const PLUGIN_MSG& msg);

public slots:
    void SlotFolderPathSelectButtonClicked();
    void SlotLocationSaveImgLineEdit_editingFinished();
    void SlotFormatSaveImgComboBoxCurrentIndexChanged(int index);
    void SlotMaxFrameNumberSpinBoxValueChanged(int value);
    void SlotModeRadioButtonGroupSwitched(bool checked);
    void SlotTimerSetLineEdit_editingFinished();
    void SlotStopImageSaveButtonClicked();
    void SlotCloseImageSaveButtonClicked();
    void SlotStartImgSaveButtonClicked();
    void SlotToProcessImgSaveFailure(REASON_IMG_SAVE_FAILURE reason, QString text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildWidgets();
    void InitControls();
    void UpdateControls();
    void ConnectSignals();
    // 0 with the value, or -1002 when the node cannot be read as an enumeration.
    int GetEnumValue(const char* name, int64_t& value) const;
    // False with the folder and why when it neither is there nor can be made.
    bool EnsureSaveFolder(QString& reason) const;
    void ShowMessage(const QString& text);
    void SendStatus(int32_t type);

    QString m_strSaveFolder;
    QString m_strExtension = "bmp";
    int32_t m_nMaxCount = 1000;
    int32_t m_nInterval = 1000;
    int32_t m_nMode = 0;
    bool m_bStarted = false;
    bool m_bAcquiring = false;
    bool m_bMono = false;
    void* m_pRemoteNodeMap = nullptr;

    QGroupBox* m_pLocationGroup = nullptr;
    QLineEdit* m_pLocationEdit = nullptr;
    QPushButton* m_pFolderButton = nullptr;
    QGroupBox* m_pFormatGroup = nullptr;
    QComboBox* m_pFormatBox = nullptr;
    QGroupBox* m_pCountGroup = nullptr;
    QSpinBox* m_pCountSpinBox = nullptr;
    QGroupBox* m_pModeGroup = nullptr;
    QRadioButton* m_pEveryImageButton = nullptr;
    QRadioButton* m_pIntervalButton = nullptr;
    QButtonGroup* m_pModeButtons = nullptr;
    QLineEdit* m_pIntervalEdit = nullptr;
    QIntValidator* m_pIntervalValidator = nullptr;
    QLabel* m_pMsLabel = nullptr;
    QLabel* m_pWaitLabel = nullptr;
    QLabel* m_pSavedLabel = nullptr;
    QPushButton* m_pStartButton = nullptr;
    QPushButton* m_pStopButton = nullptr;
    QPushButton* m_pCloseButton = nullptr;
};
