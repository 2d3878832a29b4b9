// The system module over adapter lists given in-process: list changes, selector registers, the
// records of open interfaces, opening rules, destruction, and port writes racing updates.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Errors/TLException.h"
#include "GigESystem.h"
#include "System/TL.h"
#include "Interface.h"
#include "Module/Helper.h"

using namespace GenICam::Client;

namespace {

// The adapters a test sets, handed out as the system's adapter list.
class CFakeAdapters : public INICAdapter {
public:
    // The lock matters in the racing test, where one thread replaces the list while a port write
    // on another thread may run an update that reads it.
    void Set(const std::vector<NICAdapterRecord>& adapters) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_adapters = adapters;
    }
    void GetInterfaceList(std::vector<NICAdapterRecord>& adapters) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Appends, so records already in the caller's vector are kept.
        adapters.insert(adapters.end(), m_adapters.begin(), m_adapters.end());
    }

private:
    std::mutex m_lock;
    std::vector<NICAdapterRecord> m_adapters;
};

// Builds one adapter whose MAC ends in `last`; the MAC text doubles as the interface ID. `ip`
// carries its first octet in the high byte, so 0x0A000009 is 10.0.0.9. The text form takes only
// the low byte and fixes the rest, so pass 10.0.0.x addresses or the two will disagree.
NICAdapterRecord Adapter(uint8_t last, uint32_t ip, const std::string& description = "veth") {
    NICAdapterRecord record;
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, last};
    std::memcpy(record.mac, mac, sizeof(mac));
    // Six hex pairs and five dashes make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof(text), "02-00-00-00-00-%02X", last);
    record.macText = text;
    record.description = description;
    record.ipAddresses = {ip};
    record.subnetMasks = {0xFFFFFF00};
    record.gateways = {0};
    record.ipTexts = {"10.0.0." + std::to_string(ip & 0xFF)};
    record.subnetMaskTexts = {"255.255.255.0"};
    record.gatewayTexts = {"0.0.0.0"};
    return record;
}

class SystemModule : public ::testing::Test {
protected:
    SystemModule() : adapters(std::make_shared<CFakeAdapters>()), tl(new CTL(std::make_unique<CGigESystem>([this] { return adapters; }))) {}

    uint32_t Read(ICommonBase& module, uint64_t address) {
        uint32_t value = 0;
        size_t size = sizeof(value);
        module.ReadData(address, &value, &size);
        return value;
    }
    // `length` is a by-value copy that the read may change. The buffer starts zeroed and the
    // result is cut at the first zero byte, so it compares equal to a plain literal without
    // padding.
    std::string ReadText(ICommonBase& module, uint64_t address, size_t length) {
        std::string text(length, '\0');
        module.ReadData(address, &text[0], &length);
        return text.c_str();
    }
    void Write(ICommonBase& module, uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        module.WriteData(address, &value, &size);
    }
    bool Update() {
        bool8_t changed = 0;
        tl->UpdateInterfaceList(&changed, 0);
        return changed != 0;
    }

    // Declared before `tl` so that it is built first and destroyed last; the system's callback
    // reads this member through `this`.
    std::shared_ptr<CFakeAdapters> adapters;
    std::unique_ptr<CTL> tl;
};

// Gives the error code, a space and the message, which is why callers search for "-1009 " with its
// trailing space. A call that doesn't throw yields "no failure", so the searches fail and print
// it. Other exception types pass through.
std::string FailureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const CTLException& error) {
        return std::to_string(error.code()) + " " + error.what();
    }
    return "no failure";
}

}  // namespace

TEST_F(SystemModule, ListChangesAndSelectorRegisters) {
    // Starts at a wrong value so that a call that leaves it untouched fails the check.
    uint32_t count = 9;
    tl->GetNumInterfaces(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Read(*tl, 0x804), 0u);
    EXPECT_EQ(ReadText(*tl, 0x81C, 64), "");
    Write(*tl, 0x808, 5);  // with no adapter any selector value is taken
    EXPECT_EQ(Read(*tl, 0x1024), 0u);

    adapters->Set({Adapter(1, 0x0A000001), Adapter(2, 0x0A000002)});
    EXPECT_TRUE(Update());
    EXPECT_EQ(Read(*tl, 0x804), 2u);
    // The 5 written while the list was empty would be out of range for two adapters; the list
    // change puts the selector back to 0.
    EXPECT_EQ(Read(*tl, 0x808), 0u);
    EXPECT_EQ(ReadText(*tl, 0x81C, 64), "02-00-00-00-00-01");
    EXPECT_EQ(Read(*tl, 0x101C), 0x00000001u);  // low word of the MAC first
    // For 02-00-00-00-00-01 the last four bytes give 0x00000001 and the first two give 0x0200.
    EXPECT_EQ(Read(*tl, 0x1020), 0x0200u);
    EXPECT_EQ(Read(*tl, 0x1024), 0x0A000001u);

    Write(*tl, 0x808, 1);
    EXPECT_EQ(ReadText(*tl, 0x81C, 64), "02-00-00-00-00-02");
    // With two adapters the valid indexes are 0 and 1, so 2 is the first one refused.
    const std::string refused = FailureText([&] { Write(*tl, 0x808, 2); });
    EXPECT_NE(refused.find("-1009 "), std::string::npos) << refused;
    EXPECT_NE(refused.find("{TLError:Interface Index is Invalid}"), std::string::npos) << refused;
    EXPECT_EQ(Read(*tl, 0x808), 1u);  // the refused value is not kept
    EXPECT_EQ(ReadText(*tl, 0x81C, 64), "02-00-00-00-00-02");

    EXPECT_FALSE(Update());  // nothing changed: the selector keeps its value
    EXPECT_EQ(Read(*tl, 0x808), 1u);
    adapters->Set({Adapter(1, 0x0A000001, "renamed"), Adapter(2, 0x0A000002)});
    EXPECT_FALSE(Update());  // a description is no change
    Write(*tl, 0x800, 0);     // any value runs an update
    EXPECT_EQ(Read(*tl, 0x804), 2u);
    EXPECT_EQ(tl->GetInterfacesID(1), "02-00-00-00-00-02");
    EXPECT_NE(FailureText([&] { tl->GetInterfacesID(2); }).find("Interface Index 2 is out of range"), std::string::npos);
}

