// A stage-1 plug-in that claims its output without touching a pixel: what is left of a frame's
// time is the host's own.
#include "PluginDef.h"

namespace {

// Answers the host with fixed values and leaves the image alone, so a frame sent through it costs
// little more than the calls themselves. ProcessImage sets just the OutputValid flag, and the
// object keeps no state between calls. What CreatePluginObject allocates has to come back through
// DestoryPluginObject.
class CPassPlugin : public IPlugin {
public:
    void SlotProcessDemoMsg(const PLUGIN_MSG&) override {}
    const char* GetPluginID() override { return "pass-id"; }
    const char* GetPluginName() override { return "pass"; }
    const char* GetDisplayName() override { return "Pass"; }
    const char* GetDescription() override { return ""; }
    uint32_t GetSpecVersion() override { return PLUGIN_SPEC_VERSION; }
    PLUGIN_FILE_VERSION GetFileVersion() override { return {1, 0, 0, 0}; }
    bool HasGUI() override { return false; }
    bool IsGUIVisible() override { return false; }
    bool IsGUIHidden() override { return true; }
    const char* GetErrorString(int32_t code) override { return PluginResultText(code); }
    int32_t Initialize(const PLUGIN_INIT_PARAM*) override { return PLUGIN_SUCCESS; }
    void Uninitialize() override {}
    int32_t ProcessImage(const PLUGIN_IMAGE_INFO*, PLUGIN_IMAGE_INFO* out, int32_t stage,
                         PLUGIN_PROCESS_RESULT* result) override
    {
        // At other stages the && stops before out is read, so out may be null there, while result
        // must point to a valid object.
        result->OutputValid = stage == PLUGIN_STAGE_RAW && out->ImageBuffer != nullptr;
        return PLUGIN_SUCCESS;
    }
};

}  // namespace

extern "C" {
ZV_PLUGIN_EXPORT IPlugin* CreatePluginObject()
{
    return new CPassPlugin();
}
ZV_PLUGIN_EXPORT void DestoryPluginObject(IPlugin* plugin)
{
    delete plugin;
}
}
