// The real main window, built by the start-up function main calls, on the xcb platform of an
// Xvfb server of its own. The tool works in the host namespace of a test network: simulated
// cameras behind the first adapter, Debian's aravis fake camera behind the second.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <memory>
#include <set>

#include "AravisFake.h"
#include "DeviceInfoWnd.h"
#include "DeviceTreeWnd.h"
#include "IPConfigWnd.h"
#include "Ipv4Editor.h"
#include "ToolNetwork.h"
#include "WaringLabel.h"
#include "YesNoCancelBox.h"
#include "ZvGigeIPConfig.h"
#include "ZvObjInfoWnd.h"

using namespace GenICam::Client;

namespace {

constexpr uint16_t FORCEIP = 0x0004;
constexpr uint16_t FORCEIP_EX = 0x9000;
const char* const CAMERA_A = "ZvSim(02-5A-56-00-00-B1)";

struct ENVIRONMENT {
    std::string Unavailable;
    std::unique_ptr<ZvTest::CToolNetwork> Network;
    ZvSim::CGigESimCamera* CameraA = nullptr;
    bool Aravis = false;
    pid_t Xvfb = -1;
    int OwnNamespace = -1;
    CZvGigeIPConfig* Window = nullptr;
};
ENVIRONMENT g_env;

QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// Where a test leaves a picture to be looked at.
QString ArtefactPath(const QString& name) {
    const QString folder = QDir::currentPath() + "/ipconfig-artefacts";
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// The window as the X server shows it, tool tips included.
QImage ScreenShotOf(const QWidget* window) {
    const QRect frame = window->geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

// What an answer saw of its box.
struct BOX_SEEN {
    QString Text, Title;
};

// Hands each modal message box to the answer that has waited longest for one. A box no answer
// waits for is a failure: its text is reported and the box closed, so the test ends with it
// instead of hanging in the box's event loop until the suite's time-out.
class CModalBoxes {
public:
    CModalBoxes() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { __Serve(); });
        m_timer.start();
    }
    std::shared_ptr<const BOX_SEEN> Answer(std::function<void(QMessageBox*)> act) {
        m_waiting.push_back({std::make_shared<BOX_SEEN>(), std::move(act)});
        return m_waiting.back().Seen;
    }
    bool SawUnexpected() const { return m_unexpected; }

private:
    struct WAITING {
        std::shared_ptr<BOX_SEEN> Seen;
        std::function<void(QMessageBox*)> Act;
    };
    void __Serve() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // An answer that left its box open did not answer it.
        if (m_waiting.empty() || box == m_answered) {
            m_unexpected = true;
            ADD_FAILURE() << "unexpected message box \"" << box->windowTitle().toStdString() << "\": "
                          << box->text().toStdString();
            box->reject();  // closes even a box without an escape button
            return;
        }
        const WAITING next = m_waiting.front();
        m_waiting.pop_front();
        next.Seen->Text = box->text();
        next.Seen->Title = box->windowTitle();
        m_answered = box;
        next.Act(box);
    }
    QTimer m_timer;
    std::deque<WAITING> m_waiting;
    QPointer<QMessageBox> m_answered;
    bool m_unexpected = false;
};

std::function<void(QMessageBox*)> Press(const QString& label) {
    return [label](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == label) return button->click();
        box->close();
    };
}

