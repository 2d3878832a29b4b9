// The image windows of the main window over the USB3 Vision producer and two simulated cameras,
// driven through the real actions and file dialogs: live view, start refused by the camera, the
// sub-window closed while acquiring, saves in every format, an image opened back, and the device
// files.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTranslator>
#include <sys/stat.h>
#include <unistd.h>

#include "MainWindowTestSupport.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "childwindow/ChildWindow.h"
#include "GenApi/CNodeMapRef.h"
#include "mainwindow/MdiArea.h"
#include "mainwindow/StatusBar.h"
#include "shared/SafeFileName.h"
#include "sim/U3VSim.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 256;
constexpr int kCounterBytes = 4;  // the simulated camera's frame counter opens every frame
constexpr uint64_t kAcquisitionStartRegister = 0x0010024C;

// Types the path into the next file dialog and accepts it; an empty path cancels. The
// dialog's proposal (its selected file when it opened) goes to *proposed.
void AnswerFileDialog(const QString& path, QString* proposed = nullptr, std::function<void()> then = nullptr) {
    OnNextModal([=](QWidget* modal) {
        QFileDialog* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(nullptr, dialog) << modal->metaObject()->className();
        if (proposed)
            *proposed = dialog->selectedFiles().value(0);
        if (then)
            then();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        QLineEdit* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nullptr, edit);
        // Typing selects the folders on the way in the dialog's list, which would then be the
        // dialog's answer: the typed path is settled as its one selection before accepting.
        edit->clear();
        QTest::keyClicks(edit, path);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Reads the next message box into *text and presses its first button.
void AnswerBox(QString* text, QString* title = nullptr) {
    OnNextModal([=](QWidget* modal) {
        QMessageBox* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(nullptr, box) << modal->metaObject()->className();
        *text = box->text();
        if (title)
            *title = box->windowTitle();
        box->buttons().front()->click();
    });
}

QString FpsText(QMainWindow* window) {
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        if (label->text().startsWith("Frame Num:"))
            return label->text();
    return QString();
}

// Qt draws the message from 6 px in up to 2 px before the leftmost permanent field: the area holds
// at least the text's start.
bool MessageAreaHolds(QStatusBar* bar, const QString& start) {
    QCoreApplication::processEvents();
    int fieldsLeft = bar->width();
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (label->isVisible())
            fieldsLeft = std::min(fieldsLeft, label->x());
    return 6 + bar->fontMetrics().horizontalAdvance(start) <= fieldsLeft - 2;
}

double AcquisitionRate(const QString& fpsText) {
    const QRegularExpressionMatch match = QRegularExpression("Acq FPS:([0-9.]+)").match(fpsText);
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

// The grey level of the horizontal ramp at a column of the frame.
int Ramp(int column) { return column & 0xFF; }

// Every sampled pixel of the drawn image follows the ramp, away from its wrap where the
// scaling blends the two ends.
int RampMismatches(const QImage& shot, const QRect& destination) {
    int mismatches = 0;
    const int y = destination.center().y();
    for (int x = destination.left() + 2; x < destination.right() - 2; x += 5) {
        const int column = int((x - destination.left() + 0.5) * kWidth / destination.width());
        if (Ramp(column) < 8 || Ramp(column) > 247)
            continue;
        if (std::abs(qGray(shot.pixel(x, y)) - Ramp(column)) > 8)
            ++mismatches;
    }
    return mismatches;
}

// Sampled pixels around the drawn image that are not the background (the palette's base colour).
int MarginMismatches(const QImage& shot, const QRect& destination) {
    const QRgb background = QGuiApplication::palette().color(QPalette::Base).rgb();
    int mismatches = 0;
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            if (!destination.adjusted(-2, -2, 2, 2).contains(x, y) && shot.pixel(x, y) != background)
                ++mismatches;
    return mismatches;
}

// Pixels of a saved grey picture that differ from the ramp, the counter bytes left out.
int FileMismatches(const QImage& image) {
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!(y == 0 && x < kCounterBytes) && qGray(image.pixel(x, y)) != Ramp(x))
                ++mismatches;
    return mismatches;
}

class CImageWindows : public ::testing::Test {
protected:
    void SetUp() override {
        m_window = m_listed.Window;
        CObjTreeWnd* tree = m_window->GetDeviceListWnd()->GetTree();
        ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 2; }, 10000));
        OpenDeviceItem(m_window, DeviceItems(tree).front());
        ASSERT_EQ(1u, m_window->GetOpenDevices().size());
        m_device = m_window->GetOpenDevices().front();
        ASSERT_EQ(1u, m_window->GetChildWindows().size());
        m_child = m_window->GetChildWindows().front();
        IFeatureControl* control = m_device->GetRemoteFeatureControl();
        control->DoSetInt("Width", kWidth);
        control->DoSetInt("Height", kHeight);
        control->DoSetEnum("PixelFormat", 0x01080001);  // Mono8
        control->DoSetEnum("TestPattern", control->DoGetEnumEntryValue("TestPattern", "GreyHorizontalRamp"));
    }
    CInternalChildWindow* ImageWindow() const { return m_child->GetInternalWindow(); }
    QMdiSubWindow* SubWindow() const { return qobject_cast<QMdiSubWindow*>(m_child->parentWidget()); }
    CDataStreamPointer Stream() const { return m_device->GetDataStreams().front(); }
    std::shared_ptr<ZvSim::CU3VSimDevice> SimCamera() const {
        for (const auto& camera : ZvSim::U3VCameras())
            if (m_device->GetDeviceInfo().DisplayName.find(camera->Camera().Identity().SerialNumber) != std::string::npos)
                return camera;
        return nullptr;
    }
    void StartAndWaitForFrames() {
        Action(m_window, "Start &Acquisition")->trigger();
        ASSERT_TRUE(ImageWindow()->IsAcq());
        ASSERT_TRUE(QTest::qWaitFor([&] { return AcquisitionRate(FpsText(m_window)) > 0; }, 10000))
            << FpsText(m_window).toStdString();
    }
    void Stop() { Action(m_window, "&Stop Acquisition ")->trigger(); }
    QString Path(const QString& name) const { return m_files.path() + "/" + name; }
    // Saves through the action and its dialog; true once the status bar reports the file.
    bool SaveImageAs(const QString& name) {
        AnswerFileDialog(Path(name));
        Action(m_window, "&Save Image")->trigger();
        const QString saved = "The file has been saved to " + Path(name);
        return QTest::qWaitFor([&] { return m_window->statusBar()->currentMessage() == saved; }, 10000);
    }

    CListedWindow m_listed;
    QTemporaryDir m_files;
    CMainWindow* m_window = nullptr;
    CDevicePointer m_device;
    CChildWindow* m_child = nullptr;
};

