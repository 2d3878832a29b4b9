// A small plug-in for the host's tests; TEST_PLUGIN_KIND picks what it does:
//   observer: returns at once; inverter: stages 1 and 3 write the inverted input;
//   converter: stage 2 fills the RGB frame with the first raw byte; init_fail: Initialize gives -3;
//   spec_high: follows version 1.1; create_null: makes no object; throw_std, throw_other:
//   ProcessImage throws a std::runtime_error or an int; no_destroy: lacks DestoryPluginObject.
#include "PluginDef.h"
#include "TestPluginRecord.h"

#include <cstring>
#include <stdexcept>
#include <string>

#define TP_STR2(x) #x
#define TP_STR(x) TP_STR2(x)

namespace {

const std::string g_kind = TP_STR(TEST_PLUGIN_KIND);
TEST_PLUGIN_RECORD g_record;

class CTestPlugin : public IPlugin {
public:
    CTestPlugin() { ++g_record.Created; }
    ~CTestPlugin() override { ++g_record.Destroyed; }

    void SlotProcessDemoMsg(const PLUGIN_MSG& msg) override
    {
        std::lock_guard<std::mutex> guard(g_record.Lock);
        g_record.Messages.push_back(msg.MsgType);
    }
    const char* GetPluginID() override { return TP_STR(TEST_PLUGIN_KIND) "-id"; }
    const char* GetPluginName() override { return TP_STR(TEST_PLUGIN_KIND); }
    const char* GetDisplayName() override { return "Test " TP_STR(TEST_PLUGIN_KIND) " \xc2\xb5"; }
    const char* GetDescription() override { return g_kind == "observer" ? "" : "Test plug-in."; }
    uint32_t GetSpecVersion() override { return g_kind == "spec_high" ? 0x10001u : PLUGIN_SPEC_VERSION; }
    PLUGIN_FILE_VERSION GetFileVersion() override { return {1, 0, 1509, 8291}; }
    bool HasGUI() override { return g_kind != "observer"; }
    bool IsGUIVisible() override { return false; }
    bool IsGUIHidden() override { return true; }
    const char* GetErrorString(int32_t code) override { return PluginResultText(code); }
    int32_t Initialize(const PLUGIN_INIT_PARAM*) override
    {
        ++g_record.Initialized;
        return g_kind == "init_fail" ? PLUGIN_ERR_INVALID_PARAM : PLUGIN_SUCCESS;
    }
    void Uninitialize() override { ++g_record.Uninitialized; }

    int32_t ProcessImage(const PLUGIN_IMAGE_INFO* in, PLUGIN_IMAGE_INFO* out, int32_t stage,
                         PLUGIN_PROCESS_RESULT* result) override
    {
        ++g_record.Processed[stage & 3];
        g_record.LastOutWidth = out->Width;
        g_record.LastOutHeight = out->Height;
        if (g_kind == "throw_std") {
            throw std::runtime_error("test plug-in failure");
        }
        if (g_kind == "throw_other") {
            throw 42;
        }
        if (out->ImageBuffer == nullptr) {
            return PLUGIN_ERR_INVALID_PARAM;
        }
        const auto* source = static_cast<const uint8_t*>(in->ImageBuffer);
        auto* target = static_cast<uint8_t*>(out->ImageBuffer);
        if (g_kind == "inverter" && stage != PLUGIN_STAGE_RAW2RGB) {
            for (int32_t i = 0; i < in->ImageSize; ++i) {
                target[i] = static_cast<uint8_t>(~source[i]);
            }
            result->OutputValid = true;
        } else if (g_kind == "converter" && stage == PLUGIN_STAGE_RAW2RGB) {
            std::memset(target, source[0], static_cast<size_t>(out->ImageSize));
            result->OutputValid = true;
        }
        return PLUGIN_SUCCESS;
    }
};

}  // namespace

extern "C" {

ZV_PLUGIN_EXPORT IPlugin* CreatePluginObject()
{
    return g_kind == "create_null" ? nullptr : new CTestPlugin();
}

#ifndef TEST_PLUGIN_NO_DESTROY
ZV_PLUGIN_EXPORT void DestoryPluginObject(IPlugin* plugin)
{
    delete plugin;
}
#endif

// The object tells the viewer about its window, from inside this module.
ZV_PLUGIN_EXPORT void TestPluginEmit(IPlugin* plugin, int32_t type)
{
    PLUGIN_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.MsgType = type;
    emit plugin->SigPluginMsg(msg);
}

ZV_PLUGIN_EXPORT TEST_PLUGIN_RECORD* TestPluginRecord()
{
    return &g_record;
}
}
