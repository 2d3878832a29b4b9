// A customer program's threads on USB3 Vision cameras on an emulated USB bus, through libZvIAPI:
// opens, closes and listings at once. Its own program, so that ThreadSanitizer runs it too.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "UsbfsCApiBed.h"

namespace {

class UsbfsCApi : public CUsbfsCApiBed {};

// The serial numbers the last listing named, to tell which camera a short listing left out.
std::string ListedSerials() {
    size_t size = 0;
    ZVGetAllDeviceBaseInfo(nullptr, &size);
    std::vector<ZV_DEVICE_BASE_INFO> infos(size / sizeof(ZV_DEVICE_BASE_INFO));
    // A listing of another thread may change the count in between: then nothing is named.
    if (ZVGetAllDeviceBaseInfo(infos.data(), &size) != ZV_STATUS_SUCCESS) infos.clear();
    std::string serials = "listed:";
    for (const ZV_DEVICE_BASE_INFO& info : infos) serials += std::string(" ") + info.szSN;
    return serials;
}

// Two cameras, each opened and closed again and again on a thread of its own, while another
// thread lists the bus without pause, as a program with a device list on screen does: each close
// of the last open camera ends the context's completion thread while a listing or the other open
// may begin. Cameras that open and are closed at once, and one whose control channel answers
// nothing beside one that does, so that its open fails after its interfaces were claimed. Each open
// returns its status, each listing names both cameras, and the link that each open gave up closes
// its handle on the context it was opened with.
TEST_F(UsbfsCApi, OpensAndClosesBesideListingsOfTheBusLeaveEveryCallItsStatus) {
    struct ROW {
        const char* name;
        bool firstSilent;
        int opens;  // of the first camera; the second one's go on as long
    };
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = m_serial + "B";
    const auto second = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    m_bed.Plug(second, 2);
    ASSERT_EQ(Devices().size(), 2u);
    for (const ROW& row : {ROW{"cameras that answer", false, 120}, ROW{"a silent camera beside one that answers", true, 2}}) {
        SCOPED_TRACE(row.name);
        if (row.firstSilent)
            m_camera->SetAcknowledgeFilter([](const std::vector<uint8_t>&) { return std::vector<std::vector<uint8_t>>(); });
        std::atomic<bool> opening{true};
        std::atomic<int> listings{0};
        std::atomic<int> secondOpens{0};
        const auto openAndClose = [](const std::string& serial, bool answers) {
            ZV_DEV_HANDLE device = nullptr;
            const ZV_STATUS status = OpenBySerial(serial, &device);
            EXPECT_EQ(status == ZV_STATUS_SUCCESS, answers) << serial << ": " << status;
            if (status == ZV_STATUS_SUCCESS) {
                EXPECT_EQ(ZVCloseDevice(device), ZV_STATUS_SUCCESS);
            }
        };
        std::thread lister([&] {
            while (opening) {
                uint32_t count = 0;
                EXPECT_EQ(ZVUpdateDeviceList(&count, 0), ZV_STATUS_SUCCESS);
                EXPECT_EQ(count, 2u) << ListedSerials();
                ++listings;
            }
        });
        std::thread secondOpener([&] {
            while (opening) {
                openAndClose(identity.SerialNumber, true);
                ++secondOpens;
            }
        });
        const auto start = std::chrono::steady_clock::now();
        for (int open = 0; open < row.opens; ++open) openAndClose(m_serial, !row.firstSilent);
        opening = false;
        secondOpener.join();
        lister.join();
        std::cout << row.name << ": " << row.opens << " and " << secondOpens << " opens in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
                  << " ms beside " << listings << " listings\n";
        m_camera->SetAcknowledgeFilter(nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The producer's debug lines say why a listing left a camera out; a failing run shows them.
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    return RunInUsbfsBed(argc, argv);
}