TEST_F(CImageWindows, LiveRampSavedInEveryFormatAndOpenedBack) {
    m_window->resize(1280, 800);
    CMdiArea* area = m_window->findChild<CMdiArea*>();
    ASSERT_EQ(1, area->subWindowList().size());
    EXPECT_TRUE(SubWindow()->isMaximized());
    EXPECT_FALSE(Action(m_window, "&Save Image")->isEnabled());

    StartAndWaitForFrames();
    EXPECT_FALSE(Action(m_window, "Start &Acquisition")->isEnabled());
    EXPECT_FALSE(Action(m_window, "&Open Image")->isEnabled());
    CInternalChildWindow* window = ImageWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRect destination = window->GetDestination();
        return destination.width() > 100 && RampMismatches(window->grab().toImage(), destination) == 0;
    }, 10000));
    // Tiled out of the maximised state while acquiring: the image moves and the margins it
    // leaves are background again.
    Action(m_window, "&Tile")->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QRect destination = window->GetDestination();
        const QImage shot = window->grab().toImage();
        return !SubWindow()->isMaximized() && destination.width() > 100 && RampMismatches(shot, destination) == 0 &&
               MarginMismatches(shot, destination) == 0;
    }, 10000)) << MarginMismatches(window->grab().toImage(), window->GetDestination());
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    EXPECT_TRUE(m_window->grab().save(QString(ZV_SCREENSHOT_DIR) + "/viewer-live-view.png"));
    // Saved while frames keep coming: each file is one whole frame, as after the stop.
    for (const char* name : {"live.raw", "live.png"}) {
        ASSERT_TRUE(SaveImageAs(name)) << name << " " << m_window->statusBar()->currentMessage().toStdString();
    }
    Stop();
    EXPECT_FALSE(window->IsAcq());
    EXPECT_FALSE(Stream()->IsAcquiring());
    ASSERT_TRUE(Action(m_window, "&Save Image")->isEnabled());

    for (const char* name : {"ramp.bmp", "ramp.png", "ramp.jpg", "ramp.raw", "RAMP.Raw", "ramp.raw.png"}) {
        ASSERT_TRUE(SaveImageAs(name)) << name << " " << m_window->statusBar()->currentMessage().toStdString();
    }
    for (const char* name : {"ramp.bmp", "ramp.png", "live.png"}) {
        const QImage image(Path(name));
        EXPECT_EQ(QSize(kWidth, kHeight), image.size()) << name;
        EXPECT_TRUE(image.isGrayscale()) << name;
        EXPECT_EQ(8, image.depth()) << name;
        EXPECT_EQ(0, FileMismatches(image)) << name;
    }
    EXPECT_EQ(QSize(kWidth, kHeight), QImage(Path("ramp.jpg")).size());
    // A suffix that names no picture format: the status bar and a box say so, naming the file.
    QString failure, failureTitle;
    AnswerFileDialog(Path("ramp.xyz"), nullptr, [&] { AnswerBox(&failure, &failureTitle); });
    Action(m_window, "&Save Image")->trigger();
    const QString refused = "Failed to save image: " + Path("ramp.xyz") + ": Unsupported image format";
    EXPECT_TRUE(QTest::qWaitFor([&] { return failure == refused; }, 10000)) << failure.toStdString();
    EXPECT_EQ("warning", failureTitle);
    EXPECT_EQ(refused, m_window->statusBar()->currentMessage());
    EXPECT_FALSE(QFile::exists(Path("ramp.xyz")));
    EXPECT_EQ(ReadFile(Path("ramp.raw")), ReadFile(Path("RAMP.Raw")));  // the last suffix decides, in any case
    EXPECT_EQ(QSize(kWidth, kHeight), QImage(Path("ramp.raw.png"), "PNG").size());
    for (const char* name : {"ramp.raw", "live.raw"}) {
        const QByteArray raw = ReadFile(Path(name));
        ASSERT_EQ(kWidth * kHeight, raw.size()) << name;
        int rawMismatches = 0;
        for (int i = kCounterBytes; i < raw.size(); ++i)
            rawMismatches += uchar(raw[i]) != Ramp(i % kWidth);
        EXPECT_EQ(0, rawMismatches) << name;
    }

    // The saved picture comes back as the shown image, tagged Mono8.
    window->GrabImage(CImageData());
    AnswerFileDialog(Path("ramp.png"));
    Action(m_window, "&Open Image")->trigger();
    const QImage expected = FlipAndSwapRgb(QImage(Path("ramp.png")).convertToFormat(QImage::Format_RGB888));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->CopyLastImage().GetImage() == expected; }, 10000));
    EXPECT_EQ(0x01080001, window->CopyLastImage().GetPixelFormat());

    QImage(16, 8, QImage::Format_RGB888).save(Path("small.png"));
    QString text;
    AnswerFileDialog(Path("small.png"), nullptr, [&] { AnswerBox(&text); });
    Action(m_window, "&Open Image")->trigger();
    EXPECT_EQ("Invalid image size. (The required image size is 512 x 256)", text);
}

