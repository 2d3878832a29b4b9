/*
 * Loads the plug-in module through the plug-in loader and manager, then checks it from outside:
 * its texts, its dialog and the messages it exchanges. The fixture feeds it a small in-memory
 * device whose name ends up in the dialog title. A test fills m_Param first and then calls
 * InitAndFind, because language and node map are handed over at initialisation. The dialog is
 * found as a child of m_Parent, so its presence there also shows whether the plug-in is
 * initialised.
 */
#include "MemoryPort.h"

#include <GenApi/GenApi.h>
#include <PluginLoader.h>
#include <PluginManager.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Describes a device with a single readable feature: a 16-byte string at address 0, which is where
// SetUp places the name.
const char* const kDeviceDescription = R"XML(<?xml version="1.0"?>
<RegisterDescription ModelName="TLDevice" VendorName="Zorvin">
  <Category Name="Root"><pFeature>DeviceDisplayName</pFeature></Category>
  <StringReg Name="DeviceDisplayName">
    <Address>0</Address><Length>16</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Port Name="Device"/>
</RegisterDescription>
)XML";

// A memory-backed port that can be told to throw, imitating a device that disappears while its
// name is read.
class CNamePort : public CMemoryPort
{
public:
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (bRefuse)
            throw std::runtime_error("device gone");
        CMemoryPort::Read(buffer, address, length);
    }
    bool bRefuse = false;
};

// The shipped module from the viewer's plug-in folder, through the viewer's own host.
class CurveLutPluginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Leaves language 0 and null node maps as the defaults, which the tests then override one
        // by one.
        std::memset(&m_Param, 0, sizeof(m_Param));
        m_Param.Parent = &m_Parent;
        // Five bytes: the four characters and the terminating zero.
        std::memcpy(m_Port.memory.data(), "Cam1", 5);
        m_Map._LoadXMLFromString(kDeviceDescription);
        m_Map._Connect(&m_Port, "Device");
        std::list<std::string> errors;
        m_Loader.LoadPlugins(ZV_PLUGIN_FOLDER, errors);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(errors.empty()) << errors.front();
        m_pManager = m_Loader.CreatePluginManager({});
        ASSERT_NE(nullptr, m_pManager);
    }

    void TearDown() override
    {
        // The order matters: plug-ins are shut down while their manager exists, and the modules
        // are unloaded last because the code of those objects lives in them.
        m_pManager->DoUninitAllPlugins();
        m_Loader.DestroyPluginManager(m_pManager);
        m_Loader.UnloadPlugins();
    }

    IPlugin* InitAndFind()
    {
        std::list<std::string> errors;
        m_pManager->DoInitAllPlugins(&m_Param, errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        for (const auto& agency : m_pManager->GetAllPluginAgencies())
        {
            // Matches by ID, which does not depend on the language, and compares as std::string
            // because comparing the raw pointers would compare addresses.
            if (std::string(agency.GetPlugin()->GetPluginID()) == "970CA324-DAB3-4AAD-8610-C8975516ACD3")
                return agency.GetPlugin();
        }
        return nullptr;
    }

    QDialog* Dialog() const
    {
        // Searches by object name and gives null when there is no such dialog, which the tests use
        // after shutdown.
        return m_Parent.findChild<QDialog*>("CurveLutToolDlg");
    }

    QWidget m_Parent;
    CNamePort m_Port;
    GenApi::CNodeMapRef m_Map;
    PLUGIN_INIT_PARAM m_Param;
    Plugin::CPluginLoader m_Loader;
    Plugin::IPluginManager* m_pManager = nullptr;
};

