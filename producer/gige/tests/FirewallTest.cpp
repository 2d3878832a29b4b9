// The firewall step's decisions over a fake platform, and start-up running it each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Firewall.h"
#include "gentl/GenTL.h"

extern "C" {
// Declared here and called directly, not looked up by name, so the test program has to be linked
// with their definitions.
GC_API GCInitLib(void);
GC_API GCCloseLib(void);
}

using namespace GenICam::Client;

namespace {

// The first three fields are set by a test to script the answers; the counters and the added list
// record what the step did. Only StartServices can be made to fail.
class CFakeFirewall : public IFirewallPlatform {
public:
    FIREWALL_RESULT start = FIREWALL_RESULT::OK;
    bool listed = false;
    bool enabled = false;
    int starts = 0;
    int stops = 0;
    int closes = 0;
    std::vector<std::pair<std::string, std::string>> added;

    FIREWALL_RESULT StartServices() override {
        // Counted before the result is returned, so a failed start counts as an attempt too.
        ++starts;
        return start;
    }
    void StopServices() override { ++stops; }
    FIREWALL_RESULT OpenProfile() override { return FIREWALL_RESULT::OK; }
    void CloseProfile() override { ++closes; }
    FIREWALL_RESULT FindApplication(const std::string&, bool* isListed, bool* isEnabled) override {
        *isListed = listed;
        *isEnabled = enabled;
        return FIREWALL_RESULT::OK;
    }
    FIREWALL_RESULT AddApplication(const std::string& path, const std::string& name) override {
        added.emplace_back(path, name);
        return FIREWALL_RESULT::OK;
    }
};

}  // namespace

TEST(FirewallStep, Decisions) {
    using ADDED = std::vector<std::pair<std::string, std::string>>;
    struct CASE {
        const char* what;
        FIREWALL_RESULT start;
        bool listed, enabled;
        std::string path;
        ADDED added;
        int stops;
    };
    // The name is the part of the path after the last slash: "/a/b" gives "b", and "viewer"
    // without a slash gives itself. "/usr/bin/" leaves nothing, so no entry is added, yet the
    // services are still stopped. A disabled entry is added again like a missing one. CHANGED_MODE
    // lets the step go on but without a matching StopServices.
    const CASE cases[] = {
        {"listed and enabled", FIREWALL_RESULT::OK, true, true, "/usr/bin/viewer", {}, 1},
        {"listed and disabled", FIREWALL_RESULT::OK, true, false, "/usr/bin/viewer", {{"/usr/bin/viewer", "viewer"}}, 1},
        {"not listed", FIREWALL_RESULT::OK, false, false, "viewer", {{"viewer", "viewer"}}, 1},
        {"started in another mode", FIREWALL_RESULT::CHANGED_MODE, false, false, "/a/b", {{"/a/b", "b"}}, 0},
        {"empty name", FIREWALL_RESULT::OK, false, false, "/usr/bin/", {}, 1},
        {"no firewall", FIREWALL_RESULT::NOT_AVAILABLE, false, false, "/usr/bin/viewer", {}, 0},
    };
    for (const CASE& entry : cases) {
        SCOPED_TRACE(entry.what);
        CFakeFirewall firewall;
        firewall.start = entry.start;
        firewall.listed = entry.listed;
        firewall.enabled = entry.enabled;
        AuthorizeHostProgram(firewall, entry.path);
        EXPECT_EQ(firewall.added, entry.added);
        EXPECT_EQ(firewall.stops, entry.stops);
        // The profile is closed once in every case that gets past the start, including those that
        // add nothing.
        EXPECT_EQ(firewall.closes, entry.start == FIREWALL_RESULT::NOT_AVAILABLE ? 0 : 1);
    }
}

TEST(FirewallStep, TheHostsOwnPlatformChangesNothing) {
    // Linux: unavailable, so nothing is ever asked for or added.
    bool listed = true;
    bool enabled = true;
    // The later calls are made although the start was refused, so each has to report
    // unavailability by itself.
    EXPECT_EQ(HostFirewall().StartServices(), FIREWALL_RESULT::NOT_AVAILABLE);
    EXPECT_EQ(HostFirewall().FindApplication("/usr/bin/viewer", &listed, &enabled), FIREWALL_RESULT::NOT_AVAILABLE);
    EXPECT_EQ(HostFirewall().AddApplication("/usr/bin/viewer", "viewer"), FIREWALL_RESULT::NOT_AVAILABLE);
}

// A program that uses no GigE adapter is not asked about the firewall: start-up leaves it alone,
// and the step runs once, for the first adapter put to use, without ever failing on it.
TEST(FirewallStep, OnlyTheFirstAdapterInUseRunsTheStepAndNeverFailsOnIt) {
    CFakeFirewall firewall;
    firewall.start = FIREWALL_RESULT::FAILED;
    // Puts the fake in the place of the host's platform for AuthorizeHostProgramOnce. It is a
    // local object passed by address, so the pointer is taken back with null before the test ends.
    UseHostFirewall(&firewall);
    EXPECT_EQ(GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(firewall.starts, 0);
    AuthorizeHostProgramOnce();
    AuthorizeHostProgramOnce();
    UseHostFirewall(nullptr);
    // Two calls give one start, although that start failed: a failure is not tried again.
    EXPECT_EQ(firewall.starts, 1);
    EXPECT_TRUE(firewall.added.empty());
}