class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_env.Unavailable.empty()) GTEST_SKIP() << g_env.Unavailable;
        ASSERT_NE(g_env.Window, nullptr);
        m_boxes = std::make_unique<CModalBoxes>();
        m_tree = g_env.Window->LeftPane()->Tree();
        m_info = g_env.Window->LeftPane()->InfoTable();
        m_form = g_env.Window->IPForm();
        ASSERT_TRUE(WaitFor([&] { return m_tree->topLevelItemCount() == 1 && m_form->findChildren<QPushButton*>()[0]->isEnabled(); }, 30000));
    }

    // False at the time-out, or at once when a box came that no answer waited for.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs || m_boxes->SawUnexpected()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QTest::qWait(10);
        }
        return true;
    }
    std::shared_ptr<const BOX_SEEN> Answer(std::function<void(QMessageBox*)> act) { return m_boxes->Answer(std::move(act)); }

    QTreeWidgetItem* FindItem(const QString& text) {
        const QList<QTreeWidgetItem*> items = m_tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    // Camera A by its MAC: an earlier save may have moved its address.
    QTreeWidgetItem* ItemOfCameraA() {
        const QList<QTreeWidgetItem*> items = m_tree->findItems("[02-5A-56-00-00-B1])", Qt::MatchEndsWith | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.front();
    }
    // Camera A selected and a static address in the form; true when Save may be pressed.
    bool FillStaticAddressOfCameraA(const QString& address) {
        if (!ItemOfCameraA()) return false;
        m_tree->setCurrentItem(ItemOfCameraA());
        const QList<CIpv4Editor*> editors = Editors();
        Option("Static IP")->click();
        Edit(editors[0], address);
        Edit(editors[1], "255.255.255.0");
        Edit(editors[2], "192.168.77.1");
        return Button("Save")->isEnabled();
    }
    // Camera A moved through the form to a static address; true once it came back with it.
    bool SaveStaticAddressOfCameraA(const QString& address, const std::function<void()>& beforeSave = {}) {
        if (!FillStaticAddressOfCameraA(address)) return false;
        if (beforeSave) beforeSave();
        Button("Save")->click();
        return WaitFor([&] { return FindItem(QString("ZvSim(%1[02-5A-56-00-00-B1])").arg(address)) != nullptr; }, 30000);
    }
    void Select(const QString& text) {
        QTreeWidgetItem* item = FindItem(text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        m_tree->setCurrentItem(item);
    }
    template <typename T>
    T* Child(const QString& name) {
        return m_form->findChild<T*>(name);
    }
    QList<CIpv4Editor*> Editors() { return m_form->findChildren<CIpv4Editor*>(); }
    QLineEdit* NameEditor() {
        for (QLineEdit* editor : m_form->findChildren<QLineEdit*>())
            if (!qobject_cast<CIpv4Editor*>(editor)) return editor;
        return nullptr;
    }
    QPushButton* Button(const char* text) {
        for (QPushButton* button : m_form->findChildren<QPushButton*>())
            if (button->text() == Tr("CIPConfigWnd", text)) return button;
        return nullptr;
    }
    QRadioButton* Option(const char* text) {
        for (QRadioButton* option : m_form->findChildren<QRadioButton*>())
            if (option->text() == Tr("CIPConfigWnd", text)) return option;
        return nullptr;
    }
    static void Edit(QLineEdit* editor, const QString& text) {
        editor->setText(text);
        emit editor->textEdited(editor->text());
    }
    QString InfoValue(const char* label) {
        for (int row = 0; row < m_info->rowCount(); ++row)
            if (m_info->item(row, 0)->text() == Tr("QObject", label)) return m_info->item(row, 1)->text();
        return "<none>";
    }

    CDeviceTreeWnd* m_tree = nullptr;
    CZvObjInfoWnd* m_info = nullptr;
    CIPConfigWnd* m_form = nullptr;
    std::unique_ptr<CModalBoxes> m_boxes;
};

}  // namespace

TEST_F(ToolWindowTest, TreeInformationAndFormOfTheSelectedCamera) {
    CZvGigeIPConfig* window = g_env.Window;
    EXPECT_EQ(window->windowTitle(), Tr("CZvGigeIPConfig", "ZvGigeIPConfig"));
    EXPECT_NE(window->windowTitle(), "ZvGigeIPConfig") << "the Chinese catalogue is installed";
    EXPECT_EQ(window->geometry().size(), QSize(800, 450));
    auto* splitter = qobject_cast<QSplitter*>(window->centralWidget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_GT(splitter->sizes()[0], splitter->sizes()[1]);

    QTreeWidgetItem* system = m_tree->topLevelItem(0);
    EXPECT_EQ(system->text(0), Tr("CDeviceTreeWnd", "System"));
    ASSERT_EQ(system->childCount(), 2);
    const std::string& hostIf = g_env.Network->Pair().HostInterface();
    EXPECT_TRUE(system->child(0)->text(0).startsWith(QString::fromStdString(hostIf + "(192.168.77.1[")));
    QTreeWidgetItem* cameraA = FindItem("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
    QTreeWidgetItem* outside = FindItem("ZvSim(10.0.5.9[02-5A-56-00-00-B2])");
    ASSERT_NE(cameraA, nullptr);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(cameraA->parent(), system->child(0));
    EXPECT_EQ(outside->foreground(0).color(), QColor(255, 0, 0));
    EXPECT_NE(cameraA->foreground(0).color(), QColor(255, 0, 0));
    if (g_env.Aravis) {
        ASSERT_EQ(system->child(1)->childCount(), 1);
        EXPECT_TRUE(system->child(1)->child(0)->text(0).endsWith("(192.168.78.2[00-00-00-00-00-00])"));
    }

    m_tree->setCurrentItem(system->child(0));
    EXPECT_EQ(m_info->rowCount(), 4);
    EXPECT_EQ(InfoValue("GateWay"), "0.0.0.0");
    Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
    ASSERT_EQ(m_info->rowCount(), 10);
    EXPECT_EQ(InfoValue("Vender"), "Zorvin");
    EXPECT_EQ(InfoValue("Device User ID"), "left");
    EXPECT_EQ(InfoValue("Serial Number"), "SIMB1");
    EXPECT_EQ(InfoValue("Access"), Tr("QObject", "Read/Write"));
    EXPECT_EQ(InfoValue("MAC Address"), "02-5A-56-00-00-B1");
    EXPECT_EQ(InfoValue("IP Configuration"), Tr("QObject", "Static IP"));
    EXPECT_EQ(InfoValue("Gateway"), "0.0.0.0");
    const QList<CIpv4Editor*> editors = Editors();
    ASSERT_EQ(editors.size(), 3);
    EXPECT_EQ(editors[0]->text(), "192.168.77.2");
    EXPECT_EQ(editors[1]->text(), "255.255.255.0");
    EXPECT_TRUE(Option("Static IP")->isChecked());
    EXPECT_TRUE(editors[0]->isEnabled());
    EXPECT_EQ(NameEditor()->text(), "left");
    EXPECT_TRUE(Button("Save")->isEnabled());
    m_tree->setCurrentItem(system);
    EXPECT_EQ(m_info->rowCount(), 0);
    EXPECT_FALSE(Button("Save")->isEnabled());
    Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");

    // The screenshot comes from the X server: the window as the user sees it.
    QCoreApplication::processEvents();
    QTest::qWait(200);
    const QImage shot = ScreenShotOf(window);
    ASSERT_TRUE(shot.save(ArtefactPath("ZvGigeIPConfig.png")));
    EXPECT_EQ(shot.size(), window->geometry().size());
    QTreeWidgetItemIterator it(m_tree);
    int checked = 0;
    for (; *it; ++it) {
        const QRect item = m_tree->visualItemRect(*it);
        if (item.isEmpty()) continue;
        const QRect inShot(m_tree->viewport()->mapTo(window, item.topLeft()), item.size());
        const QImage part = shot.copy(inShot);
        bool flat = true;
        for (int y = 0; y < part.height() && flat; ++y)
            for (int x = 0; x < part.width() && flat; ++x) flat = part.pixel(x, y) == part.pixel(0, 0);
        EXPECT_FALSE(flat) << (*it)->text(0).toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

TEST_F(ToolWindowTest, FormChecksAndEnablement) {
    Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
    const QList<CIpv4Editor*> editors = Editors();
    const QList<CWaringLabel*> warnings = m_form->findChildren<CWaringLabel*>();
    ASSERT_EQ(warnings.size(), 4);  // address, mask, gateway, name
    const QString subnetTip = Tr("QObject", "The gateway is outside the subnet of the IP address and subnet mask.");
    struct ROW {
        const char *Address, *Mask, *Gateway;
        int Edited;  // 0 address, 1 mask, 2 gateway
        bool AddressWarning, MaskWarning, GatewayWarning;
        bool SubnetTip = false;  // the gateway lies outside the subnet of a valid pair
    };
    const ROW rows[] = {
        {"192.168.77.50", "255.255.255.0", "192.168.77.1", 0, false, false, false},
        {"127.0.0.1", "255.0.0.0", "192.168.77.1", 0, true, false, false},
        {"127.0.0.1", "255.0.0.0", "192.168.77.1", 1, true, false, false},  // a mask edit keeps it refused
        {"224.1.1.1", "255.255.255.0", "192.168.77.1", 1, true, false, false},
        {"192.168.77.0", "255.255.255.0", "192.168.77.1", 0, true, true, false},
        {"192.168.77.255", "255.255.255.0", "192.168.77.1", 1, true, true, false},
        {"192.168.77.50", "255.0.255.0", "192.168.77.1", 1, true, true, false},
        {"192.168.77.50", "255.255.255.0", "0.1.1.1", 2, false, false, true},
        {"192.168.77.50", "255.255.255.0", "127.0.0.2", 2, false, false, true},
        {"192.168.77.50", "255.255.255.0", "10.1.1.1", 2, false, false, true, true},  // outside the subnet
        {"192.168.77.50", "255.255.255.252", "192.168.77.1", 1, false, false, true, true},
        {"192.168.77.50", "255.255.0.0", "192.168.1.1", 1, false, false, false},
        {"10.1.1.50", "255.255.255.0", "192.168.77.1", 0, false, false, true, true},
        {"192.168.77.50", "255.255.255.0", "0.0.0.0", 0, false, false, false},  // the camera's "no gateway", untouched
        {"192.168.77.50", "255.255.255.0", "0.0.0.0", 2, false, false, true},   // typed: refused as before
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.Address) + " " + row.Mask + " " + row.Gateway);
        Select(Tr("CDeviceTreeWnd", "System"));
        Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
        for (int i = 0; i < 3; ++i) editors[i]->setText(i == 0 ? row.Address : i == 1 ? row.Mask : row.Gateway);
        Edit(editors[row.Edited], editors[row.Edited]->text());
        EXPECT_EQ(warnings[0]->isVisibleTo(m_form), row.AddressWarning);
        EXPECT_EQ(warnings[1]->isVisibleTo(m_form), row.MaskWarning);
        EXPECT_EQ(warnings[2]->isVisibleTo(m_form), row.GatewayWarning);
        EXPECT_EQ(Button("Save")->isEnabled(), !(row.AddressWarning || row.MaskWarning || row.GatewayWarning));
        // Qt hides a tip 300 ms after it is told to.
        const auto tipShown = [&] { return QToolTip::isVisible() && QToolTip::text() == subnetTip; };
        EXPECT_TRUE(row.SubnetTip ? tipShown() : WaitFor([&] { return !tipShown(); }, 2000));
    }
    EXPECT_NE(subnetTip, "The gateway is outside the subnet of the IP address and subnet mask.")
        << "the Chinese catalogue has the text";
    Edit(editors[2], "10.1.1.1");
    QTest::qWait(200);
    EXPECT_TRUE(ScreenShotOf(g_env.Window).save(ArtefactPath("GatewayOutsideSubnet.png")));
    // DHCP and link-local send without the address fields, which they disable.
    Option("DHCP")->click();
    EXPECT_FALSE(editors[0]->isEnabled());
    EXPECT_TRUE(Button("Save")->isEnabled());
    Edit(NameEditor(), QString::fromUtf8("caf\u00e9"));
    EXPECT_TRUE(warnings[3]->isVisibleTo(m_form));
    EXPECT_FALSE(Button("Save")->isEnabled());
    Edit(NameEditor(), "cafe");
    EXPECT_TRUE(Button("Save")->isEnabled());
    Select(Tr("CDeviceTreeWnd", "System"));
    EXPECT_FALSE(Option("DHCP")->isEnabled());
    EXPECT_TRUE(Button("Refresh Devices")->isEnabled());
}

TEST_F(ToolWindowTest, SaveAsksAndSendsOnlyAfterYes) {
    ZvSim::CGigESimCamera& camera = *g_env.CameraA;
    Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
    const QList<CIpv4Editor*> editors = Editors();
    struct ROW {
        const char* Name;
        std::function<void(QMessageBox*)> Answer;
    };
    const ROW rows[] = {
        {"No", Press(Tr("QObject", "No"))},
        {"closed", [](QMessageBox* box) { box->close(); }},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        const uint32_t before = camera.CommandCount(FORCEIP_EX);
        Edit(editors[0], "10.1.1.1");  // outside the adapter's subnet
        Edit(editors[1], "255.255.255.0");
        const auto answer = Answer(row.Answer);
        Button("Save")->click();
        EXPECT_EQ(answer->Text, Tr("QObject", "The IP Configuration may be incompatible with your Interface settings.Are you sure you want to continue?"));
        EXPECT_EQ(camera.CommandCount(FORCEIP_EX), before);
        EXPECT_TRUE(Button("Save")->isEnabled());
    }
    // Yes sends; the camera refuses, and the error box says so.
    camera.FaultAnswers(ZvSim::ANSWER_FAULT::Status, 1, 0x8002);
    const uint32_t exBefore = camera.CommandCount(FORCEIP_EX), forceBefore = camera.CommandCount(FORCEIP);
    Edit(editors[0], "192.168.77.3");  // another camera has it
    const auto question = Answer(Press(Tr("QObject", "Yes")));
    const auto error = Answer([](QMessageBox* box) { box->accept(); });
    Button("Save")->click();
    EXPECT_EQ(question->Text, Tr("QObject", "The IP Configuration is conflict with other devices including pc.Are you sure you want to continue?"));
    EXPECT_TRUE(WaitFor([&] { return !error->Text.isEmpty(); }, 5000));
    EXPECT_EQ(error->Title, Tr("CIPConfigWnd", "Error"));
    EXPECT_EQ(error->Text, "{-1001}{GenICam::Client::CDevice::__SendForceIPExCmd:line[435]}{IP Configuration is forbidden to set to device!}");
    EXPECT_EQ(camera.CommandCount(FORCEIP_EX), exBefore + 1);
    EXPECT_EQ(camera.CommandCount(FORCEIP), forceBefore);
    EXPECT_TRUE(Button("Save")->isEnabled());
}

// ARP never answers for the PC's own address, so the conflict question never came and both the
// camera and the PC left the network: the address is refused before any question or command.
TEST_F(ToolWindowTest, SaveRefusesThePCsOwnAddressBeforeAsking) {
    ZvSim::CGigESimCamera& camera = *g_env.CameraA;
    Select("ZvSim(192.168.77.2[02-5A-56-00-00-B1])");
    const QList<CIpv4Editor*> editors = Editors();
    Option("Static IP")->click();
    Edit(editors[0], "192.168.77.1");
    Edit(editors[1], "255.255.255.0");
    ASSERT_TRUE(Button("Save")->isEnabled());
    const uint32_t before = camera.CommandCount(FORCEIP_EX);
    QImage shot;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString button;
    const auto refusal = Answer([&](QMessageBox* box) {
        QTest::qWait(100);
        shot = box->grab().toImage();
        icon = box->icon();
        button = box->buttons().value(0) ? box->buttons().value(0)->text() : QString();
        box->accept();
    });
    Button("Save")->click();
    EXPECT_TRUE(WaitFor([&] { return !refusal->Text.isEmpty(); }, 5000));
    EXPECT_EQ(refusal->Title, Tr("CIPConfigWnd", "Error"));
    EXPECT_EQ(refusal->Text, Tr("QObject", "The IP address is this PC's own address. Choose another address for the camera."));
    EXPECT_NE(refusal->Text, "The IP address is this PC's own address. Choose another address for the camera.")
        << "the Chinese catalogue has the text";
    EXPECT_EQ(icon, QMessageBox::Critical) << "an error, as its title says";
    EXPECT_EQ(button, QString::fromUtf8("确定")) << "Qt's own button in the language of the rest";
    EXPECT_EQ(camera.CommandCount(FORCEIP_EX), before);
    EXPECT_TRUE(Button("Save")->isEnabled());
    EXPECT_TRUE(shot.save(ArtefactPath("OwnAddressRefused.png")));
}

namespace {
// A form whose question box cannot be made.
class CFormWithoutBox : public CIPConfigWnd {
public:
    CFormWithoutBox() : CIPConfigWnd(nullptr) {}

protected:
    CYesNoCancelBox* _DoCreateQuestionBox(const QString&) override { return nullptr; }
};
}  // namespace

TEST_F(ToolWindowTest, NoQuestionBoxSendsNothing) {
    ZvSim::CGigESimCamera& camera = *g_env.CameraA;
    CDevice* device = nullptr;
    ASSERT_TRUE(CDeviceManager::GetInstance()->FindDeviceByID(CAMERA_A, &device));
    CFormWithoutBox form;
    form.SlotZvObjSelected(device);
    const QList<CIpv4Editor*> editors = form.findChildren<CIpv4Editor*>();
    editors[0]->setText("10.1.1.1");
    emit editors[0]->textEdited(editors[0]->text());
    const uint32_t before = camera.CommandCount(FORCEIP_EX);
    for (QPushButton* button : form.findChildren<QPushButton*>())
        if (button->text() == Tr("CIPConfigWnd", "Save")) button->click();
    EXPECT_EQ(camera.CommandCount(FORCEIP_EX), before);
}

TEST_F(ToolWindowTest, StaticSaveBringsTheCameraBackWithItsNewAddress) {
    struct ROW {
        const char* Name;
        uint32_t AnswerDelayMs;  // of the camera's acknowledge
        const char* Address;
    };
    // A camera that answers late (one busy writing its flash, or on a busy PC), after three
    // 500 ms waits: the save still goes through.
    const ROW rows[] = {{"answer at once", 0, "192.168.77.60"}, {"answer after 1.7 s", 1700, "192.168.77.61"}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_NE(ItemOfCameraA(), nullptr);
        const QString before = ItemOfCameraA()->text(0);
        ASSERT_TRUE(SaveStaticAddressOfCameraA(row.Address, [&] {
            if (row.AnswerDelayMs) g_env.CameraA->FaultAnswers(ZvSim::ANSWER_FAULT::Delay, 1, row.AnswerDelayMs);
        }));
        EXPECT_EQ(g_env.CameraA->Address(), ZvTest::Address(row.Address));
        EXPECT_EQ(FindItem(before), nullptr);
        // The replaced camera's selection never lands on another camera (its old object's address
        // may have come back as another one's): the system, or the same camera, with live objects.
        if (m_tree->currentItem() == m_tree->topLevelItem(0)) {
            EXPECT_EQ(m_info->rowCount(), 0);
        } else {
            EXPECT_EQ(InfoValue("IP Address"), row.Address);
            EXPECT_EQ(Editors()[0]->text(), row.Address);
        }
    }
}

// Moved away and at once back: the address the camera left answers nobody, though the PC still
// remembers the camera there, so no conflict question comes (a box no answer waits for fails the
// wait). Another host that holds an address gets the question, and No sends nothing.
TEST_F(ToolWindowTest, OnlyAnAddressSomeoneHoldsNowAsksAboutAConflict) {
    ASSERT_NE(ItemOfCameraA(), nullptr);
    m_tree->setCurrentItem(ItemOfCameraA());
    const QString home = InfoValue("IP Address");
    ASSERT_TRUE(SaveStaticAddressOfCameraA("192.168.77.62"));
    ASSERT_TRUE(SaveStaticAddressOfCameraA(home)) << "no question for the address just left";
    EXPECT_TRUE(g_env.Window->grab().save(ArtefactPath("MovedBackWithoutQuestion.png")));

    g_env.Network->Pair().AddAddress(g_env.Network->Pair().CameraNamespace(),
                                     g_env.Network->Pair().CameraInterface(), "192.168.77.63/24");
    const uint32_t before = g_env.CameraA->CommandCount(FORCEIP_EX);
    QImage shot;
    const auto question = Answer([&](QMessageBox* box) {
        QTest::qWait(100);
        shot = box->grab().toImage();
        Press(Tr("QObject", "No"))(box);
    });
    ASSERT_TRUE(FillStaticAddressOfCameraA("192.168.77.63"));
    Button("Save")->click();
    EXPECT_EQ(question->Text, Tr("QObject", "The IP Configuration is conflict with other devices including pc.Are you sure you want to continue?"));
    EXPECT_EQ(g_env.CameraA->CommandCount(FORCEIP_EX), before);
    EXPECT_TRUE(shot.save(ArtefactPath("ConflictQuestion.png")));
}

// A camera another program controls (access Read Only) is moved only after a question: No sends
// nothing, and the camera stays with the program that holds it.
TEST_F(ToolWindowTest, SaveAsksBeforeMovingACameraAnotherProgramControls) {
    ZvSim::CGigESimCamera& camera = *g_env.CameraA;
    camera.GiveControl(ZvTest::Address("192.168.77.1"), 40000);
    Button("Refresh Devices")->click();
    ASSERT_TRUE(WaitFor([&] { return ItemOfCameraA() != nullptr; }, 30000));
    m_tree->setCurrentItem(ItemOfCameraA());
    EXPECT_EQ(InfoValue("Access"), Tr("QObject", "Read Only"));
    const uint32_t before = camera.CommandCount(FORCEIP_EX);
    QImage shot;
    const auto question = Answer([&](QMessageBox* box) {
        QTest::qWait(100);
        shot = box->grab().toImage();
        Press(Tr("QObject", "No"))(box);
    });
    ASSERT_TRUE(FillStaticAddressOfCameraA("192.168.77.64"));
    Button("Save")->click();
    EXPECT_EQ(question->Text, Tr("QObject", "Another program controls this camera and will lose it when its IP "
                                            "configuration changes.Are you sure you want to continue?"));
    EXPECT_NE(question->Text.left(10), "Another pr") << "the Chinese catalogue has the text";
    EXPECT_EQ(camera.CommandCount(FORCEIP_EX), before);
    EXPECT_EQ(camera.ControlPrivilege(), 2u);
    EXPECT_TRUE(shot.save(ArtefactPath("ControlledCameraQuestion.png")));
    camera.ResetControl();
    Button("Refresh Devices")->click();
    ASSERT_TRUE(WaitFor([&] { return ItemOfCameraA() != nullptr; }, 30000));
    m_tree->setCurrentItem(ItemOfCameraA());
    EXPECT_EQ(InfoValue("Access"), Tr("QObject", "Read/Write"));
}

// The camera answers FORCEIP_EX but cannot take the address at FORCEIP (another camera of its
// network holds it): the next discovery finds it at its own address, and the tool says so.
TEST_F(ToolWindowTest, SaveSaysWhenTheCameraKeptItsOwnAddress) {
    ZvSim::CGigESimCamera& camera = *g_env.CameraA;
    const uint32_t home = camera.Address();
    const uint32_t forceBefore = camera.CommandCount(FORCEIP);
    const auto conflict = Answer(Press(Tr("QObject", "Yes")));
    QImage shot;
    const auto kept = Answer([&](QMessageBox* box) {
        QTest::qWait(100);
        shot = box->grab().toImage();
        box->accept();
    });
    ASSERT_TRUE(FillStaticAddressOfCameraA("192.168.77.3"));  // camera B3's
    const QString homeText = InfoValue("IP Address");
    Button("Save")->click();
    EXPECT_TRUE(WaitFor([&] { return !kept->Text.isEmpty(); }, 30000));
    EXPECT_EQ(conflict->Text, Tr("QObject", "The IP Configuration is conflict with other devices including pc.Are you sure you want to continue?"));
    EXPECT_EQ(camera.CommandCount(FORCEIP), forceBefore + 1);
    EXPECT_EQ(camera.Address(), home);
    EXPECT_EQ(kept->Text, Tr("QObject", "The camera kept its own IP address %1 and did not take %2. Check that the "
                                        "address is free and fits the camera's network, then try again.")
                              .arg(homeText, "192.168.77.3"));
    EXPECT_TRUE(shot.save(ArtefactPath("AddressKept.png")));
}

TEST_F(ToolWindowTest, CurrentConfigurationIsShownAndSentBackUnchanged) {
    struct ROW {
        const char* Item;
        const char* Checked;  // the visible option checked, or none
        bool EditorsEnabled;
    };
    const ROW rows[] = {
        {"ZvSim(192.168.77.4[02-5A-56-00-00-B4])", "Static IP", true},
        {"ZvSim(192.168.77.5[02-5A-56-00-00-B5])", nullptr, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Item);
        Select(row.Item);
        for (const char* option : {"Static IP", "DHCP", "LLA"})
            EXPECT_EQ(Option(option)->isChecked(), row.Checked && std::string(option) == row.Checked) << option;
        EXPECT_EQ(Editors()[0]->isEnabled(), row.EditorsEnabled);
        EXPECT_TRUE(Button("Save")->isEnabled());
    }
    // Bits 0 go back as they are, without a question: no persistent address, so FORCEIP's restart
    // gives the camera a link-local address, under which it comes back.
    Button("Save")->click();
    ASSERT_TRUE(WaitFor([&] {
        const QList<QTreeWidgetItem*> items = m_tree->findItems("[02-5A-56-00-00-B5])", Qt::MatchEndsWith | Qt::MatchRecursive);
        return !items.isEmpty() && items.front()->text(0).startsWith("ZvSim(169.254.");
    }, 30000));
}

// A name another program gave the camera shows after a refresh, and a save keeps it.
TEST_F(ToolWindowTest, ANameSetElsewhereIsShownAndKeptBySave) {
    ZvSim::CSimCamera& model = g_env.CameraA->Camera();
    const std::string before = model.UserDefinedName();
    ASSERT_NE(ItemOfCameraA(), nullptr);
    m_tree->setCurrentItem(ItemOfCameraA());
    model.SetUserDefinedName("line3");
    Button("Refresh Devices")->click();
    ASSERT_TRUE(WaitFor([&] { return ItemOfCameraA() != nullptr; }, 30000));
    Select(Tr("CDeviceTreeWnd", "System"));
    m_tree->setCurrentItem(ItemOfCameraA());
    EXPECT_EQ(NameEditor()->text(), "line3");
    EXPECT_EQ(InfoValue("Device User ID"), "line3");
    const uint32_t sent = g_env.CameraA->CommandCount(FORCEIP_EX);
    ASSERT_TRUE(Button("Save")->isEnabled());
    Button("Save")->click();
    ASSERT_TRUE(WaitFor([&] { return g_env.CameraA->CommandCount(FORCEIP_EX) > sent && ItemOfCameraA() != nullptr; }, 30000));
    EXPECT_EQ(model.UserDefinedName(), "line3");
    model.SetUserDefinedName(before);
}

TEST_F(ToolWindowTest, RefreshAnimatesTheSystemAndHoldsThePanes) {
    // Earlier tests change cameras behind the tool's back (a name put back): this refresh takes
    // those changes in, so the watched one below really finds nothing changed. Otherwise every
    // object is replaced and the selection's survival rests on where the allocator puts them.
    Button("Refresh Devices")->click();
    Select("ZvSim(192.168.77.3[02-5A-56-00-00-B3])");
    // A mark on the item, not its address: a rebuilt item may be allocated where the old one was.
    constexpr int kOldItemRole = Qt::UserRole + 99;
    m_tree->currentItem()->setData(0, kOldItemRole, true);
    std::set<qint64> icons;
    bool panesHeld = true, collapsed = true;
    QTimer watch;
    watch.setInterval(15);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QTreeWidgetItem* system = m_tree->topLevelItem(0);
        if (system == nullptr || system->childCount() == 0 || !watch.isActive()) return;
        icons.insert(system->icon(0).cacheKey());
        panesHeld = panesHeld && !m_info->isEnabled() && !Button("Refresh Devices")->isEnabled();
        collapsed = collapsed && !system->isExpanded();
    });
    watch.start();
    Button("Refresh Devices")->click();  // returns when the update has ended
    watch.stop();
    EXPECT_GE(icons.size(), 2u) << "the system item shows the animation's frames";
    EXPECT_TRUE(panesHeld);
    EXPECT_TRUE(collapsed);
    // Nothing changed: the same objects, so the same camera stays selected, and the panes are back.
    EXPECT_EQ(m_tree->currentItem()->text(0), "ZvSim(192.168.77.3[02-5A-56-00-00-B3])");
    EXPECT_FALSE(m_tree->currentItem()->data(0, kOldItemRole).isValid()) << "the tree was rebuilt";
    EXPECT_TRUE(m_info->isEnabled());
    EXPECT_EQ(InfoValue("Serial Number"), "SIMB3");
}

TEST_F(ToolWindowTest, AboutShowsTheToolsImageAndVersion) {
    QString title, text;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer.stop();
            title = dialog->windowTitle();
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty()) text = label->text();
            dialog->accept();
        }
    });
    timer.start();
    g_env.Window->AboutAction()->trigger();
    EXPECT_EQ(title, Tr("CAboutDlg", "About ") + "ZvGigeIPConfig");
    EXPECT_TRUE(text.contains("1,0,1504,8221")) << text.toStdString();
}

