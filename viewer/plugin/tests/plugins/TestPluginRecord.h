// What a test plug-in records of the calls it received; the tests read it through the module's
// export TestPluginRecord.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct TEST_PLUGIN_RECORD {
    std::atomic<int> Created{0};
    std::atomic<int> Destroyed{0};
    std::atomic<int> Initialized{0};
    std::atomic<int> Uninitialized{0};
    std::atomic<int> Processed[4] = {};  // by stage
    std::atomic<int32_t> LastOutWidth{0};
    std::atomic<int32_t> LastOutHeight{0};
    std::mutex Lock;
    std::vector<int32_t> Messages;  // MsgType of every SlotProcessDemoMsg, guarded by Lock

    std::vector<int32_t> TakeMessages()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return std::move(Messages);
    }
};

typedef TEST_PLUGIN_RECORD* (*PTestPluginRecord)();
class IPlugin;
typedef void (*PTestPluginEmit)(IPlugin* plugin, int32_t type);