TEST_F(SystemModule, AnAddressChangeReachesTheOpenInterface) {
    adapters->Set({Adapter(1, 0x0A000001)});
    Update();
    IF_HANDLE handle = nullptr;
    tl->OpenInterface("02-00-00-00-00-01", &handle);
    CInterface& iface = TypeCast<CInterface>(handle);
    EXPECT_EQ(Read(iface, 0x294), 0x0A000001u);

    // The MAC, and so the ID, stays the same; a new address alone counts as a change, unlike a new
    // description.
    adapters->Set({Adapter(1, 0x0A000009)});
    EXPECT_TRUE(Update());
    // `iface` was obtained before the update, so the open object itself must take on the new
    // record without being reopened.
    EXPECT_EQ(iface.GetDefaultIP(), 0x0A000009u);
    EXPECT_EQ(Read(iface, 0x294), 0x0A000009u);
    EXPECT_EQ(ReadText(iface, 0x100, 128), "GigE Interface: 10.0.0.9[02-00-00-00-00-01]");
}

TEST_F(SystemModule, OpeningRulesAndDestructionClosesEveryInterface) {
    adapters->Set({Adapter(1, 0x0A000001), Adapter(2, 0x0A000002), Adapter(3, 0x0A000003)});
    Update();
    std::vector<IF_HANDLE> handles(3);
    for (size_t i = 0; i < handles.size(); ++i) tl->OpenInterface(tl->GetInterfacesID(i).c_str(), &handles[i]);
    IF_HANDLE again = nullptr;
    const std::string twice = FailureText([&] { tl->OpenInterface("02-00-00-00-00-01", &again); });
    // The search stops before the line number, so edits to the source that move the throw don't
    // break it.
    EXPECT_NE(twice.find("{GenICam::Client::CTL::OpenInterface:line["), std::string::npos) << twice;
    EXPECT_NE(twice.find("{TLError:Interface already open}"), std::string::npos) << twice;
    const std::string unknown = FailureText([&] { tl->OpenInterface("02-00-00-00-00-09", &again); });
    EXPECT_NE(unknown.find("-1007 "), std::string::npos);
    EXPECT_NE(unknown.find("Invalid interface ID 02-00-00-00-00-09"), std::string::npos) << unknown;

    // An interface whose adapter left the list stays open, and its ID is no longer listed.
    adapters->Set({Adapter(2, 0x0A000002), Adapter(3, 0x0A000003)});
    EXPECT_TRUE(Update());
    EXPECT_NE(ICommonBase::FromHandle(handles[0]), nullptr);
    // Deleting the object closes the interface: its handle stops resolving and its ID can be
    // opened again, which would otherwise fail as already open.
    delete &TypeCast<CInterface>(handles[1]);
    EXPECT_EQ(ICommonBase::FromHandle(handles[1]), nullptr);
    tl->OpenInterface("02-00-00-00-00-02", &handles[1]);

    // Three interfaces are open here: the unlisted one, the reopened one and the untouched third.
    // Destroying the system must end them all.
    tl.reset();
    for (IF_HANDLE handle : handles) EXPECT_EQ(ICommonBase::FromHandle(handle), nullptr);
}

TEST_F(SystemModule, PortWritesRacingUpdatesAllFinish) {
    adapters->Set({Adapter(1, 0x0A000001)});
    Update();
    IF_HANDLE handle = nullptr;
    tl->OpenInterface("02-00-00-00-00-01", &handle);
    CInterface& iface = TypeCast<CInterface>(handle);

    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        // 1200 waits of 50 ms allow about a minute, and polling lets the thread end soon after
        // `finished` is set.
        for (int i = 0; i < 1200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!finished) {
            std::fprintf(stderr, "deadlock: port writes and interface-list updates blocked each other\n");
            // Exits without running destructors or exit handlers, since blocked threads could
            // never be joined.
            std::_Exit(1);
        }
    });
    constexpr int kRounds = 2000;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            try {
                // Odd rounds run an update from this thread, and even rounds write the selector.
                Write(*tl, i % 2 ? 0x800 : 0x808, 0);
            } catch (const CTLException&) {
            }
        }
    });
    std::thread interfaceReader([&] {
        for (int i = 0; i < kRounds; ++i) {
            Write(iface, 0x290, 0);
            iface.GetDefaultIP();
        }
    });
    std::thread updater([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Every update changes the list and the open interface's addresses.
            adapters->Set({Adapter(1, 0x0A000001 + (i % 2)), Adapter(2, 0x0A000002)});
            // The result is ignored because the writer's own update may already have picked up the
            // new list.
            Update();
        }
    });
    writer.join();
    interfaceReader.join();
    updater.join();
    // Set only after the three joins; any earlier and the watchdog would stop guarding threads
    // that may still be blocked.
    finished = true;
    watchdog.join();
    uint32_t count = 0;
    tl->GetNumInterfaces(&count);
    EXPECT_EQ(count, 2u);
}
