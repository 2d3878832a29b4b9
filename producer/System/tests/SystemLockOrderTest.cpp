// Port writes to the selector registers against interface-list updates that change the list:
// the hook path takes the register map's write lock and then the list lock, the update path
// must take them in the same order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "System/TL.h"
#include "System/U3VSystem.h"
#include "Interface/InterfaceInfo.h"

using namespace GenICam::Client;

namespace {

// Offers one and two interfaces in turn, so that every update changes the list and writes
// the selector registers.
class CAlternatingSystem : public CU3VSystem {
public:
    INTERFACE_RECORDS BuildInterfaceList() override {
        INTERFACE_RECORDS list;
        const size_t count = (m_updates++ % 2) + 1;
        for (size_t i = 0; i < count; ++i) {
            IF_INFO_RECORD record;
            record.id = "IF" + std::to_string(i);
            list.push_back(std::make_shared<CInterfaceInfo>(record));
        }
        return list;
    }

private:
    std::atomic<unsigned> m_updates{0};
};

}  // namespace

TEST(SystemLockOrder, SelectorWritesAndChangingUpdatesNeverDeadlock) {
    CTL tl(std::make_unique<CAlternatingSystem>());
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 400 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished) {
            std::fprintf(stderr, "deadlock: port writes and interface-list updates blocked each other\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            const uint32_t zero = 0;
            size_t size = sizeof(zero);
            tl.WriteData(i % 2 ? 0x800 : 0x804, &zero, &size);
        }
    });
    std::thread updater([&] {
        for (int i = 0; i < 20000; ++i) {
            bool8_t changed = 0;
            tl.UpdateInterfaceList(&changed, 0);
        }
    });
    writer.join();
    updater.join();
    finished = true;
    watchdog.join();
    uint32_t count = 0;
    tl.GetNumInterfaces(&count);
    EXPECT_GE(count, 1u);
}
