// The driver's paths and enumeration services over a camera on an emulated USB bus: where it
// hangs in the hub tree, byte counts a hostile device overstates, transfers a zero-length packet
// ends, the kernel's usbfs memory limit, and a handle closed while its transfers complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "RawRequests.h"
#include "U3VLayout.h"
#include "UsbfsDeviceLink.h"
#include "UsbfsMemoryBudget.h"
#include "UsbfsTestbed.h"
#include "u3vdriver/U3VDriver.h"
#include "u3vdriver/UsbBus.h"

namespace {

using namespace RawRequests;
using ZvU3VDriver::UsbBus;

class UsbfsDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ZvU3VDriver::LoadDriver();
        ZvSim::U3VRemoveAllCameras();
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "USBFS0001";
        identity.SensorWidth = 64;
        identity.SensorHeight = 64;
        m_camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
        m_bed.Plug(m_camera, 3);
        m_event = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        if (m_handle != nullptr) ZvOS::CloseHandle(m_handle);
        ZvOS::CloseHandle(m_event);
    }

    std::string CameraPath() {
        auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
        std::string path;
        EXPECT_TRUE(cameras && cameras->GetDeviceInterfacePath(0, path));
        return path;
    }
    HANDLE OpenWith(DWORD access) {
        return ZvOS::CreateFileA(CameraPath().c_str(), access, 3, nullptr, ZvOS::OPEN_EXISTING,
                                 ZvOS::FILE_FLAG_OVERLAPPED, nullptr);
    }
    void Open() {
        m_handle = OpenWith(ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_handle);
    }

    // The device descriptor (18 bytes) through the driver's control transfer, with the request
    // header's time-out field and guard bytes after the packet; false when the transfer failed.
    bool AskDeviceDescriptor(uint32_t timeout, size_t guardBytes, BYTES& packet, DWORD& returned) {
        packet.assign(HEADER_SIZE + 18, 0);
        const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
        std::copy(setup, setup + 8, packet.begin());
        Put(packet, 8, timeout, 4);
        Put(packet, 25, 18, 4);
        packet.resize(packet.size() + guardBytes, 0xEE);
        OVERLAPPED overlapped{};
        overlapped.hEvent = m_event;
        if (!ZvOS::DeviceIoControl(m_handle, IOCTL_CONTROL_TRANSFER, packet.data(), static_cast<DWORD>(packet.size()),
                                   packet.data(), static_cast<DWORD>(packet.size()), nullptr, &overlapped) &&
            ZvOS::GetLastError() != ZvOS::ERROR_IO_PENDING)
            return false;
        ZvOS::WaitForSingleObject(m_event, ZvOS::INFINITE);
        return ZvOS::GetOverlappedResult(m_handle, &overlapped, &returned, FALSE) != FALSE;
    }

    CUsbfsTestbed m_bed;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    HANDLE m_handle = nullptr;
    HANDLE m_event = nullptr;
};

TEST_F(UsbfsDriver, CameraHangsOnItsPortBelowAControllerOfItsOwnBus) {
    auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
    ASSERT_TRUE(cameras);
    ASSERT_TRUE(cameras->EnumDeviceInfo(0));
    EXPECT_FALSE(cameras->EnumDeviceInfo(1));
    std::string path, hardwareId, driverKey;
    ASSERT_TRUE(cameras->GetDeviceInterfacePath(0, path));
    ASSERT_TRUE(cameras->GetRegistryProperty(0, ZvU3VDriver::SPDRP_HARDWAREID, hardwareId));
    ASSERT_TRUE(cameras->GetRegistryProperty(0, ZvU3VDriver::SPDRP_DRIVER, driverKey));
    EXPECT_NE(path.find("#zvusbfs-2-3#"), std::string::npos) << path;
    EXPECT_EQ(hardwareId.rfind("USB\\VID_", 0), 0u) << hardwareId;

    auto controllers = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
    ASSERT_TRUE(controllers);
    std::string controllerPath;
    // The simulated cameras' controller comes first; the USB bus's own follows.
    for (uint32_t i = 0; controllers->GetDeviceInterfacePath(i, controllerPath); ++i)
        if (controllerPath.find("zvusbfs") != std::string::npos) break;
    ASSERT_NE(controllerPath.find("zvusbfs"), std::string::npos);
    auto controller = UsbBus().Open(controllerPath);
    ASSERT_TRUE(controller);
    std::string rootHub;
    ASSERT_TRUE(controller->GetRootHubName(rootHub));
    auto hub = UsbBus().Open("\\\\.\\" + rootHub);
    ASSERT_TRUE(hub);
    std::string onPort;
    ASSERT_TRUE(hub->GetNodeConnectionDriverKeyName(3, onPort));
    EXPECT_EQ(onPort, driverKey);
}

