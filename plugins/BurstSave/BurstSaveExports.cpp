// The two exports of BurstSave.plx.
#include <new>

#include "BurstSavePlugin.h"

extern "C" {

ZV_PLUGIN_EXPORT IPlugin* CreatePluginObject() {
    return new (std::nothrow) CBurstSavePlugin();
}

ZV_PLUGIN_EXPORT void DestoryPluginObject(IPlugin* plugin) {
    delete plugin;
}
}
