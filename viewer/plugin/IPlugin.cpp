// The one home of IPlugin's meta-object and type information (libZvPlugin.so).
#include "PluginDef.h"

IPlugin::IPlugin() = default;
IPlugin::~IPlugin() = default;
