/*
 * Connects the look-up-table dialog to the host's plug-in interface. Initialize loads the
 * translation, fills the translated texts, creates and sets up the dialog, and finally relays its
 * status signal; Uninitialize releases and deletes the dialog. Between those two calls m_pDialog
 * is the shared state that the show, hide and visibility methods test, and while it is null they
 * treat the window as hidden. Images pass through without being touched.
 */
#include "CurveLutToolPlugin.h"

#include "CurveLutToolDlg.h"

#include "DeviceDisplayName.h"

#include <QCoreApplication>

#include <new>

namespace {

const char* const kTranslationFile = ":/CurveLutPlugin_970CA324-DAB3-4AAD-8610-C8975516ACD3_zh.qm";
constexpr int32_t kChinese = 1;

} // namespace

CurveLutToolPlugin::CurveLutToolPlugin() = default;

// The dialog belongs to the host's window tree and goes with Uninitialize.
CurveLutToolPlugin::~CurveLutToolPlugin() = default;

void CurveLutToolPlugin::SlotProcessDemoMsg(const PLUGIN_MSG& msg)
{
    if (m_pDialog == nullptr)
    {
        return;
    }
    if (msg.MsgType == PLUGIN_MSG_SHOW_GUI)
    {
        // Clears only the minimised bit, so a maximised window stays maximised; show() alone would
        // leave a minimised window in the task bar.
        m_pDialog->setWindowState(m_pDialog->windowState() & ~Qt::WindowMinimized);
        m_pDialog->show();
    }
    else if (msg.MsgType == PLUGIN_MSG_HIDE_GUI)
    {
        m_pDialog->hide();
    }
}

const char* CurveLutToolPlugin::GetPluginID()
{
    return m_ID.c_str();
}

const char* CurveLutToolPlugin::GetPluginName()
{
    return m_Name.c_str();
}

const char* CurveLutToolPlugin::GetDisplayName()
{
    // Empty until Initialize has run, and the pointer holds only until Initialize assigns the text
    // again.
    return m_DisplayName.c_str();
}

const char* CurveLutToolPlugin::GetDescription()
{
    return m_Description.c_str();
}

uint32_t CurveLutToolPlugin::GetSpecVersion()
{
    return PLUGIN_SPEC_VERSION;
}

PLUGIN_FILE_VERSION CurveLutToolPlugin::GetFileVersion()
{
    return m_FileVersion;
}

bool CurveLutToolPlugin::HasGUI()
{
    return true;
}

bool CurveLutToolPlugin::IsGUIVisible()
{
    return m_pDialog != nullptr && m_pDialog->isVisible();
}

bool CurveLutToolPlugin::IsGUIHidden()
{
    return m_pDialog == nullptr || m_pDialog->isHidden();
}

const char* CurveLutToolPlugin::GetErrorString(int32_t code)
{
    // The text is kept in a member so that the returned pointer outlives the call; the next call
    // overwrites it.
    const char* pText = PluginResultText(code);
    m_ErrorString = *pText != '\0' ? tr(pText).toUtf8().toStdString() : std::string();
    return m_ErrorString.c_str();
}

// The translator has to be installed before the tr() calls and before the dialog is built, or
// their texts stay in the source language. If SetUpDialog fails, the dialog still exists and
// Uninitialize is what deletes it.
int32_t CurveLutToolPlugin::Initialize(const PLUGIN_INIT_PARAM* param)
{
    LoadTranslation(param != nullptr ? param->Language : 0);
    m_DisplayName = tr("Curve Lut Tool Plugin").toUtf8().toStdString();
    m_Description = tr("This plugin can create and adjust lut,can read and save lut.").toUtf8().toStdString();
    if (const int32_t iResult = CreateDialog(param))
    {
        return iResult;
    }
    const int32_t iResult = SetUpDialog();
    if (iResult == 0)
    {
        ConnectSignals();
    }
    return iResult;
}

// Both steps accept a null dialog, so calling this twice, or after a failed Initialize, does no
// harm.
void CurveLutToolPlugin::Uninitialize()
{
    ReleaseDialog();
    DeleteDialog();
}

int32_t CurveLutToolPlugin::ProcessImage(const PLUGIN_IMAGE_INFO*, PLUGIN_IMAGE_INFO*, int32_t,
                                         PLUGIN_PROCESS_RESULT*)
{
    return PLUGIN_SUCCESS;
}

void CurveLutToolPlugin::DestroySelf()
{
    // Requires an object made with new, and nothing may use the plug-in after this returns.
    delete this;
}

void CurveLutToolPlugin::LoadTranslation(int32_t iLanguage)
{
    if (iLanguage == kChinese)
    {
        InstallTranslator(kTranslationFile);
    }
}

// The locale codec stays UTF-8 in this viewer; only the catalogue is installed.
void CurveLutToolPlugin::InstallTranslator(const QString& fileName)
{
    if (m_Translator.load(fileName))
    {
        // Qt stores the pointer without taking ownership, which is why the translator is a member
        // and not a local. If loading fails, the source texts remain.
        QCoreApplication::installTranslator(&m_Translator);
    }
}

void CurveLutToolPlugin::ConnectSignals()
{
    connect(m_pDialog, &CurveLutToolDlg::SigDlgStatusChanged, this, &IPlugin::SigPluginMsg);
}

// A node map that throws while the camera's name is read leaves the plain title.
int32_t CurveLutToolPlugin::CreateDialog(const PLUGIN_INIT_PARAM* param)
{
    // A null param gives a dialog without a parent. With a parent, Uninitialize must run before
    // that parent is destroyed, since a Qt parent deletes its children and m_pDialog would not be
    // reset.
    m_pDialog = new (std::nothrow) CurveLutToolDlg(param, param != nullptr ? param->Parent : nullptr);
    if (m_pDialog == nullptr)
    {
        return PLUGIN_ERR_GENERAL;
    }
    // Set before the first show, because changing window flags hides a visible widget.
    m_pDialog->setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint);
    QString name;
    if (ReadDeviceDisplayName(param, name))
    {
        m_pDialog->setWindowTitle(m_pDialog->windowTitle() + "  " + name);
    }
    return PLUGIN_SUCCESS;
}

int32_t CurveLutToolPlugin::SetUpDialog()
{
    return m_pDialog->InitDialog();
}

void CurveLutToolPlugin::ReleaseDialog()
{
    if (m_pDialog != nullptr)
    {
        m_pDialog->ReleaseDialog();
    }
}

void CurveLutToolPlugin::DeleteDialog()
{
    delete m_pDialog;
    // The reset to null is what IsGUIVisible, IsGUIHidden and the message slot rely on after
    // Uninitialize.
    m_pDialog = nullptr;
}

extern "C" {

ZV_PLUGIN_EXPORT IPlugin* CreatePluginObject()
{
    return new (std::nothrow) CurveLutToolPlugin();
}

// The host finds this by its unmangled name, so the spelling is part of the interface. Deleting
// here keeps new and delete in the same module, and the virtual destructor makes the base pointer
// sufficient.
ZV_PLUGIN_EXPORT void DestoryPluginObject(IPlugin* plugin)
{
    delete plugin;
}
}
