// ZVUpdateDeviceList through the GigE producer inside network namespaces: against a host that
// answers every discovery with many devices whose control channels never answer, against several
// simulated cameras on one link, against a simulated camera that stops and starts again, and
// beside threads that open cameras meanwhile.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CApiCalls.h"
#include "NetnsSupport.h"
#include "ZvIAPI.h"

// The producers of the build, none of which lists a camera but the GigE one here, with their
// files in a folder of the test's own.
class CApiGigEUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZV_REQUIRE_NETNS();
        m_folder = UseProducersWithOwnFiles(ZV_PRODUCER_DIR, "/tmp/capi_gige_update_XXXXXX");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override
    {
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    std::string m_folder;
};

TEST_F(CApiGigEUpdate, UnansweringDevicesKeepAnUpdateToItsTimeOut)
{
    struct ROW {
        size_t devices;
        uint32_t listed;
    };
    for (const ROW& row : {ROW{40, 40}, ROW{3000, 1024}}) {
        SCOPED_TRACE(row.devices);
        ZvTest::CNetnsPair pair;
        GvcpTest::CDiscoveryFlood flood(pair, GvcpTest::Ip(192, 168, 77, 2), row.devices);
        setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
        pair.RunIn(pair.HostNamespace(), [&] {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
            uint32_t count = 0;
            for (int update = 0; update < 3 && count < row.listed; ++update) {
                const auto start = std::chrono::steady_clock::now();
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
                // Time-out and one probe: 1.6 s; 24 s for 40 such devices before. The bound leaves room
                // for a loaded machine and the sanitizers.
                const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                EXPECT_LT(used.count(), 5000) << "update " << update << ", " << count << " listed";
            }
            EXPECT_EQ(row.listed, count);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        });
    }
}

// A first listing may end before every camera answered: a few updates list them all.
void InitAndListCameras(uint32_t cameras)
{
    ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
    uint32_t count = 0;
    for (int update = 0; update < 5 && count < cameras; ++update)
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
    ASSERT_EQ(count, cameras);
}

void ExpectOpensBySerial(const std::string& serial)
{
    ZV_DEV_HANDLE handle = nullptr;
    ASSERT_EQ(ZV_STATUS_SUCCESS, Open(serial.c_str(), ZV_OPEN_SN, &handle)) << serial;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(handle));
}

// Three cameras on one link are listed with their own serial numbers, those of their discovery
// answers, and each opens by its serial number.
TEST_F(CApiGigEUpdate, EveryCameraIsListedWithItsOwnSerialAndOpensByIt)
{
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"};
    ZvTest::CNetnsPair pair(options);
    GvcpTest::CSimProgram cameras(pair, {"-a", "192.168.77.2/24", "-n", "3"});
    std::set<std::string> serials;
    for (const auto& answer : GvcpTest::Discover(pair, 1, GvcpTest::Ip(192, 168, 77, 1), 0xFFFFFF00, 1000))
        serials.insert(answer->GetSerialNumber());
    ASSERT_EQ(serials.size(), 3u);
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        ASSERT_NO_FATAL_FAILURE(InitAndListCameras(3));
        const std::vector<std::string> listed = ListedSerials();
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
                  std::multiset<std::string>(serials.begin(), serials.end()));
        for (const std::string& serial : serials)
            ExpectOpensBySerial(serial);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// zvgigesim stopped (the camera leaves the list) and started again: the next update lists it and it
// opens by its serial number. An update with the time-out 0 collects no answer and so lists none, and
// every later update, whatever its time-out, lists the camera again.
TEST_F(CApiGigEUpdate, CameraThatWentAwayAndCameBackIsListedByTheNextUpdate)
{
    ZvTest::CNetnsPair pair;
    auto camera = std::make_unique<GvcpTest::CSimProgram>(pair, std::vector<std::string>{"-a", "192.168.77.2/24"});
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        uint32_t count = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        ASSERT_EQ(1u, count);
        const std::string serial = ListedSerials().at(0);

        camera.reset();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        EXPECT_EQ(0u, count);
        camera = std::make_unique<GvcpTest::CSimProgram>(pair, std::vector<std::string>{"-a", "192.168.77.2/24"});
        for (int update = 0; update < 2; ++update) {
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
            EXPECT_EQ(1u, count) << "update " << update << " after the restart";
        }
        EXPECT_EQ(std::vector<std::string>{serial}, ListedSerials());
        ExpectOpensBySerial(serial);

        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 0));
        EXPECT_EQ(0u, count);
        struct AFTER
        {
            const char* name;
            ZV_STATUS (*update)(uint32_t*, uint32_t);
            uint32_t timeoutMs;
        };
        for (const AFTER& after : {AFTER{"500 ms", ZVUpdateDeviceList, 500}, AFTER{"2000 ms", ZVUpdateDeviceList, 2000},
                                   AFTER{"all subnets", ZVUpdateAllDeviceList, 1000}}) {
            count = 0;
            EXPECT_EQ(ZV_STATUS_SUCCESS, after.update(&count, after.timeoutMs));
            EXPECT_EQ(1u, count) << after.name << " after the time-out 0";
        }
        ExpectOpensBySerial(serial);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// Updates too short to hear every camera empty the producer's list now and then, so that an open by
// serial number meanwhile finds its camera only by an update of its own, beside the next one of
// the updating thread. Every call keeps to its status: an update succeeds, an open succeeds, finds
// no camera or finds it open already (the library's status for that, whichever thread opened it),
// and a close succeeds.
TEST_F(CApiGigEUpdate, ShortUpdatesBesideOpensBySerialLeaveEveryCallItsStatus)
{
    constexpr int kOpeners = 3;
    const auto kRunFor = std::chrono::seconds(4);
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"};
    ZvTest::CNetnsPair pair(options);
    GvcpTest::CSimProgram cameras(pair, {"-a", "192.168.77.2/24", "-n", "3"});
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        ASSERT_NO_FATAL_FAILURE(InitAndListCameras(3));
        const std::vector<std::string> serials = ListedSerials();
        const auto end = std::chrono::steady_clock::now() + kRunFor;
        std::mutex lock;
        std::map<ZV_STATUS, int> opens;
        std::atomic<int> updates{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            std::mt19937 random(std::random_device{}());
            while (std::chrono::steady_clock::now() < end) {
                uint32_t listed = 0;
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&listed, random() % 51));
                ++updates;
            }
        });
        for (int opener = 0; opener < kOpeners; ++opener) {
            threads.emplace_back([&, opener] {
                std::mt19937 random(std::random_device{}() + opener);
                while (std::chrono::steady_clock::now() < end) {
                    ZV_DEV_HANDLE device = nullptr;
                    const ZV_STATUS status = Open(serials[random() % serials.size()].c_str(), ZV_OPEN_SN, &device);
                    EXPECT_TRUE(status == ZV_STATUS_SUCCESS || status == ZV_STATUS_NOT_FOUND_DEVICE ||
                                status == ZV_STATUS_INVALID_ACCESS)
                        << status;
                    if (status == ZV_STATUS_SUCCESS) {
                        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    ++opens[status];
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        std::cout << updates << " updates beside opens with the statuses";
        for (const auto& seen : opens)
            std::cout << " " << seen.first << " x" << seen.second;
        std::cout << "\n";
        EXPECT_GT(opens[ZV_STATUS_SUCCESS], 0);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}