// The camera refuses AcquisitionStart once: the box shows the module's text, and both the window
// and the stream are stopped again. A later start works, and closing the sub-window stops it.
TEST_F(CImageWindows, RefusedStartIsRolledBackAndClosingTheSubWindowStops) {
    // Before any acquisition the window has no image size, so no file fits it.
    QImage(16, 8, QImage::Format_RGB888).save(Path("small.png"));
    QString sizeText;
    AnswerFileDialog(Path("small.png"), nullptr, [&] { AnswerBox(&sizeText); });
    Action(m_window, "&Open Image")->trigger();
    EXPECT_EQ("Invalid image size. (The required image size is -1 x -1)", sizeText);

    const std::shared_ptr<ZvSim::CU3VSimDevice> camera = SimCamera();
    ASSERT_NE(nullptr, camera);
    camera->FailAccess(kAcquisitionStartRegister, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    QString text, title;
    AnswerBox(&text, &title);
    Action(m_window, "Start &Acquisition")->trigger();
    EXPECT_EQ("warning", title);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(ImageWindow()->IsAcq());
    EXPECT_FALSE(Stream()->IsAcquiring());
    EXPECT_TRUE(Action(m_window, "Start &Acquisition")->isEnabled());
    EXPECT_FALSE(Action(m_window, "&Stop Acquisition ")->isEnabled());

    StartAndWaitForFrames();
    ASSERT_TRUE(Stream()->IsAcquiring());
    QMdiSubWindow* subWindow = SubWindow();
    subWindow->close();
    EXPECT_EQ(nullptr, subWindow->parentWidget());
    EXPECT_FALSE(ImageWindow()->IsAcq());
    EXPECT_FALSE(Stream()->IsAcquiring());
    EXPECT_FALSE(Action(m_window, "Zoom &In")->isEnabled());

    Action(m_window, "&Open Device")->trigger();  // already open: its windows come back
    EXPECT_EQ(m_window->findChild<CMdiArea*>(), subWindow->mdiArea());
    EXPECT_TRUE(subWindow->isVisible());
}

TEST_F(CImageWindows, DeviceFilesExportImportAndTheRegisterDescription) {
    StartAndWaitForFrames();
    QString text;
    AnswerBox(&text);
    QMetaObject::invokeMethod(m_window, "SlotExportDeviceSettings");
    EXPECT_EQ("Can not export device settings when acquisition", text);
    Stop();

    AnswerFileDialog(Path("settings.txt"));
    Action(m_window, "&Export Device Settings")->trigger();
    ASSERT_TRUE(QFile::exists(Path("settings.txt")));
    EXPECT_EQ("The device settings has exported to " + Path("settings.txt"), m_window->statusBar()->currentMessage());

    IFeatureControl* control = m_device->GetRemoteFeatureControl();
    control->DoSetInt("Width", 256);
    m_window->resize(1280, 800);  // the default size on a 1920 x 1200 screen
    AnswerFileDialog(Path("settings.txt"));
    Action(m_window, "&Import Device Settings")->trigger();
    EXPECT_EQ("Import device settings succeed", m_window->statusBar()->currentMessage());
    EXPECT_TRUE(MessageAreaHolds(m_window->statusBar(), m_window->statusBar()->currentMessage()));
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    m_window->grab().save(ZV_SCREENSHOT_DIR "/mainwindow-imported-settings.png");
    EXPECT_EQ(kWidth, control->DoGetInt("Width"));

    // A name that does not end in the filter's suffix takes it, so that the file lists as XML: a GigE
    // camera's proposal "model(IP[MAC])" holds dots.
    for (const auto& name : {std::make_pair("camera.xml", "camera.xml"), std::make_pair("camera", "camera.XML"),
                             std::make_pair("Zv(192.168.1.2[02-5A-56-00-00-B1])", "Zv(192.168.1.2[02-5A-56-00-00-B1]).XML")}) {
        AnswerFileDialog(Path(name.first));
        Action(m_window, "Save Device &XML")->trigger();
        EXPECT_EQ(QByteArray::fromStdString(m_device->GetRemoteXMLText()), ReadFile(Path(name.second))) << name.first;
    }
    EXPECT_FALSE(QFileInfo(Path("camera")).isFile());

    // Left acquiring: the window closes with the camera running, and the image window stops its
    // acquisition before it gives its plug-in manager back.
    StartAndWaitForFrames();
}

// Another local user's link in a sticky folder everybody may write (as /tmp), or in a folder of
// their own (a suite they unpacked), to a file only this user may write: the device-file commands
// neither write nor read through it, and say which file and why.
TEST_F(CImageWindows, DeviceFilesRefuseALinkAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user needs root to be made";
    StartAndWaitForFrames();
    Stop();
    const QString shared = Path("shared");
    const QString mine = Path("mine.txt");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(0, chmod(QFile::encodeName(shared).constData(), 01777));
    const QString theirs = Path("a1dir");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(0, chown(QFile::encodeName(theirs).constData(), 65534, 65534));
    AnswerFileDialog(mine);
    Action(m_window, "&Export Device Settings")->trigger();
    const QByteArray settings = ReadFile(mine);
    ASSERT_FALSE(settings.isEmpty());
    struct ROW {
        const char* action;
        const char* name;
        const char* text;  // before the file's name
    } rows[] = {{"&Export Device Settings", "settings.txt", "Failed to open file: "},
                {"Save Device &XML", "camera.XML", "Failed to create file "},
                {"&Import Device Settings", "import.txt", "Failed to open file: "}};
    for (const QString& folder : {shared, theirs})
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.action) + " in " + folder.toStdString());
        const QString planted = folder + "/" + row.name;
        ASSERT_EQ(0, symlink(QFile::encodeName(mine).constData(), QFile::encodeName(planted).constData()));
        ASSERT_EQ(0, lchown(QFile::encodeName(planted).constData(), 65534, 65534));
        QString text;
        // The save dialog first asks whether to replace the file the link names.
        const auto answer = [&] {
            OnNextModal([&](QWidget* modal) {
                QMessageBox* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(nullptr, box) << modal->metaObject()->className();
                if (QAbstractButton* replace = box->button(QMessageBox::Yes)) {
                    AnswerBox(&text);
                    replace->click();
                    return;
                }
                text = box->text();
                box->buttons().front()->click();
            });
        };
        AnswerFileDialog(planted, nullptr, answer);
        Action(m_window, row.action)->trigger();
        const QString expected = row.text + planted + (QString(row.action).contains("Import") ? "" : ": Permission denied");
        EXPECT_TRUE(QTest::qWaitFor([&] { return text == expected; }, 10000)) << text.toStdString();
        EXPECT_EQ(settings, ReadFile(mine));
    }
}