namespace {

void EnterNamespace(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot enter " + path);
    close(fd);
}

// Xvfb in the machine's namespace, where its display number is unique. In a namespace of its
// own every server took display 0, and with it the one compiled keymap file of display 0: two
// servers starting side by side broke each other's ("Failed to compile keymap").
void StartXvfb() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    g_env.Xvfb = fork();
    if (g_env.Xvfb == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void WaitForAravis() {
    g_env.Network->RunInHost([] {
        CDeviceManager* manager = CDeviceManager::GetInstance();
        manager->InitEnvironment();
        for (int pass = 0; pass < 30 && !g_env.Aravis; ++pass) {
            manager->UpdateDeviceList(500);
            g_env.Aravis = manager->GetCTL()->GetInterfaces().size() == 2 &&
                           !manager->GetCTL()->GetInterfaces()[1]->GetDevices().empty();
        }
        manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    });
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_env.Unavailable = ZvTest::NamespaceUnavailableReason();
    if (g_env.Unavailable.empty() && system("command -v Xvfb >/dev/null 2>&1") != 0)
        g_env.Unavailable = "the window test needs Xvfb; skipped";
    std::unique_ptr<QApplication> application;
    if (g_env.Unavailable.empty()) {
        g_env.Network = std::make_unique<ZvTest::CToolNetwork>();
        g_env.CameraA = &g_env.Network->AddCamera({"192.168.77.2", 24, 0xB1, "ZvSim", "SIMB1", "left"});
        g_env.Network->AddCamera({"192.168.77.3", 24, 0xB3, "ZvSim", "SIMB3"});
        g_env.Network->AddCamera({"10.0.5.9", 24, 0xB2, "ZvSim", "SIMB2"});
        g_env.Network->AddCamera({"192.168.77.4", 24, 0xB4, "ZvSim", "SIMB4", "", 7});
        g_env.Network->AddCamera({"192.168.77.5", 24, 0xB5, "ZvSim", "SIMB5", "", 0});
        if (ZvTest::AravisFakeUnavailableReason().empty()) {
            g_env.Network->StartAravisFake("ZVIPCGUI");
            WaitForAravis();
        }
        StartXvfb();
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Connected to the server here; the tool's own sockets and threads start in the host namespace.
        application = std::make_unique<QApplication>(argc, argv);
        application->setApplicationName("ZvGigeIPConfig");
        g_env.OwnNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        EnterNamespace("/var/run/netns/" + g_env.Network->Pair().HostNamespace());
        g_env.Window = StartZvGigeIPConfig(*application);
    }
    const int result = RUN_ALL_TESTS();
    if (g_env.Window) {
        g_env.Window->SlotReleaseInstance();  // what the end of the event loop does
        g_env.Window = nullptr;
    }
    application.reset();
    if (g_env.Xvfb > 0) {
        kill(g_env.Xvfb, SIGTERM);
        waitpid(g_env.Xvfb, nullptr, 0);
    }
    if (g_env.OwnNamespace >= 0) {
        setns(g_env.OwnNamespace, CLONE_NEWNET);
        close(g_env.OwnNamespace);
    }
    g_env.Network.reset();
    return result;
}
