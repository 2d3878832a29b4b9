// The main window over a USB3 Vision camera on an emulated USB bus (umockdev) whose node the user
// may not open, as on a stock machine without the udev rule: the tree lists the camera without
// access, and opening it says which node and that a udev rule must give the user access.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "MainWindowTestSupport.h"
#include "UsbfsTestbed.h"
#include "ViewerTestSupport.h"
#include "devicewindow/DeviceInfoWnd.h"
#include "mainwindow/WaitDialog.h"
#include "sim/U3VSim.h"

namespace {

// Runs the action on the first message box that shows up; other modal windows (the open's wait
// dialog) are let be.
void OnNextMessageBox(const std::function<void(QMessageBox*)>& action) {
    OnNextModal([action](QWidget* modal) {
        if (QMessageBox* box = qobject_cast<QMessageBox*>(modal)) {
            action(box);
        } else {
            OnNextMessageBox(action);
        }
    });
}

// The whole screen with the box on it, for a look at what the user sees.
void SaveScreen(const QString& name) {
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    QTest::qWait(300);  // the box paints after it maps
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString(ZV_SCREENSHOT_DIR) + "/" + name));
}

TEST(MainWindowUsbfs, ACameraWithoutAccessIsListedAndItsOpenNamesTheNodeAndTheUdevRule) {
    CUsbfsTestbed bed;
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "VU" + std::to_string(getpid());
    identity.ModelName = "ZvSim U3V";
    const auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    bed.Plug(camera, 1);
    bed.DenyAccess(camera);
    // Before the window starts its threads, which take the rights of the thread that starts them.
    CUsbfsTestbed::CWithoutFileRights asAUser;
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1000, 640);  // room for the tree and the information rows beside the box
    QTRY_VERIFY_WITH_TIMEOUT(!window->GetWaitDialog()->isVisible(), 10000);
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    QTRY_COMPARE_WITH_TIMEOUT(DeviceItems(tree).size(), size_t(1), 10000);
    QTreeWidgetItem* item = DeviceItems(tree).front();
    EXPECT_TRUE(item->text(0).contains(QString::fromStdString(identity.SerialNumber))) << item->text(0).toStdString();
    tree->setCurrentItem(item);
    const CInfoRows rows = window->GetDeviceListWnd()->GetInfoView()->GetRows();
    EXPECT_TRUE(rows.contains(QStringPair{"Access Status", "No Access"})) << rows.size();

    QString warning;
    OnNextMessageBox([&warning](QMessageBox* box) {
        warning = box->text();
        SaveScreen("viewer-usbfs-noaccess.png");
        box->button(QMessageBox::Ok)->click();
    });
    OpenDeviceItem(window, item);
    for (const char* words : {"no permission to open /dev/bus/usb/002/011", "a udev rule must give this user access",
                              "README: USB3 Vision cameras on the USB bus"}) {
        EXPECT_TRUE(warning.contains(words)) << warning.toStdString();
    }
    // The producer's message, without the code, source line and braces around it.
    EXPECT_FALSE(warning.contains("line[") || warning.contains('{')) << warning.toStdString();
    EXPECT_TRUE(window->GetOpenDevices().empty());
    EXPECT_EQ("Double click to open the device", DeviceItems(tree).front()->toolTip(0).section('\n', 1));
}

}  // namespace

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    // Every name the client library sets is in the environment before the test bed's thread runs:
    // later calls only replace values.
    const char* const copies[][2] = {{"ZORVIN_GENICAM_ROOT", "GENICAM_ROOT_V2_3"},
                                     {"ZORVIN_GENICAM_LOG_CONFIG", "GENICAM_LOG_CONFIG_V2_3"},
                                     {"ZORVIN_GENICAM_CACHE", "GENICAM_CACHE_V2_3"}};
    for (const auto& copy : copies) {
        const char* value = getenv(copy[0]);
        setenv(copy[1], value != nullptr ? value : "", 1);
    }
    unsetenv("ZV_SIM_U3V");
    unsetenv("ZV_SIM_USB2");
    return RunWindowTests(argc, argv);
}
