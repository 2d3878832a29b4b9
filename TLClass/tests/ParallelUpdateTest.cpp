/*
 * Runs the parallel list updates against scripted interfaces that are fast, slow or held, and
 * checks the resulting device lists, the change flag and the GigE discovery register. An agency
 * refreshes interface and device lists in one call, while a bare updater does one level at a time,
 * so tests using the updater alone fill the interface list first. Calls that could hang run on a
 * second thread with a time limit. An interface put on hold has to be released before the test
 * ends, since closing the transport layer waits for its update.
 */
#include "ObjectTreeFixture.h"

#include <chrono>
#include <cstdlib>
#include <future>

#include "TLClassMain/Logger.h"
#include "TLClassMain/UpdateAgency.h"

namespace {

typedef std::vector<std::string> IDList;

// Runs the refresh on its own thread; a hang fails the test instead of blocking the suite.
template <typename TRefresh>
bool RunWithWatchdog(TRefresh refresh) {
    std::future<void> done = std::async(std::launch::async, refresh);
    // Only tells whether the refresh ended within 60 seconds; what the refresh produced has to be
    // checked by the caller or inside the callable.
    return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

class ParallelUpdateTest : public CObjectTreeTest {
protected:
    // Call it after OpenTL: before that m_TL is null and the list would hold a null pointer.
    std::vector<CTLPointer> TLs() const { return {m_TL}; }
};

TEST_F(ParallelUpdateTest, SlowInterfaceIsNotCutShortByAFastOne) {
    m_Fake.AddInterface("fast", "U3V", "");
    m_Fake.AddInterface("slow", "U3V", "");
    m_Fake.SetDevices("fast", "camA");
    m_Fake.SetDevices("slow", "camB,camC");
    // The 300 ms delay is far below the 5000 ms handed to Update, so the slow interface has time
    // to finish although the fast one is done long before.
    m_Fake.SetInterfaceOption("slow", "delayMs", 300);
    OpenTL();

    CGenericUpdateAgency agency(std::unique_ptr<IParallelUpdater>(new CGenericParallelUpdater(TLs())));
    bool changed = false;
    ASSERT_TRUE(RunWithWatchdog([&] { agency.Update(5000, 0, &changed); }));
    EXPECT_TRUE(changed);
    EXPECT_EQ(IDList{"camA"}, IDs(Interface("fast")->GetDevices()));
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ((IDList{"camB", "camC"}), IDs(Interface("slow")->GetDevices()));
    // A stop count of 0 shows that the slow update ended by itself and was not stopped when the
    // fast one finished.
    EXPECT_EQ(0u, m_Fake.GetStopCount("slow"));
}

TEST_F(ParallelUpdateTest, NothingToUpdateReportsNoChange) {
    OpenTL();
    CGenericParallelUpdater updater(TLs());
    // Starts as true so that the check below proves the updater writes false, and does not merely
    // leave the flag alone.
    bool changed = true;
    updater.UpdateDeviceLists(100, 0, &changed);
    EXPECT_FALSE(changed);
    // The first updater has a transport layer without interfaces; this one has no transport layer
    // at all.
    CGenericParallelUpdater empty({});
    changed = true;
    empty.UpdateInterfaceLists(0, &changed);
    EXPECT_FALSE(changed);
}

// No cameras are scripted, so the first change can only come from the new interface. The second
// update finds the same interface again and has to reset the flag to false.
TEST_F(ParallelUpdateTest, InterfaceListChangeAloneCountsAsChange) {
    m_Fake.AddInterface("usb0", "U3V", "");
    OpenTL();
    CGenericUpdateAgency agency(std::unique_ptr<IParallelUpdater>(new CGenericParallelUpdater(TLs())));
    bool changed = false;
    agency.Update(100, 0, &changed);
    EXPECT_TRUE(changed);
    agency.Update(100, 0, &changed);
    EXPECT_FALSE(changed);
}

// One discovery mode: the agency method that requests it and the value that interface register
// 0x48 must hold afterwards. The three methods share one signature, so a single member pointer
// type fits them all.
struct MODE_CASE {
    const char* Name;
    void (CGevUpdateAgency::*Update)(uint64_t, uint64_t, bool*);
    int32_t Register;
};

class GevUpdateModeTest : public ParallelUpdateTest, public ::testing::WithParamInterface<MODE_CASE> {};

TEST_P(GevUpdateModeTest, DiscoveryModeIsSetBeforeTheDeviceLists) {
    m_Fake.SetTLType("GEV");
    m_Fake.AddInterface("eth0", "GEV", "192.168.1.2");
    m_Fake.AddInterface("eth1", "GEV", "");
    m_Fake.SetDevices("eth0", "camA@192.168.1.10");
    m_Fake.SetDevices("eth1", "camB@169.254.0.9");
    // This delay is five times the 1000 ms passed to the update below, yet camB is still expected
    // in the list.
    m_Fake.SetInterfaceOption("eth1", "delayMs", 5000);
    OpenTL();
    CGevUpdateAgency agency(std::unique_ptr<IParallelUpdater>(new CGevParallelUpdater(TLs())));
    bool changed = false;
    // The parentheses around agency.*GetParam().Update are needed because a function call binds
    // tighter than the .* operator.
    ASSERT_TRUE(RunWithWatchdog([&] { (agency.*GetParam().Update)(1000, 1, &changed); }));
    EXPECT_EQ(GetParam().Register, m_Fake.GetInterfaceRegister("eth0", 0x48));
    EXPECT_EQ(IDList{"camA"}, IDs(Interface("eth0")->GetDevices()));
    // An adapter without an address runs with the caller's time-out too.
    EXPECT_EQ(IDList{"camB"}, IDs(Interface("eth1")->GetDevices()));
}

TEST_F(ParallelUpdateTest, AdapterWithoutAddressCountsItsChange) {
    m_Fake.SetTLType("GEV");
    m_Fake.AddInterface("eth0", "GEV", "192.168.1.2");
    m_Fake.AddInterface("eth1", "GEV", "");
    // Only the adapter without an address gets a camera, so the flag can be true only if that
    // adapter's result is counted.
    m_Fake.SetDevices("eth1", "camB@169.254.0.9");
    OpenTL();
    UpdateInterfaces();
    CGevParallelUpdater updater(TLs());
    bool changed = false;
    updater.UpdateDeviceLists(100, 0, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(IDList{"camB"}, IDs(Interface("eth1")->GetDevices()));
    updater.UpdateDeviceLists(100, 0, &changed);
    EXPECT_FALSE(changed);
}

TEST_F(ParallelUpdateTest, HangingInterfaceIsLoggedAndLeftBehindUntilItCloses) {
    m_Fake.AddInterface("fast", "U3V", "");
    m_Fake.AddInterface("stuck", "U3V", "");
    m_Fake.SetDevices("fast", "camA");
    m_Fake.SetDevices("stuck", "camB");
    OpenTL();
    UpdateInterfaces();
    // Held only after the interface list is filled, so the hold affects just the device update
    // under test.
    m_Fake.SetInterfaceOption("stuck", "hold", 1);

    CGenericParallelUpdater updater(TLs());
    bool changed = false;
    std::string logged;
    // The update runs on its own thread so that this one can still release the hold if the update
    // never returns.
    std::future<void> update = std::async(std::launch::async, [&] {
        logged = Logged([&] { updater.UpdateDeviceLists(50, 0, &changed); });
    });
    const bool returned = update.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    m_Fake.SetInterfaceOption("stuck", "hold", 0);  // lets a failing run end too
    // The lambda writes to logged and changed, which live on this stack. Waiting here makes them
    // complete before they are read and keeps them alive if the assertion leaves the test.
    update.wait();
    ASSERT_TRUE(returned) << "the update waited for the hanging interface";
    EXPECT_TRUE(changed);
    EXPECT_EQ(IDList{"camA"}, IDs(Interface("fast")->GetDevices()));
    // The update was given 50 ms and the message names 2050 ms, so 2000 ms are granted on top of
    // the caller's time-out before an interface is left behind.
    EXPECT_NE(std::string::npos, logged.find("The list update of interface stuck did not end within 2050 ms"))
        << logged;
}

TEST_F(ParallelUpdateTest, ClosingWaitsForAnUpdateLeftBehind) {
    m_Fake.AddInterface("stuck", "U3V", "");
    m_Fake.SetDevices("stuck", "camB");
    OpenTL();
    UpdateInterfaces();
    m_Fake.SetInterfaceOption("stuck", "hold", 1);
    CGenericParallelUpdater updater(TLs());
    bool changed = true;
    // The captured log text is dropped here. The flag must turn false because the only interface
    // has not delivered its list.
    Logged([&] { updater.UpdateDeviceLists(0, 0, &changed); });
    EXPECT_FALSE(changed);
    // The producer's update still runs: the close waits for it instead of closing under it.
    std::future<void> closing = std::async(std::launch::async, [&] { m_TL->DoCloseTL(); });
    // Releasing the hold lets the left-behind update end, and with it the close. TearDown then
    // calls DoCloseTL a second time on the same transport layer.
    m_Fake.SetInterfaceOption("stuck", "hold", 0);
    ASSERT_EQ(std::future_status::ready, closing.wait_for(std::chrono::seconds(30)));
}

// The generator uses Name as the test suffix, so a failure in the second case is reported as
// Modes/GevUpdateModeTest.DiscoveryModeIsSetBeforeTheDeviceLists/Limited. Names must therefore be
// unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Modes, GevUpdateModeTest,
                         ::testing::Values(MODE_CASE{"Default", &CGevUpdateAgency::Update, 1},
                                           MODE_CASE{"Limited", &CGevUpdateAgency::UpdateLimitedBroadcast, 0},
                                           MODE_CASE{"Directed", &CGevUpdateAgency::UpdateDirectedSubnetBroadcast, 1}),
                         [](const ::testing::TestParamInfo<MODE_CASE>& info) { return std::string(info.param.Name); });

TEST_F(ParallelUpdateTest, FullRefreshTakesGigETransportLayersInTheRequestedMode) {
    m_Fake.SetTLType("GEV");
    m_Fake.AddInterface("eth0", "GEV", "192.168.1.2");
    m_Fake.SetDevices("eth0", "camA@192.168.1.10");
    OpenTL();
    // The result is checked inside the lambda because the watchdog only reports whether the call
    // ended.
    ASSERT_TRUE(RunWithWatchdog([&] { EXPECT_TRUE(RefreshDeviceLists(TLs(), 500, EGevDiscoveryMode::LimitedBroadcast)); }));
    EXPECT_EQ(0, m_Fake.GetInterfaceRegister("eth0", 0x48));
    EXPECT_EQ(IDList{"camA"}, IDs(Interface("eth0")->GetDevices()));
    // The same camera is found again, so the refresh reports no change, but the register still
    // goes from 0 to 1: the mode is written on each refresh and not only when a list changes.
    EXPECT_FALSE(RefreshDeviceLists(TLs(), 500, EGevDiscoveryMode::DirectedSubnetBroadcast));
    EXPECT_EQ(1, m_Fake.GetInterfaceRegister("eth0", 0x48));
}

}  // namespace