TEST_F(UsbfsDriver, ByteCountsTheDeviceOverstatesStopAtTheCallersBuffer) {
    Open();
    m_bed.OverstateLengths(m_camera, 4096);
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 7);
    const size_t commandSize = command.size();
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command));
    EXPECT_LE(command.size(), commandSize);
    BYTES ack(64, 0xEE);
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack));
    EXPECT_LE(ack.size(), 64u);
    EXPECT_EQ(Get(ack, 12, 8), ZvSim::U3VReg::SBRM);

    // A control transfer: the device descriptor, 18 bytes asked for, with guard bytes beyond.
    BYTES packet;
    DWORD returned = 0;
    ASSERT_TRUE(AskDeviceDescriptor(1000, 64, packet, returned)) << ZvOS::GetLastError();
    EXPECT_EQ(returned, HEADER_SIZE + 18);
    EXPECT_EQ(packet[HEADER_SIZE], 18);  // bLength
    EXPECT_EQ(packet[HEADER_SIZE + 18], 0xEE);
}

TEST_F(UsbfsDriver, ControlRequestTimeOutIsInWholeSeconds) {
    Open();
    m_bed.DelayControlAnswers(m_camera, 30);
    // The device descriptor with the header's time-out of 1 second, as the control endpoint sends it.
    BYTES packet;
    DWORD returned = 0;
    ASSERT_TRUE(AskDeviceDescriptor(1, 0, packet, returned)) << ZvOS::GetLastError();
    EXPECT_EQ(returned, HEADER_SIZE + 18);
}

TEST_F(UsbfsDriver, UnpluggedCameraLeavesTheListAndItsHandleFails) {
    Open();
    m_bed.Unplug(m_camera);
    auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
    ASSERT_TRUE(cameras);
    EXPECT_FALSE(cameras->EnumDeviceInfo(0));
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 8);
    EXPECT_EQ(Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command), ZvOS::ERROR_DEVICE_NOT_CONNECTED);
}

// The kernel lets one handle claim an interface. Another program's claim leaves this process
// handles that only query descriptors; this process's own handles share its claim.
TEST_F(UsbfsDriver, AnotherProgramsClaimLeavesOnlyQueriesAndThisProcessShares) {
    constexpr DWORD FULL = ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE;
    BYTES packet;
    DWORD returned = 0;
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 8);
    {
        const auto hold = m_bed.HoldAsAnotherProgram(m_camera);
        EXPECT_EQ(OpenWith(FULL), INVALID_HANDLE_VALUE);
        EXPECT_EQ(ZvOS::GetLastError(), ZvOS::ERROR_BUSY);
        EXPECT_NE(ZvU3VDriver::OpenFailureText().find("in use by another program"), std::string::npos);
        m_handle = OpenWith(0);
        ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(AskDeviceDescriptor(1, 0, packet, returned));
        EXPECT_EQ(returned, HEADER_SIZE + 18);
        EXPECT_EQ(Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command), ZvOS::ERROR_ACCESS_DENIED);
        ZvOS::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    Open();
    const HANDLE second = OpenWith(FULL);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ZvOS::CloseHandle(second);
    EXPECT_EQ(Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command), ZvOS::ERROR_SUCCESS);
    // While this process holds the camera, another program's claim is refused.
    EXPECT_THROW(m_bed.HoldAsAnotherProgram(m_camera), std::runtime_error);
}

