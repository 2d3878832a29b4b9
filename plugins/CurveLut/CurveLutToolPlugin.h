/*
 * Declares the plug-in object that owns the dialog pointer, the translator and the strings handed
 * to the host as const char*. Initialize and Uninitialize are split into virtual steps, so a
 * subclass can replace one step while the order stays fixed.
 */
#pragma once

#include <PluginDef.h>

#include <QString>
#include <QTranslator>

#include <string>

class CurveLutToolDlg;

// The look-up-table editor plug-in: one editor window per acquisition window, no frame work.
class CurveLutToolPlugin : public IPlugin
{
    Q_OBJECT

public:
    CurveLutToolPlugin();
    ~CurveLutToolPlugin() override;

    void SlotProcessDemoMsg(const PLUGIN_MSG& msg) override;
    const char* GetPluginID() override;
    const char* GetPluginName() override;
    const char* GetDisplayName() override;
    const char* GetDescription() override;
    uint32_t GetSpecVersion() override;
    PLUGIN_FILE_VERSION GetFileVersion() override;
    bool HasGUI() override;
    bool IsGUIVisible() override;
    bool IsGUIHidden() override;
    const char* GetErrorString(int32_t code) override;
    int32_t Initialize(const PLUGIN_INIT_PARAM* param) override;
    void Uninitialize() override;
    int32_t ProcessImage(const PLUGIN_IMAGE_INFO* in, PLUGIN_IMAGE_INFO* out, int32_t stage,
                         PLUGIN_PROCESS_RESULT* result) override;

    virtual void DestroySelf();
    virtual void LoadTranslation(int32_t iLanguage);
    virtual void InstallTranslator(const QString& fileName);
    virtual void ConnectSignals();
    virtual int32_t CreateDialog(const PLUGIN_INIT_PARAM* param);
    virtual int32_t SetUpDialog();
    virtual void ReleaseDialog();
    virtual void DeleteDialog();

private:
    // Set by CreateDialog and null again after DeleteDialog; the methods that can be called
    // outside that span test it first.
    CurveLutToolDlg* m_pDialog = nullptr;
    // Must live as long as the application uses it; its destructor removes it from the
    // application.
    QTranslator m_Translator;
    const PLUGIN_FILE_VERSION m_FileVersion{1, 0, 1504, 8101};
    const std::string m_Name = "Curve Lut Tool";
    const std::string m_ID = "970CA324-DAB3-4AAD-8610-C8975516ACD3";
    // These back the pointers returned to the host, so assigning one invalidates the pointer given
    // out earlier.
    std::string m_DisplayName;
    std::string m_Description;
    std::string m_ErrorString;
};
