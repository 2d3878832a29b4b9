// The main window in a test: a program folder of its own, its device items and actions.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <vector>

#include "ViewerTestSupport.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "devicewindow/ObjSplitterWnd.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "sim/U3VSim.h"

// The device items of the tree, in tree order.
inline std::vector<QTreeWidgetItem*> DeviceItems(CObjTreeWnd* tree) {
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->parent() && (*it)->parent()->parent()) {
            items.push_back(*it);
        }
    }
    return items;
}

inline QAction* Action(QMainWindow* window, const QString& text) {
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Selects the device item and opens it through the action; the open mode is the window's.
inline void OpenDeviceItem(CMainWindow* window, QTreeWidgetItem* item) {
    window->GetDeviceListWnd()->GetTree()->setCurrentItem(item);
    Action(window, "&Open Device")->trigger();
}

// A window in a program folder of its own, after its first device-list update.
class CListedWindow {
public:
    CListedWindow() {
        MainSpace::SetProgramFolder(m_Folder.path());
        WriteFile(m_Folder.path() + "/resource/translation/translation.xml", ReadFile(ZV_TRANSLATION_XML));
        Window = CMainWindow::GetInstance();
        Window->show();
    }
    ~CListedWindow() {
        Window->close();
        QMetaObject::invokeMethod(Window, "__SlotReleaseInstance");
        MainSpace::SetProgramFolder(QString());
    }
    QTemporaryDir m_Folder;
    CMainWindow* Window = nullptr;
};

// Runs a main-window test program with two simulated cameras whose serial numbers are this
// process's own ("V<pid><tag>1" and "...2"), so that no other test run holds one of them open.
inline int RunWithOwnCameras(int argc, char** argv, const std::string& tag) {
    for (int n = 1; n <= 2; ++n) {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "V" + std::to_string(getpid()) + tag + std::to_string(n);
        ZvSim::U3VAddCamera(identity);
    }
    const int result = RunWindowTests(argc, argv);
    ZvSim::U3VRemoveAllCameras();
    return result;
}