// A read of the control channel: the acknowledgement of reading `count` bytes at the bootstrap.
struct READ_CASE {
    const char* name;
    uint16_t count;          // bytes the command reads; the acknowledgement is 12 more
    bool zeroLengthFirst;    // a zero-length packet alone reaches the request first
    uint32_t expected;       // bytes the request reports
};

class UsbfsRead : public UsbfsDriver, public ::testing::WithParamInterface<READ_CASE> {};

TEST_P(UsbfsRead, EndsWhereTheDeviceEndedIt) {
    const READ_CASE& row = GetParam();
    Open();
    if (row.zeroLengthFirst) m_bed.SendZeroLengthPacket(m_camera, ZvSim::EP_CONTROL_IN);
    BYTES command = Command(0x0800, ZvSim::U3VReg::DESCRIPTION_FILE, {}, row.count, 9);
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command));
    BYTES ack(4096, 0xEE);
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack));
    EXPECT_EQ(ack.size(), row.expected);
    if (!row.zeroLengthFirst) return;
    // The acknowledgement itself still comes whole with the next request.
    ack.assign(4096, 0xEE);
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack));
    EXPECT_EQ(ack.size(), 12u + row.count);
    EXPECT_EQ(Get(ack, 10, 2), 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UsbfsRead,
    ::testing::Values(READ_CASE{"ShortPacket", 100, false, 112},
                      // 1024 bytes, a multiple of the max packet size: a zero-length packet ends it
                      READ_CASE{"EndedByZeroLengthPacket", 1012, false, 1024},
                      READ_CASE{"ZeroLengthPacketAlone", 1012, true, 0}),
    [](const ::testing::TestParamInfo<READ_CASE>& info) { return std::string(info.param.name); });

// Other programs' transfers leave the process less memory than it counted on.
TEST_F(UsbfsDriver, ControlTransferTheKernelRefusesForMemoryFailsWhenItsTimeOutPassed) {
    Open();
    m_bed.SetMemoryLimitMb(1);
    BYTES data(2u << 20);
    const auto started = std::chrono::steady_clock::now();
    const DWORD status = Bulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, data, 300);
    const auto waited = std::chrono::steady_clock::now() - started;
    m_bed.SetMemoryLimitMb(16);
    EXPECT_EQ(status, ZvOS::ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "tried again until its time-out";
    EXPECT_GT(m_bed.RefusedForMemory(), 1u);
    EXPECT_EQ(m_bed.BytesInFlight(), 0u);
    const std::string text = ZvU3VDriver::UsbfsMemoryLimitText();
    EXPECT_NE(text.find("usbfs_memory_mb = 16 MiB"), std::string::npos) << text;
    EXPECT_NE(text.find("usbcore.usbfs_memory_mb="), std::string::npos) << text;
    EXPECT_NE(text.find("/sys/module/usbcore/parameters/usbfs_memory_mb"), std::string::npos) << text;
}

TEST_F(UsbfsDriver, StreamTransferTheKernelRefusesForMemoryWaitsUntilMemoryIsFree) {
    Open();
    m_bed.SetMemoryLimitMb(1);
    BYTES header(HEADER_SIZE, 0);
    Put(header, 8, ZvOS::INFINITE, 4);
    header[12] = ZvSim::EP_STREAM_IN;
    BYTES data(2u << 20);
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    ZvOS::DeviceIoControl(m_handle, IOCTL_BULK_TRANSFER, header.data(), HEADER_SIZE, data.data(),
                          static_cast<DWORD>(data.size()), nullptr, &overlapped);
    EXPECT_EQ(ZvOS::WaitForSingleObject(m_event, 300), ZvOS::WAIT_TIMEOUT) << "a refusal ended the transfer";
    EXPECT_GT(m_bed.RefusedForMemory(), 1u) << "tried again while none of its own was out";
    // The other programs let go: the transfer reaches the camera, which ends it.
    m_bed.SendZeroLengthPacket(m_camera, ZvSim::EP_STREAM_IN);
    m_bed.SetMemoryLimitMb(16);
    ASSERT_EQ(ZvOS::WaitForSingleObject(m_event, 5000), ZvOS::WAIT_OBJECT_0);
    DWORD count = 1;
    EXPECT_TRUE(ZvOS::GetOverlappedResult(m_handle, &overlapped, &count, FALSE));
    EXPECT_EQ(count, 0u);
}

