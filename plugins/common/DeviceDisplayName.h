// What the shipped plug-ins read alike from their init record.
#pragma once

#include <GenApi/GenApi.h>
#include <PluginDef.h>

#include <QString>
#include <exception>

// The camera's display name from the device node map, read without verification from the cache.
// False without a node map, without a string node "DeviceDisplayName", or when the read throws:
// the client library's port raises its own exception class, so every standard one counts.
inline bool ReadDeviceDisplayName(const PLUGIN_INIT_PARAM* param, QString& name) {
    auto* nodeMap = param != nullptr ? static_cast<GenApi::INodeMap*>(param->DeviceNodeMap) : nullptr;
    if (nodeMap == nullptr)
        return false;
    try {
        GenApi::CStringPtr node = nodeMap->GetNode("DeviceDisplayName");
        if (!node)
            return false;
        name = QString::fromUtf8(node->GetValue(false, false).c_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
