// The main window's device files: the camera's register description and the device-settings file.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <sstream>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "childwindow/RawImage.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/StatusBar.h"
#include "os/FileUtil.h"
#include "shared/ImageFile.h"
#include "shared/SafeFileName.h"

// Saves the current camera's XML description or settings to a file the user picks, and loads
// settings back. Export and import share one chain: __CheckSettingsTarget must pass,
// __SettleSettingsFolder chooses the start folder, the dialog asks, and __TakeSettingsPath
// remembers the folder and converts the name. Content is complete in memory before a file is
// replaced, and a settings file is read whole before the import begins. A cancelled dialog ends
// quietly, while failures open a message box.
void CMainWindow::SlotSaveXML() {
    const CDevicePointer device = m_pGcManager->GetCurrentDevice();
    if (!device) {
        QMessageBox::warning(this, tr("Warning"), tr("There is no device selected now!"), QMessageBox::Ok);
        return;
    }
    // Read before the dialog opens, so the saved text is the one from this moment, whatever
    // happens while the user chooses a name.
    const std::string xml = device->GetRemoteXMLText();
    const QString displayName = QString::fromStdString(device->GetDeviceInfo().DisplayName);
    QString filter;
    const QString filters = tr("XML Files (*.XML);;");
    QString path = QFileDialog::getSaveFileName(this, tr("Save Device XML"), MainSpace::MakeSafeFileName(displayName),
                                                filters, &filter);
    // Qt returns a null string when the dialog is cancelled.
    if (path.isNull()) {
        return;
    }
    // The suffix is settled before the conversion below, so that the file written and the path
    // named in messages agree.
    path = MainSpace::WithListedFilterSuffix(path, filter, filters);
    std::string fileName;
    if (!AnsiToWide(path.toStdString(), fileName)) {
        QMessageBox::warning(this, tr("Warning"), tr("Failed to resolve file name: ") + path, QMessageBox::Ok);
        return;
    }
    // Beside the old file and renamed over it: a failed save keeps the old one.
    const GenICam::Client::REPLACE_RESULT result = GenICam::Client::ReplaceFile(fileName, xml);
    if (result != GenICam::Client::REPLACE_DONE) {
        // Only a failure to open has its own text; every other result except success is told as a
        // write failure.
        const QString text = result == GenICam::Client::REPLACE_OPEN_FAILED
                                 ? tr("Failed to create file %1").arg(MainSpace::FileFailure(path))
                                 : tr("Failed to write file: ") + MainSpace::FileFailure(path);
        QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok);
    }
}

// The tests run in order and only the first one that fails is told: a device, an open device, a
// stream, a stream at rest. An empty refusal doubles as the result, so each new refusal needs a
// text. The caller supplies the acquiring text because export and import word it differently.
bool CMainWindow::__CheckSettingsTarget(const QString& acquiringText) {
    const CDevicePointer device = m_pGcManager->GetCurrentDevice();
    QString refusal;
    if (!device) {
        refusal = tr("There is no device selected now");
    } else if (!device->IsOpen()) {
        refusal = tr("Please open the device and try again");
    } else {
        const CDataStreamPointer stream = m_pGcManager->GetCurrentDataStream();
        if (!stream) {
            refusal = tr("There is no device selected now");
        } else if (stream->IsAcquiring()) {
            refusal = acquiringText;
        }
    }
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), refusal, QMessageBox::Ok);
    }
    return refusal.isEmpty();
}

void CMainWindow::__SettleSettingsFolder() {
    // Falls back to the application's directory setting on the first use and also when the
    // remembered folder has been deleted since, so the dialog does not start in a folder that is
    // gone.
    if (m_strSettingsFolder.isEmpty() || !QDir(m_strSettingsFolder).exists()) {
        m_strSettingsFolder = CAppSettingManager::GetSettings().CurrentDirectory;
    }
}