TEST_F(UsbfsDriver, HandleClosedWhileItsTransfersCompleteLeavesNothingBehind) {
    constexpr int kRequests = 4;
    for (int round = 0; round < 100; ++round) {
        Open();
        std::vector<BYTES> data(kRequests, Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 1));
        std::vector<OVERLAPPED> records(kRequests);
        std::vector<HANDLE> events;
        for (int i = 0; i < kRequests; ++i) {
            events.push_back(ZvOS::CreateEvent(nullptr, TRUE, FALSE, nullptr));
            records[i].hEvent = events.back();
            BYTES header(HEADER_SIZE, 0);
            header[12] = i % 2 == 0 ? ZvSim::EP_CONTROL_OUT : ZvSim::EP_CONTROL_IN;
            ZvOS::DeviceIoControl(m_handle, IOCTL_BULK_TRANSFER, header.data(), HEADER_SIZE, data[i].data(),
                                  static_cast<DWORD>(data[i].size()), nullptr, &records[i]);
        }
        // Closed while the completion thread still reports what ended.
        ZvOS::CloseHandle(m_handle);
        m_handle = nullptr;
        for (HANDLE event : events) {
            EXPECT_EQ(ZvOS::WaitForSingleObject(event, 5000), ZvOS::WAIT_OBJECT_0) << round;
            ZvOS::CloseHandle(event);
        }
    }
    EXPECT_EQ(m_bed.BytesInFlight(), 0u);
}

TEST_F(UsbfsDriver, StreamRequestsKeepWithinTheLimitAndWaitTheirTurn) {
    constexpr uint32_t kMiB = 1u << 20;
    ZvU3VDriver::CUsbfsMemoryBudget budget;
    budget.ReadLimit();  // the kernel's default, 16 MiB, from the module parameter
    ASSERT_EQ(budget.Limit(), 16ull * kMiB);
    // 1 MiB stays for control and event transfers; each request also costs the kernel's records.
    EXPECT_EQ(budget.StreamRequests(1, kMiB, 64), 14u);
    EXPECT_EQ(budget.StreamRequests(2, kMiB, 64), 7u);
    EXPECT_EQ(budget.StreamRequests(1, kMiB, 5), 5u);

    std::vector<int> submitted;
    const uint64_t bytes = kMiB + ZvU3VDriver::CUsbfsMemoryBudget::REQUEST_OVERHEAD;
    std::vector<int> tags(20);
    for (int i = 0; i < 20; ++i)
        budget.SubmitStream(
            &tags[i], bytes,
            [&submitted, i](bool) {
                submitted.push_back(i);
                return ZvU3VDriver::CUsbfsMemoryBudget::OUTCOME::Taken;
            },
            nullptr);
    ASSERT_EQ(submitted.size(), 14u);
    // Never refused, the streams give other programs a turn: what comes back now goes once it ended.
    budget.Give(bytes, true);
    EXPECT_EQ(submitted.size(), 14u);
    EXPECT_TRUE(budget.Holding());
    const auto afterTurn = [&budget] {
        std::this_thread::sleep_for(ZvU3VDriver::CUsbfsMemoryBudget::TURN_SPAN);
        budget.Retry();
    };
    afterTurn();
    ASSERT_EQ(submitted.size(), 15u);
    // Withdrawn requests never go; the others keep their order.
    EXPECT_EQ(budget.Withdraw([&](const void* tag) { return tag == &tags[15]; }), std::vector<const void*>{&tags[15]});
    for (int i = 0; i < 5; ++i) budget.Give(bytes, true);
    afterTurn();  // a machine that held this thread up for a turn's period gave another
    EXPECT_EQ(submitted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19}));

    m_bed.SetMemoryLimitMb(0);  // no limit
    budget.ReadLimit();
    EXPECT_EQ(budget.StreamRequests(3, kMiB, 64), 64u);
    m_bed.SetMemoryLimitMb(16);
}