// The record the stream's plug-ins start with reaches the camera: the five node maps, the remote
// port, and the producer's own port functions; a USB3 Vision camera is no GigE device.
TEST_F(CImageWindows, PluginRecordCarriesTheCamerasNodeMapsPortAndProducerFunctions) {
    const PLUGIN_INIT_PARAM param = CInternalChildWindow::MakePluginInitParam(m_device, Stream(), ImageWindow());
    for (void* map : {param.TLNodeMap, param.InterfaceNodeMap, param.DeviceNodeMap, param.DataStreamNodeMap,
                      param.RemoteDeviceNodeMap}) {
        EXPECT_NE(nullptr, map);
    }
    EXPECT_EQ(m_device->GetRemoteNodeMap()->_Ptr, param.RemoteDeviceNodeMap);
    EXPECT_EQ(m_device->GetRemotePortHandle(), param.RemotePortHandle);
    EXPECT_NE(nullptr, param.RemotePortHandle);
    EXPECT_FALSE(param.IsGevDevice);
    EXPECT_NE(nullptr, param.GCReadPort);
    EXPECT_NE(nullptr, param.GCWritePort);
    EXPECT_NE(nullptr, param.GCGetLastError);
    EXPECT_EQ(ImageWindow(), param.Parent);
}

// A camera whose display name holds a folder separator and ".." gets proposals that stay in the
// folder the dialogs start in.
TEST_F(CImageWindows, ProposedNamesOfAHostileDisplayNameStayInTheirFolder) {
    ZvSim::CAMERA_IDENTITY identity;
    identity.ModelName = "Zv/../Sim";
    identity.UserDefinedName = "../../x/y";
    identity.SerialNumber = "V" + std::to_string(QCoreApplication::applicationPid()) + "SLASH";
    const std::shared_ptr<ZvSim::CU3VSimDevice> added = ZvSim::U3VAddCamera(identity);
    Action(m_window, "&Update Device List")->trigger();
    CObjTreeWnd* tree = m_window->GetDeviceListWnd()->GetTree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 3; }, 10000));
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItem* candidate : DeviceItems(tree))
        if (candidate->text(0).contains("SLASH"))
            item = candidate;
    ASSERT_NE(nullptr, item);
    OpenDeviceItem(m_window, item);
    ASSERT_EQ(2u, m_window->GetOpenDevices().size());
    CDevicePointer hostile;
    for (const CDevicePointer& device : m_window->GetOpenDevices())
        if (device->GetDeviceInfo().DisplayName.find("SLASH") != std::string::npos)
            hostile = device;
    ASSERT_NE(nullptr, hostile);
    const QString displayName = QString::fromStdString(hostile->GetDeviceInfo().DisplayName);
    ASSERT_TRUE(displayName.contains('/') || displayName.contains("..")) << displayName.toStdString();

    QString exportProposal, xmlProposal, exportFolder;
    AnswerFileDialog(QString(), &exportProposal,
                     [&] { exportFolder = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->directory().absolutePath(); });
    Action(m_window, "&Export Device Settings")->trigger();
    const QString safe = MainSpace::MakeSafeFileName(displayName);
    EXPECT_FALSE(safe.contains('/') || safe.contains(".."));
    EXPECT_EQ(QFileInfo(exportFolder + "/" + safe + ".txt").absoluteFilePath(), exportProposal);
    AnswerFileDialog(QString(), &xmlProposal);
    Action(m_window, "Save Device &XML")->trigger();
    EXPECT_EQ(safe, QFileInfo(xmlProposal).fileName());

    Action(m_window, "&Close Device")->trigger();
    ZvSim::U3VRemoveCamera(added);
}

