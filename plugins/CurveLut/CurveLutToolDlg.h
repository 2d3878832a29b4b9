/*
 * Declares the dialog that edits a look-up table held by a Plotter, together with the error codes
 * for file and camera transfers. The plug-in constructs it, calls InitDialog, forwards
 * SigDlgStatusChanged to the host, and calls ReleaseDialog before deleting it. The dialogs for
 * file choice and messages are virtual, so a subclass can run the load and save paths without a
 * user.
 */
#pragma once

#include "Plotter.h"

#include <PluginDef.h>

#include <QDialog>
#include <QString>

class QGroupBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;

namespace GenApi {
class INodeMap;
}

// The fixed int32_t base lets an unscoped code be returned directly from the int32_t methods. The
// codes are all negative, which keeps them apart from the 0 that the plug-in tests for after
// InitDialog.
enum LUT_DIALOG_RESULT : int32_t
{
    LUT_ERR_OPEN_FILE = -1001,
    LUT_ERR_FILE_SIZE = -1002,
    LUT_ERR_FILE_NAME = -1003,
    LUT_ERR_WRITE_FILE = -1004,
    LUT_ERR_NODE = -1005,
    LUT_ERR_SET_REGISTER = -1007
};

// The look-up-table editor: the plotter's 4096-entry table edited by parameters, points,
// ".lut" files (16384 bytes, little-endian uint32) and the camera's "LUTValueAll" register.
class CurveLutToolDlg : public QDialog
{
    Q_OBJECT

public:
    // Size in bytes, not entries: 4096 entries of 4 bytes give 16384. A buffer passed to
    // GetRegisterNode needs this much room.
    static constexpr int32_t kLutBytes = Plotter::kLutSize * 4;

    CurveLutToolDlg(const PLUGIN_INIT_PARAM* pParam, QWidget* pParent = nullptr);

    // A non-zero result makes the plug-in's Initialize fail with the same value, and the dialog's
    // signal is then not connected to the host.
    int32_t InitDialog();
    void ReleaseDialog();
    Plotter* GetPlotter() const;

    int32_t LoadLutFile(const QString& fileName);
    int32_t SaveLutFile(const QString& fileName);
    int32_t SetRegisterNode(const char* pName, const uint8_t* pData, int64_t iLength);
    // The register must be exactly kLutBytes long; the table changes only on a full read.
    int32_t GetRegisterNode(const char* pName, uint8_t* pData);
    int32_t SetEnumNode(const char* pName, int64_t iValue);

signals:
    // The plug-in connects this only after InitDialog has returned 0, so a status emitted during
    // InitDialog does not reach the host.
    void SigDlgStatusChanged(const PLUGIN_MSG& msg);

public slots:
    void SlotPlotterChanged(const PLOTTER_MSG& msg);
    void on_objOpenLutButton_clicked();
    void on_objSaveLutButton_clicked();
    void on_objReadLutButton_clicked();
    void on_objWriteLutButton_clicked();
    void on_objGammaLineEdit_returnPressed();
    // QLineEdit has no lostFocus signal, so Qt's connection by slot name cannot serve the
    // lostFocus slots.
    void on_objGammaLineEdit_lostFocus();
    void on_objBrightnessLineEdit_returnPressed();
    void on_objBrightnessLineEdit_lostFocus();
    void on_objContrastLineEdit_returnPressed();
    void on_objContrastLineEdit_lostFocus();
    void on_objPointXLineEdit_returnPressed();
    void on_objPointXLineEdit_lostFocus();
    void on_objPointYLineEdit_returnPressed();
    void on_objPointYLineEdit_lostFocus();
    // QLineEdit emits textEdited for typing but not for setText, so filling the field from code
    // does not trigger it.
    void on_objPointXLineEdit_textEdited(const QString& text);
    void on_objPointYLineEdit_textEdited(const QString& text);

protected:
    // Pass two doubles or two integers: a mixed call such as (0, 2.5) is ambiguous between the
    // overloads.
    virtual void ShowRangeError(double dMin, double dMax);
    virtual void ShowRangeError(int32_t iMin, int32_t iMax);
    virtual int32_t GetPointXMax();
    virtual int32_t GetPointXMin();
    // File choice and message boxes, replaceable for tests.
    virtual QString _DoGetOpenFileName();
    virtual QString _DoGetSaveFileName(QString& selectedFilter);
    virtual void _DoShowMessage(const QString& title, const QString& text);

    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void __BuildForm();
    void __ConnectWidgets();
    void __ShowLutError(int32_t iCode);
    void __ApplyPoint();
    void __CommitGamma();
    void __CommitBrightness();
    void __CommitContrast();
    void __CommitPointX();
    void __CommitPointY();
    void __ShowPointLabels(bool bLabels, bool bEdits);
    void __EmitStatus(int32_t iType);

    // Has no default initialiser, unlike the other pointers, so the constructor must set it.
    GenApi::INodeMap* m_pNodeMap;
    Plotter* m_pPlotter = nullptr;
    QIntValidator* m_pBrightnessValidator = nullptr;
    QIntValidator* m_pContrastValidator = nullptr;
    int32_t m_iX = 0;
    int32_t m_iY = 0;

    QLineEdit* m_pGammaEdit = nullptr;
    QLineEdit* m_pBrightnessEdit = nullptr;
    QLineEdit* m_pContrastEdit = nullptr;
    QLabel* m_pGammaRange = nullptr;
    QLabel* m_pBrightnessRange = nullptr;
    QLabel* m_pContrastRange = nullptr;
    QLabel* m_pPointXLabel = nullptr;
    QLabel* m_pPointYLabel = nullptr;
    QLineEdit* m_pPointXEdit = nullptr;
    QLineEdit* m_pPointYEdit = nullptr;
    QPushButton* m_pOpenButton = nullptr;
    QPushButton* m_pSaveButton = nullptr;
    QPushButton* m_pReadButton = nullptr;
    QPushButton* m_pWriteButton = nullptr;
};