// The kernel, full of other programs' transfers, refuses requests the process's own count let go.
TEST_F(UsbfsDriver, RequestsTheKernelRefusesAreHeldAndGoAgainInTheirOrder) {
    using BUDGET = ZvU3VDriver::CUsbfsMemoryBudget;
    BUDGET budget;
    budget.ReadLimit();
    const uint64_t bytes = (1u << 20) + BUDGET::REQUEST_OVERHEAD;
    bool kernelFull = false;
    int refusals = 0;
    std::vector<int> taken, failed;
    int tags[7] = {};
    const auto request = [&](int i) {
        return [&, i](bool mayWait) {
            if (!kernelFull) {
                taken.push_back(i);
                return BUDGET::OUTCOME::Taken;
            }
            if (mayWait) {
                ++refusals;
                return BUDGET::OUTCOME::Refused;
            }
            failed.push_back(i);
            return BUDGET::OUTCOME::Failed;
        };
    };
    budget.SubmitStream(&tags[0], bytes, request(0), nullptr);
    kernelFull = true;
    budget.SubmitStream(&tags[1], bytes, request(1), nullptr);
    budget.SubmitStream(&tags[2], bytes, request(2), nullptr);  // behind the refused one, not tried
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(budget.Holding());
    budget.Retry();  // one of its own is out: its return is the moment to go again
    EXPECT_EQ(refusals, 1);
    kernelFull = false;
    budget.Give(bytes, true);
    // The refusal halved what the streams keep in flight: one request, until requests come back.
    EXPECT_EQ(taken, (std::vector<int>{0, 1}));
    budget.Give(bytes, true);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(budget.Holding());

    // None of its own out: the retry after a short wait is what sends it again.
    budget.Give(bytes, true);
    kernelFull = true;
    budget.SubmitStream(&tags[3], bytes, request(3), nullptr);
    budget.Retry();
    EXPECT_EQ(refusals, 3);
    kernelFull = false;
    budget.Retry();
    EXPECT_EQ(taken.back(), 3);

    // A control request waits until its time-out, ahead of stream requests; then it fails.
    kernelFull = true;
    const auto now = BUDGET::CLOCK::now();
    budget.SubmitControl(&tags[4], 64, now + std::chrono::hours(1), request(4));
    budget.SubmitStream(&tags[5], bytes, request(5), nullptr);
    budget.SubmitControl(&tags[6], 64, now, request(6));  // out of time already, behind the held one
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(budget.Withdraw([&](const void* tag) { return tag == &tags[4]; }), std::vector<const void*>{&tags[4]});
    budget.Retry();
    EXPECT_EQ(failed, std::vector<int>{6});
    kernelFull = false;
    budget.Give(bytes, true);
    EXPECT_EQ(taken.back(), 5);
    EXPECT_FALSE(budget.Holding());
}

// Programs sharing the kernel's account, each a budget of its own. Each program resubmits what
// comes back at once, as a stream does, so memory a request frees is taken again before another
// program's retry can see it. On one bus, requests end one at a time in the order they went; with
// cameras that send in turns, a frame each, a program's requests end only while its camera sends,
// and those of the others wait out there holding their memory. The first program streams alone
// before the others start: each of them still holds at least half an even share of the memory,
// and on one bus ends at least half an even share of the requests, once all streamed.
struct SHARED_ACCOUNT {
    int programs;
    bool camerasSendInTurns;
};

class UsbfsSharedAccount : public UsbfsDriver, public ::testing::WithParamInterface<SHARED_ACCOUNT> {
protected:
    using BUDGET = ZvU3VDriver::CUsbfsMemoryBudget;
    static constexpr uint64_t kLimit = 16ull << 20;
    static constexpr uint64_t kBytes = (1u << 20) + BUDGET::REQUEST_OVERHEAD;
    static constexpr int kWindow = 14;         // what one camera keeps out alone under the limit
    // Cameras that send in turns: a frame of 20 requests, one each step, in the first part of
    // each camera's slot.
    static constexpr std::chrono::duration<double, std::milli> kFrameSlot{27};
    static constexpr std::chrono::duration<double, std::milli> kFrameBurst{10};
    struct PROGRAM {
        BUDGET budget;
        uint64_t ended = 0;
        uint64_t heldSteps = 0;  // requests it had out, summed over the steps
    };

