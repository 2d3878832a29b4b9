// Every call into a plug-in goes through CallPlugin: whatever the plug-in throws is logged with
// the calling method's name and costs only that call, never the viewer.
#pragma once

#include <QDebug>
#include <exception>

namespace Plugin {

inline void LogPluginError(const char* method, const char* text)
{
    qWarning().noquote() << method << QString::fromUtf8(text);
}

// True when the call returned; false when it threw (and was logged).
template <class Call>
bool CallPlugin(const char* method, Call&& call) noexcept
{
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        LogPluginError(method, e.what());
    } catch (...) {
        LogPluginError(method, "Unknown exception");
    }
    return false;
}

}  // namespace Plugin