// The chosen file's folder is where the next export or import starts. False when the path cannot
// be used as a file name (already reported).
bool CMainWindow::__TakeSettingsPath(const QString& path, std::string& fileName) {
    // Keeps the folder part only: "/data/cam/a.txt" leaves "/data/cam". It is stored before the
    // conversion, so even a name that is then refused moves the start folder.
    m_strSettingsFolder = QFileInfo(path).dir().path();
    if (!AnsiToWide(path.toStdString(), fileName)) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), tr("Failed to resolve file name: ") + path,
                              QMessageBox::Ok);
        return false;
    }
    return true;
}

void CMainWindow::SlotExportDeviceSettings() {
    if (!__CheckSettingsTarget(tr("Can not export device settings when acquisition"))) {
        return;
    }
    __SettleSettingsFolder();
    // __CheckSettingsTarget has just established that there is a current device, so the pointer is
    // used without another test.
    const QString displayName = QString::fromStdString(m_pGcManager->GetCurrentDevice()->GetDeviceInfo().DisplayName);
    // The proposal brings its own suffix: the folder "/data" and the safe name "CamA" give
    // "/data/CamA.txt".
    const QString proposed = m_strSettingsFolder + "/" + MainSpace::MakeSafeFileName(displayName) + ".txt";
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Export device settings"), proposed, tr("TXT Files (*.txt);;"));
    std::string fileName;
    // The cancel test must come first: __TakeSettingsPath would otherwise replace the remembered
    // folder with one derived from an empty path.
    if (path.isNull() || !__TakeSettingsPath(path, fileName)) {
        return;
    }
    std::stringstream exported;  // a failed export creates no file
    std::string error;
    if (!m_pGcManager->ExportDeviceSettings(exported, error)) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromStdString(error),
                              QMessageBox::Ok);
        return;
    }
    const GenICam::Client::REPLACE_RESULT result = GenICam::Client::ReplaceFile(fileName, exported.str());
    if (result != GenICam::Client::REPLACE_DONE) {
        const QString text = result == GenICam::Client::REPLACE_OPEN_FAILED ? tr("Failed to open file: ") : tr("Failed to write file: ");
        QMessageBox::critical(this, QCoreApplication::applicationName(), text + MainSpace::FileFailure(path),
                              QMessageBox::Ok);
        return;
    }
    m_pStatusBar->showMessage(tr("The device settings has exported to ") + path);
}

void CMainWindow::SlotImportDeviceSettings() {
    if (!__CheckSettingsTarget(tr("Can not import device settings when acquisition"))) {
        return;
    }
    __SettleSettingsFolder();
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Import device settings"), m_strSettingsFolder, tr("Text (*.txt)"));
    std::string fileName;
    // An empty list means the dialog was cancelled, and testing it first also guards the call to
    // first(). Only the first path is imported.
    if (paths.isEmpty() || !__TakeSettingsPath(paths.first(), fileName)) {
        return;
    }
    // Read as settings are read everywhere: a link another user planted is not followed.
    constexpr size_t kLargestSettingsFile = size_t{16} << 20;
    std::string text;
    if (!GenICam::Client::ReadRegularFile(fileName, kLargestSettingsFile, true, text)) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), tr("Failed to open file: ") + paths.first(),
                              QMessageBox::Ok);
        return;
    }
    std::istringstream file(text);
    std::vector<std::string> notImported;
    std::string error;
    // Two outcomes are kept apart: false means the import failed and ends here with its error,
    // while true may still come with a list of features that were not taken over.
    if (!m_pGcManager->ImportDeviceSettings(file, false, notImported, error)) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromStdString(error),
                              QMessageBox::Ok);
        return;
    }
    if (!notImported.empty()) {
        // This text hides the outer one, which holds the file's content. The box lists one entry
        // per line and does not end the import, so the status message below follows it.
        QString text = tr("Some features are not imported successfully") + "\r\n";
        for (const std::string& entry : notImported) {
            text += QString::fromStdString(entry) + "\r\n";
        }
        QMessageBox::warning(this, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    }
    m_pStatusBar->showMessage(tr("Import device settings succeed"));
}
