// The editor against a simulated USB3 Vision camera through the producer and the client library:
// the camera's own LUTSelector and LUTValueAll registers.
#include "../CurveLutToolDlg.h"
#include "RealProducerFixture.h"

#include <GenApi/GenApi.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The table takes 16384 bytes from this address: 4096 entries of 4 bytes.
constexpr uint64_t kLutAll = ZvSim::CSimCamera::FEATURE_BASE + 0x1000;
constexpr uint64_t kLutSelector = ZvSim::CSimCamera::FEATURE_BASE + 0x0280;

// Records message texts in place of the dialog's own display, so a test can compare them; the
// title is dropped.
class CTestLutDlg : public CurveLutToolDlg
{
public:
    using CurveLutToolDlg::CurveLutToolDlg;
    std::vector<QString> messages;

protected:
    void _DoShowMessage(const QString&, const QString& text) override { messages.push_back(text); }
};

// Puts the dialog on the node map of one simulated camera. Tests press the dialog's buttons and
// then look at the camera's registers directly, so both ends of a transfer are checked
// independently.
class CurveLutCameraTest : public CRealProducerTest
{
protected:
    void SetUp() override
    {
        m_CameraCount = 1;
        CRealProducerTest::SetUp();
        const auto devices = AllDevices();
        ASSERT_EQ(1u, devices.size());
        m_Device = devices[0];
        m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
        m_Camera = ZvSim::U3VCameras().at(0);
        PLUGIN_INIT_PARAM param;
        // Zeroes the members that are not set below, so the dialog finds no stray pointers in
        // them.
        std::memset(&param, 0, sizeof(param));
        param.RemoteDeviceNodeMap = static_cast<GenApi::INodeMap*>(*m_Device->GetRemoteNodeMap());
        param.Parent = &m_Main;
        m_pDlg = std::make_unique<CTestLutDlg>(&param, &m_Main);
        m_pDlg->InitDialog();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the dialog may not
        // exist yet. It goes before the device because it was given that device's node map.
        if (m_pDlg)
            m_pDlg->ReleaseDialog();
        m_pDlg.reset();
        m_Device.reset();
        m_Camera.reset();
        CRealProducerTest::TearDown();
    }

    std::vector<uint32_t> CameraTable()
    {
        std::vector<uint32_t> table(4096);
        // EXPECT and not ASSERT, since the fatal form cannot be used in a function that returns a
        // value.
        EXPECT_EQ(0, m_Camera->Camera().ReadRegisters(kLutAll, table.data(), 16384));
        return table;
    }

    std::vector<uint32_t> Lut() const
    {
        // Returns a copy, so a snapshot keeps its numbers when the plotter's table changes later.
        const uint32_t* pLut = m_pDlg->GetPlotter()->GetLut();
        return std::vector<uint32_t>(pLut, pLut + 4096);
    }

    void Click(const char* pButton)
    {
        QTest::mouseClick(m_pDlg->findChild<QPushButton*>(pButton), Qt::LeftButton);
    }

    QMainWindow m_Main;  // the viewer's, whose status bar tells what a write did
    std::shared_ptr<IDevice> m_Device;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_Camera;
    std::unique_ptr<CTestLutDlg> m_pDlg;
};

TEST_F(CurveLutCameraTest, WritesTheDrawnCurveAndReadsTheCameraTable)
{
    m_pDlg->GetPlotter()->SetContrast(60);
    const std::vector<uint32_t> drawn = Lut();
    // Makes sure the contrast really changed the table; a plain identity could match the camera
    // without proving that a write took place.
    ASSERT_NE(3500u, drawn[3500]);
    Click("objWriteLutButton");
    EXPECT_TRUE(m_pDlg->messages.empty());
    EXPECT_EQ(drawn, CameraTable());
    EXPECT_EQ(m_Main.statusBar()->currentMessage(),
              "The LUT has been written to the camera; it acts on the images while LUTEnable is true");
    m_Main.resize(900, 200);
    m_Main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Main));
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    m_Main.grab().save(ZV_SCREENSHOT_DIR "/curvelut-written-status.png");

    std::vector<uint32_t> outside(4096);
    // A falling table, 4095 at entry 0 and 0 at entry 4095, differs clearly from the drawn one, so
    // the comparison after the read cannot pass on old data.
    for (uint32_t i = 0; i < 4096; ++i)
        outside[i] = 4095 - i;
    ASSERT_EQ(0, m_Camera->Camera().WriteRegisters(kLutAll, outside.data(), 16384));
    Click("objReadLutButton");
    EXPECT_TRUE(m_pDlg->messages.empty());
    EXPECT_EQ(outside, Lut());
    // Starts at 1 so that the expected 0 has to come from the camera.
    uint32_t selector = 1;
    ASSERT_EQ(0, m_Camera->Camera().ReadRegisters(kLutSelector, &selector, 4));
    EXPECT_EQ(0u, selector);
}

// Refusals of the camera arrive as the client library's own exceptions: reported, never fatal.
TEST_F(CurveLutCameraTest, RefusedWritesAreReportedAndTheEditorGoesOn)
{
    const std::vector<uint32_t> before = CameraTable();
    // Injects a write failure. Nothing clears it explicitly, yet the last write of this test is
    // expected to succeed.
    m_Camera->FailAccess(kLutAll, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    Click("objWriteLutButton");
    EXPECT_EQ(std::vector<QString>{"Set Lut error ! whether is acquiring."}, m_pDlg->messages);
    EXPECT_EQ(before, CameraTable());

    // Entries above 4095, as a .lut file may hold them, are refused by the camera.
    m_pDlg->messages.clear();
    m_pDlg->GetPlotter()->GetLut()[10] = 5000;
    Click("objWriteLutButton");
    EXPECT_EQ(std::vector<QString>{"Set Lut error ! whether is acquiring."}, m_pDlg->messages);

    m_pDlg->messages.clear();
    m_Camera->FailAccess(kLutAll, ZvSim::U3V_STATUS_INVALID_ADDRESS, 1, ZvSim::FAULT_ACCESS::Read);
    // Still contains the 5000 from above, so a failed read must leave even that entry alone.
    const std::vector<uint32_t> shown = Lut();
    Click("objReadLutButton");
    EXPECT_EQ(std::vector<QString>{"Unkown Error !"}, m_pDlg->messages);
    EXPECT_EQ(shown, Lut());

    m_pDlg->messages.clear();
    // Brings the entry back into the 12-bit range; the write that follows shows the dialog still
    // works after three failures.
    m_pDlg->GetPlotter()->GetLut()[10] = 10;
    Click("objWriteLutButton");
    EXPECT_TRUE(m_pDlg->messages.empty());
    EXPECT_EQ(Lut(), CameraTable());
}

} // namespace

int main(int argc, char** argv)
{
    // The fixture has a QMainWindow member, and Qt needs a QApplication before any widget is
    // constructed.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