    void Submit(PROGRAM& program) {
        static int tag;
        program.budget.SubmitStream(
            &tag, kBytes,
            [this, &program](bool) {
                if (m_account + kBytes > kLimit) return BUDGET::OUTCOME::Refused;
                m_account += kBytes;
                m_bus.push_back(&program);
                return BUDGET::OUTCOME::Taken;
            },
            nullptr);
    }
    // The request that ends next: the oldest on the bus, or the oldest of the camera whose frame
    // is on its way; none between frames.
    std::deque<PROGRAM*>::iterator NextToEnd(std::vector<std::unique_ptr<PROGRAM>>& programs) {
        if (!GetParam().camerasSendInTurns) return m_bus.begin();
        const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - m_began;
        const auto slot = static_cast<size_t>(since / kFrameSlot);
        if (since - double(slot) * kFrameSlot >= kFrameBurst) return m_bus.end();
        return std::find(m_bus.begin(), m_bus.end(), programs[slot % programs.size()].get());
    }
    // Ends the next request, which its program submits again; the others retry.
    void Step(std::vector<std::unique_ptr<PROGRAM>>& programs) {
        const auto next = NextToEnd(programs);
        if (next != m_bus.end()) {
            PROGRAM& program = **next;
            m_bus.erase(next);
            m_account -= kBytes;
            ++program.ended;
            program.budget.Give(kBytes, true);
            Submit(program);
        }
        for (auto& program : programs) {
            program->budget.Retry();
            program->heldSteps += std::count(m_bus.begin(), m_bus.end(), program.get());
        }
        std::this_thread::sleep_for(GetParam().camerasSendInTurns ? std::chrono::microseconds(500)
                                                                  : std::chrono::microseconds(100));
    }
    void RunFor(std::vector<std::unique_ptr<PROGRAM>>& programs, std::chrono::milliseconds span) {
        for (const auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;)
            Step(programs);
    }

    uint64_t m_account = 0;
    std::deque<PROGRAM*> m_bus;
    const std::chrono::steady_clock::time_point m_began = std::chrono::steady_clock::now();
};

TEST_P(UsbfsSharedAccount, AProgramThatStartsLateGetsAFairShareFromOnesThatResubmitAtOnce) {
    const int count = GetParam().programs;
    std::vector<std::unique_ptr<PROGRAM>> programs;
    for (int n = 0; n < count; ++n) {
        programs.push_back(std::make_unique<PROGRAM>());
        programs.back()->budget.ReadLimit();
    }
    std::vector<std::unique_ptr<PROGRAM>> first;
    first.push_back(std::move(programs[0]));
    for (int i = 0; i < kWindow; ++i) Submit(*first[0]);
    RunFor(first, std::chrono::milliseconds(300));
    programs[0] = std::move(first[0]);
    for (int n = 1; n < count; ++n)
        for (int i = 0; i < kWindow; ++i) Submit(*programs[n]);
    RunFor(programs, std::chrono::milliseconds(500));  // the shares settle

    for (auto& program : programs) program->ended = program->heldSteps = 0;
    RunFor(programs, std::chrono::milliseconds(1500));
    uint64_t ended = 0, held = 0;
    for (auto& program : programs) {
        ended += program->ended;
        held += program->heldSteps;
    }
    for (int n = 0; n < count; ++n) {
        EXPECT_GE(double(programs[n]->heldSteps), 0.5 * double(held) / count) << "program " << n << " of " << count;
        if (!GetParam().camerasSendInTurns) {
            EXPECT_GE(double(programs[n]->ended), 0.5 * double(ended) / count) << "program " << n << " of " << count;
        }
    }
    EXPECT_LE(m_account, kLimit);
}

INSTANTIATE_TEST_SUITE_P(Programs, UsbfsSharedAccount,
                         ::testing::Values(SHARED_ACCOUNT{2, false}, SHARED_ACCOUNT{3, false}, SHARED_ACCOUNT{4, false},
                                           SHARED_ACCOUNT{2, true}, SHARED_ACCOUNT{3, true}),
                         [](const ::testing::TestParamInfo<SHARED_ACCOUNT>& info) {
                             return std::to_string(info.param.programs) +
                                    (info.param.camerasSendInTurns ? "CamerasInTurns" : "OnOneBus");
                         });

