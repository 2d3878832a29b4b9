// The main window: device tree and information on the left, the IP form on the right.
#pragma once

#include <QMainWindow>

#include "Device.h"
#include "DeviceManager.h"

class QAction;
class QSplitter;
class CDeviceInfoWnd;
class CIPConfigWnd;
class CUpdateDevThread;

class CZvGigeIPConfig : public QMainWindow {
    Q_OBJECT
public:
    static CZvGigeIPConfig* GetInstance();
    ~CZvGigeIPConfig() override;

    CDeviceInfoWnd* LeftPane() const { return m_left; }
    CIPConfigWnd* IPForm() const { return m_form; }
    QAction* AboutAction() const { return m_about; }

signals:
    void SigUpdateDeviceList(GenICam::Client::CDeviceManager* manager);
    void SigStartUpdateDev();
    void SigUpdateUI(bool enable);

public slots:
    void SlotUpdateDeviceList();
    void SlotUpdateDeviceList(const GenICam::Client::CDevice* device);
    void SlotAbout();
    void SlotReleaseInstance();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CZvGigeIPConfig();
    bool __InitZvGigeIPConfigWidget(QString& error);
    bool __InitUIModule(QString& error);
    bool __InitWidgets(QString& error);
    bool __CreatMeanu(QString& error);
    bool __ConnectSignalWithSlot(QString& error);
    bool __InitDeviceModule(QString& error);
    void __RunUpdate(int mode, const GenICam::Client::CDevice* device);

    GenICam::Client::CDeviceManager* m_manager = nullptr;
    QSplitter* m_splitter = nullptr;
    CDeviceInfoWnd* m_left = nullptr;
    CIPConfigWnd* m_form = nullptr;
    CUpdateDevThread* m_thread = nullptr;
    QAction* m_about = nullptr;
};

// Everything main does before the event loop: codecs, font, translation, the window shown.
// Returns the window, or null when the program must end (a box has told the user why).
CZvGigeIPConfig* StartZvGigeIPConfig(QApplication& application);
