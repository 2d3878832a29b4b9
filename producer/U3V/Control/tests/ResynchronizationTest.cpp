// The control pair's two resynchronisations share one halt-then-reset step, each in its own order,
// and neither lets a failing device stop it; a device found gone at the first halt gets nothing more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DeviceHelper.h"
#include "LoggedCamera.h"
#include "Resynchronization.h"
#include "gentl/GenTL.h"

using namespace GenICam;
using ZvTest::CLoggedCamera;

namespace {

// One way to start a resynchronisation, with the full list of calls it makes when nothing cuts it
// short.
struct RESYNC_CALLER {
    const char* Name;
    std::function<void(CLoggedCamera&)> Run;
    std::vector<std::string> Calls;
};

// Fault is applied to the camera before the run. Calls is how many entries of the caller's list
// must still appear; SIZE_MAX stands for the full list.
struct DEVICE_STATE {
    const char* Name;
    std::function<void(ZvSim::CU3VSimDevice&)> Fault;
    size_t Calls;  // of the caller's, in its order
};

void ChannelResync(CLoggedCamera& d) { U3V::CResynchronization(d.control, d.ackIn, d.commandOut).Resynchronize(); }
void OpeningResync(CLoggedCamera& d) { Client::CDeviceHelper::ResynControlEndPoint(d.control, d.ackIn, d.commandOut); }

// The two callers differ in order: the channel takes the out endpoint first, the opening step the
// in endpoint.
const RESYNC_CALLER CHANNEL{"channel", ChannelResync, ZvTest::ControlResyncs(1)};
const RESYNC_CALLER OPENING{"opening", OpeningResync, {"halt 0x81", "reset 0x81", "halt 0x01", "reset 0x01"}};

const DEVICE_STATE ANSWERS{"answers", nullptr, SIZE_MAX};
// A refused halt is still logged and its reset must still follow, so the full list is expected.
const DEVICE_STATE REFUSES_HALTS{"refuses_halts", [](ZvSim::CU3VSimDevice& c) { c.StallHaltRequests(true); }, SIZE_MAX};
// The first endpoint's halt and reset.
const DEVICE_STATE UNPLUGGED{"unplugged", [](ZvSim::CU3VSimDevice& c) { c.Unplug(); }, 2};

class ControlPairResync : public ::testing::TestWithParam<std::tuple<RESYNC_CALLER, DEVICE_STATE>> {
protected:
    CLoggedCamera m_device{"RESYNC01"};
};

TEST_P(ControlPairResync, HaltsAndResetsBothEndpointsInTheCallersOrder) {
    const RESYNC_CALLER& caller = std::get<0>(GetParam());
    const DEVICE_STATE& state = std::get<1>(GetParam());
    // ANSWERS carries an empty function, which must not be called.
    if (state.Fault) state.Fault(*m_device.camera);
    EXPECT_NO_THROW(caller.Run(m_device));
    // With four calls, SIZE_MAX gives 4 and the unplugged state gives 2, the first endpoint's halt
    // and reset.
    const size_t made = std::min(state.Calls, caller.Calls.size());
    // Comparing whole lists also catches surplus calls, such as a halt sent to the second endpoint
    // of an unplugged camera.
    EXPECT_EQ(std::vector<std::string>(caller.Calls.begin(), caller.Calls.begin() + made), m_device.log.Calls());
}

// Two callers times three states make six tests.
INSTANTIATE_TEST_SUITE_P(Callers, ControlPairResync,
                         ::testing::Combine(::testing::Values(CHANNEL, OPENING),
                                            ::testing::Values(ANSWERS, REFUSES_HALTS, UNPLUGGED)),
                         [](const auto& info) {
                             // Gives names such as "channel_unplugged"; GoogleTest needs them
                             // unique and made of letters, digits and underscores.
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

TEST(ControlPairResyncArguments, AnEmptyEndpointStopsTheOpeningStepBeforeItTouchesTheOther) {
    CLoggedCamera device("RESYNC02");
    EXPECT_TL_ERROR(Client::CDeviceHelper::ResynControlEndPoint(device.control, device.ackIn, nullptr),
                    GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    EXPECT_TL_ERROR(Client::CDeviceHelper::ResynControlBulkOutPoint(nullptr, device.commandOut),
                    GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // An empty log shows that the valid in endpoint was not halted before the missing out endpoint
    // was noticed.
    EXPECT_TRUE(device.log.Calls().empty());
}

}  // namespace