TEST_F(CurveLutPluginTest, IsAdmittedWithItsNamesAndShowsItsDialogOnRequest)
{
    m_Param.DeviceNodeMap = static_cast<GenApi::INodeMap*>(m_Map);
    IPlugin* pPlugin = InitAndFind();
    ASSERT_NE(nullptr, pPlugin);
    EXPECT_STREQ("Curve Lut Tool", pPlugin->GetPluginName());
    EXPECT_STREQ("Curve Lut Tool Plugin", pPlugin->GetDisplayName());
    EXPECT_STREQ("This plugin can create and adjust lut,can read and save lut.", pPlugin->GetDescription());
    const PLUGIN_FILE_VERSION version = pPlugin->GetFileVersion();
    EXPECT_EQ((std::vector<int>{1, 0, 1504, 8101}),
              (std::vector<int>{version.Major, version.Minor, version.Build, version.Revision}));
    EXPECT_TRUE(pPlugin->HasGUI());
    EXPECT_STREQ("success", pPlugin->GetErrorString(0));
    // Codes without a text give an empty string and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ("", pPlugin->GetErrorString(-4));
    EXPECT_STREQ("", pPlugin->GetErrorString(5));

    PLUGIN_PROCESS_RESULT result{};
    PLUGIN_IMAGE_INFO image{};
    for (int32_t stage : {1, 2, 3})
        EXPECT_EQ(0, pPlugin->ProcessImage(&image, &image, stage, &result));
    // The three calls succeed without claiming an output image, so the plug-in leaves the picture
    // alone.
    EXPECT_FALSE(result.OutputValid);

    QDialog* pDialog = Dialog();
    ASSERT_NE(nullptr, pDialog);
    EXPECT_EQ(QString("Curve LUT Tool  Cam1"), pDialog->windowTitle());
    // Initialisation creates the dialog but does not show it.
    EXPECT_TRUE(pPlugin->IsGUIHidden());

    std::vector<int32_t> reports;
    QObject::connect(pPlugin, &IPlugin::SigPluginMsg,
                     [&reports](const PLUGIN_MSG& msg) { reports.push_back(msg.MsgType); });
    PLUGIN_MSG msg{};
    msg.MsgType = PLUGIN_MSG_SHOW_GUI;
    pPlugin->SlotProcessDemoMsg(msg);
    EXPECT_TRUE(pPlugin->IsGUIVisible());
    // A message unrelated to visibility, sent while the dialog is open, must neither hide it nor
    // add a report.
    msg.MsgType = PLUGIN_MSG_ENABLED;
    pPlugin->SlotProcessDemoMsg(msg);
    EXPECT_TRUE(pPlugin->IsGUIVisible());
    msg.MsgType = PLUGIN_MSG_HIDE_GUI;
    pPlugin->SlotProcessDemoMsg(msg);
    EXPECT_TRUE(pPlugin->IsGUIHidden());
    // Compares the whole list, so a duplicate or an extra report fails as well as a missing one.
    EXPECT_EQ((std::vector<int32_t>{PLUGIN_MSG_GUI_SHOWN, PLUGIN_MSG_GUI_HIDDEN}), reports);
}

TEST_F(CurveLutPluginTest, TitleStaysPlainWithoutADeviceName)
{
    struct CASE
    {
        const char* pName;
        bool bNodeMap;
        bool bRefuse;
    };
    // Two ways to have no name: no node map at all, and a node map whose read throws. Both must
    // end in a working plug-in with the plain title.
    for (const CASE& c : {CASE{"no node map", false, false}, CASE{"read throws", true, true}})
    {
        m_Port.bRefuse = c.bRefuse;
        m_Param.DeviceNodeMap = c.bNodeMap ? static_cast<GenApi::INodeMap*>(m_Map) : nullptr;
        ASSERT_NE(nullptr, InitAndFind()) << c.pName;
        ASSERT_NE(nullptr, Dialog()) << c.pName;
        EXPECT_EQ(QString("Curve LUT Tool"), Dialog()->windowTitle()) << c.pName;
        // Shuts down inside the loop so the next round starts afresh with its own parameters;
        // TearDown then repeats the call on plug-ins that are already shut down.
        m_pManager->DoUninitAllPlugins();
        EXPECT_EQ(nullptr, Dialog()) << c.pName;
    }
}

TEST_F(CurveLutPluginTest, ChineseTextsForLanguageOne)
{
    // Set before InitAndFind, since the texts are checked right after initialisation.
    m_Param.Language = 1;
    IPlugin* pPlugin = InitAndFind();
    ASSERT_NE(nullptr, pPlugin);
    EXPECT_STREQ("曲线查找表工具插件", pPlugin->GetDisplayName());
    EXPECT_EQ(QString("曲线LUT工具"), Dialog()->windowTitle());
    // The plug-in name stays English in both languages, while display name and window title are
    // translated.
    EXPECT_STREQ("Curve Lut Tool", pPlugin->GetPluginName());
    // The status line of a done write, in the plug-in's Chinese.
    EXPECT_EQ(QString("查找表已写入相机；LUTEnable 为 true 时查找表才作用于图像"),
              QCoreApplication::translate("CurveLutToolDlg", "The LUT has been written to the camera; it acts on the "
                                                             "images while LUTEnable is true"));
}

} // namespace