// Each interface is taken in its first USB3 Vision alternate setting, with that setting's bulk
// endpoints; other interfaces, and the endpoints of other settings, are passed over.
TEST(UsbfsInterfaces, ListingAndOpeningTakeTheFirstUsb3VisionAlternateSetting) {
    const auto face = [](uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls, uint8_t protocol) {
        return BYTES{9, 4, number, alternate, endpoints, cls, uint8_t(cls == 0xEF ? 0x05 : 0), protocol, 0};
    };
    const auto bulk = [](uint8_t address) { return BYTES{7, 5, address, 2, 0, 4, 0}; };
    const BYTES parts[] = {
        {18, 1, 0x00, 0x03, 0xEF, 2, 1, 9, 0x56, 0x5A, 1, 0, 0, 1, 1, 2, 3, 1},
        {9, 2, 0, 0, 3, 1, 0, 0x80, 112},
        face(0, 0, 1, 0xFF, 0), bulk(0x85),  // the vendor's own setting comes first
        face(0, 1, 2, 0xEF, 0), bulk(0x81), bulk(0x01),
        face(1, 0, 1, 0x0E, 0), bulk(0x86),
        face(2, 0, 2, 0xEF, 2), bulk(0x83), {6, 0x30, 15, 0, 0, 0}, {7, 5, 0x87, 3, 8, 0, 4},
        face(2, 1, 1, 0xEF, 2), bulk(0x84)};
    BYTES descriptors;
    for (const BYTES& part : parts) descriptors.insert(descriptors.end(), part.begin(), part.end());
    descriptors[20] = static_cast<uint8_t>(descriptors.size() - 18);
    const ZvU3VDriver::U3V_LAYOUT layout = ZvU3VDriver::ReadU3VLayout(descriptors.data(), descriptors.size(), 1);
    EXPECT_EQ(layout.Fault, "");
    ASSERT_EQ(layout.Interfaces.size(), 2u);
    EXPECT_EQ(layout.Interfaces[0].Number, 0);
    EXPECT_EQ(layout.Interfaces[0].AlternateSetting, 1);
    EXPECT_EQ(layout.Interfaces[0].BulkEndpoints, (BYTES{0x81, 0x01}));
    EXPECT_EQ(layout.Interfaces[1].Number, 2);
    EXPECT_EQ(layout.Interfaces[1].AlternateSetting, 0);
    EXPECT_EQ(layout.Interfaces[1].Protocol, 2);
    EXPECT_EQ(layout.Interfaces[1].BulkEndpoints, BYTES{0x83});
    // A configuration that is not the active one is not walked.
    EXPECT_TRUE(ZvU3VDriver::ReadU3VLayout(descriptors.data(), descriptors.size(), 2).Interfaces.empty());
}

// The roles of an open want a stream interface only to stream: a camera without one is a camera.
TEST(UsbfsInterfaces, ACameraWithoutAStreamInterfaceIsListed) {
    ZvSim::CU3VSimDevice camera{ZvSim::CAMERA_IDENTITY{}};
    BYTES descriptors = CUsbfsTestbed::Descriptors(camera);
    constexpr uint8_t STREAM_INTERFACE = 2;
    for (size_t at = 18; at < descriptors.size(); at += descriptors[at]) {
        if (descriptors[at + 1] != 4 || descriptors[at + 2] != STREAM_INTERFACE) continue;
        descriptors.resize(at);
        break;
    }
    descriptors[20] = static_cast<uint8_t>(descriptors.size() - 18);
    descriptors[22] = STREAM_INTERFACE;  // bNumInterfaces
    const ZvU3VDriver::U3V_LAYOUT layout = ZvU3VDriver::ReadU3VLayout(descriptors.data(), descriptors.size(), 1);
    EXPECT_EQ(layout.Fault, "");
    EXPECT_EQ(layout.Interfaces.size(), 2u);
}

}  // namespace

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