// The confirmations of an export and an import are seen at the window's default sizes (two
// thirds of a 1280 x 800 and of a 1920 x 1200 screen), in both languages, beside the name of the
// current camera: a USB3 Vision camera's and one as long as the GigE simulator's "model(IP[MAC])".
// The name gives way and stays whole in its tool tip; an export line too long for the bar is whole
// in the bar's tool tip.
TEST_F(CImageWindows, SettingsConfirmationsAreSeenAtTheDefaultSizes) {
    struct LANGUAGE {
        const char* name;
        int language;
        const char* exported;
        const char* imported;
        const char* filter;  // the import's
    };
    const LANGUAGE languages[] = {
        {"English", 0, "The device settings has exported to ", "Import device settings succeed", "Text (*.txt)"},
        {"Chinese", 1, "设备参数已导出到 ", "导入设备参数成功", "文本文件 (*.txt)"}};
    const QSize sizes[] = {QSize(853, 533), QSize(1280, 800)};
    // A MAC of this process's own, so that no other test run holds the camera.
    const QString pid = QString("%1").arg(QCoreApplication::applicationPid(), 6, 16, QChar('0')).toUpper();
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = ("192.168.171.100[02-5A-" + pid.mid(0, 2) + "-" + pid.mid(2, 2) + "-" + pid.mid(4, 2) + "]")
                                .toStdString();
    const std::shared_ptr<ZvSim::CU3VSimDevice> gigeNamed = ZvSim::U3VAddCamera(identity);
    CStatusBar* bar = qobject_cast<CStatusBar*>(m_window->statusBar());
    ASSERT_NE(nullptr, bar);
    for (const char* camera : {"u3v", "gige-name"}) {
        SCOPED_TRACE(camera);
        if (std::string(camera) == "gige-name") {
            Action(m_window, "&Close Device")->trigger();
            Action(m_window, "&Update Device List")->trigger();
            CObjTreeWnd* tree = m_window->GetDeviceListWnd()->GetTree();
            ASSERT_TRUE(QTest::qWaitFor([&] { return DeviceItems(tree).size() == 3; }, 10000));
            for (QTreeWidgetItem* item : DeviceItems(tree))
                if (item->text(0).contains("192.168.171.100"))
                    OpenDeviceItem(m_window, item);
            ASSERT_EQ(1u, m_window->GetOpenDevices().size());
            m_device = m_window->GetOpenDevices().front();
        }
        const QString name = QString::fromStdString(m_device->GetDeviceInfo().DisplayName);
        ASSERT_EQ(name, bar->GetTitleText());
        const QString file = Path(MainSpace::MakeSafeFileName(name) + ".txt");
        for (const QSize& size : sizes) {
            for (const LANGUAGE& l : languages) {
                const std::string row = std::to_string(size.width()) + "-" + l.name;
                SCOPED_TRACE(row);
                QTranslator appTranslator;
                QTranslator qtTranslator;
                MainSpace::InstallTranslator(&appTranslator, &qtTranslator, l.language);
                m_window->resize(size);
                QFile::remove(file);  // the dialog would ask before replacing it
                QStringList exportFilters, importFilters;
                const auto filtersInto = [](QStringList* filters) {
                    return [filters] { *filters = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())->nameFilters(); };
                };
                AnswerFileDialog(file, nullptr, filtersInto(&exportFilters));
                Action(m_window, "&Export Device Settings")->trigger();
                const QString exported = QString::fromUtf8(l.exported) + file;
                EXPECT_EQ(exported, bar->currentMessage());
                EXPECT_TRUE(MessageAreaHolds(bar, QString::fromUtf8(l.exported)));
                if (!MessageAreaHolds(bar, exported)) {
                    EXPECT_EQ(exported, bar->toolTip());
                }
                AnswerFileDialog(file, nullptr, filtersInto(&importFilters));
                Action(m_window, "&Import Device Settings")->trigger();
                EXPECT_EQ(QString::fromUtf8(l.filter), importFilters.value(0));
                if (l.language == 1) {
                    EXPECT_EQ(exportFilters.value(0), importFilters.value(0)) << "both dialogs in one language";
                }
                EXPECT_EQ(QString::fromUtf8(l.imported), bar->currentMessage());
                EXPECT_TRUE(MessageAreaHolds(bar, bar->currentMessage()));
                EXPECT_EQ("", bar->toolTip());
                const QLabel* title = bar->findChildren<QLabel*>().front();  // the first field
                EXPECT_TRUE(title->isVisible() && !title->text().isEmpty()) << "the name keeps a part of its own";
                EXPECT_EQ(title->text() == name ? QString() : name, title->toolTip());
                QDir().mkpath(ZV_SCREENSHOT_DIR);
                m_window->grab().save(QString(ZV_SCREENSHOT_DIR "/mainwindow-settings-") + camera + "-" +
                                      QString::fromStdString(row) + ".png");
            }
        }
    }
    Action(m_window, "&Close Device")->trigger();
    ZvSim::U3VRemoveCamera(gigeNamed);
}

}  // namespace

int main(int argc, char** argv) {
    return RunWithOwnCameras(argc, argv, "I");
}
