// The data stream through the exports inside a network namespace with zvgigesim: opening rules,
// the stream destination the camera sees, start refusals, exactly N buffers, buffer records,
// the new-buffer event, stream registers, flush modes, a size query and stop.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "AravisFake.h"
#include "Buffer/tests/RecordAgreement.h"
#include "GVTLFixture.h"
#include "NetnsSupport.h"
#include "ReceiveBuffer.h"

namespace {

constexpr uint64_t FEATURE_BASE = 0x00100000;
constexpr uint64_t REG_WIDTH = FEATURE_BASE + 0x0218;
constexpr uint64_t REG_HEIGHT = FEATURE_BASE + 0x021C;
constexpr uint64_t REG_PAYLOAD_SIZE = FEATURE_BASE + 0x022C;
constexpr uint64_t REG_TEST_PATTERN = FEATURE_BASE + 0x0230;
constexpr uint64_t REG_ACQUISITION_START = FEATURE_BASE + 0x024C;
constexpr uint64_t REG_ACQUISITION_STOP = FEATURE_BASE + 0x0250;
constexpr uint64_t REG_FRAME_RATE_ENABLE = FEATURE_BASE + 0x0258;
constexpr uint64_t REG_FRAME_RATE = FEATURE_BASE + 0x0260;
constexpr uint64_t REG_HEARTBEAT_TIMEOUT = 0x0938;
constexpr uint64_t REG_SCP0 = 0x0D00, REG_SCPS0 = 0x0D04, REG_SCDA0 = 0x0D18;
constexpr uint64_t CHANNEL_STRIDE = 0x40;
constexpr uint32_t HOST_ADDRESS = 0xC0A84D01;  // 192.168.77.1

class StreamScenario : public GVTLTest {
protected:
    void SetUp() override {
        ZV_REQUIRE_NETNS();
        ZvTest::NETNS_PAIR_OPTIONS options;
        options.CameraAddresses = {"192.168.77.2/24"};
        pair.reset(new ZvTest::CNetnsPair(options));
        program.reset(new GvcpTest::CSimProgram(*pair, simArguments));
        setenv("ZV_GIGE_ADAPTERS", pair->HostInterface().c_str(), 1);
    }
    void TearDown() override {
        if (pair) pair->RunIn(pair->HostNamespace(), [&] { GVTLTest::TearDown(); });
        program.reset();
        pair.reset();
        setenv("ZV_GIGE_ADAPTERS", "", 1);
    }
    void InHost(const std::function<void()>& body) { pair->RunIn(pair->HostNamespace(), body); }

    // Library, system, the one interface, the camera opened with control, a 64x48 Mono8 format.
    void OpenCamera() {
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
        char id[64] = {};
        size_t size = sizeof(id);
        ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
        ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
        WriteBig(REG_HEARTBEAT_TIMEOUT, 600000);
        WriteLittle(port, REG_WIDTH, 64);
        WriteLittle(port, REG_HEIGHT, 48);
        WriteBig(REG_SCPS0, 1000);
        payload = ReadLittle(port, REG_PAYLOAD_SIZE);
        ASSERT_EQ(64u * 48u, payload);
    }
    void PaceCamera(double framesPerSecond) {
        WriteLittle(port, REG_FRAME_RATE_ENABLE, 1);
        size_t size = sizeof(framesPerSecond);
        ASSERT_EQ(api.GCWritePort(port, REG_FRAME_RATE, &framesPerSecond, &size), GC_ERR_SUCCESS);
    }
        void WriteBig(uint64_t address, uint32_t value) {
        const uint32_t wire = htonl(value);
        size_t size = sizeof(wire);
        ASSERT_EQ(api.GCWritePort(port, address, &wire, &size), GC_ERR_SUCCESS);
    }
    uint32_t ReadBig(uint64_t address) {
        uint32_t wire = 0;
        size_t size = sizeof(wire);
        EXPECT_EQ(api.GCReadPort(port, address, &wire, &size), GC_ERR_SUCCESS);
        return ntohl(wire);
    }
    void WriteLittle(void* module, uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        ASSERT_EQ(api.GCWritePort(module, address, &value, &size), GC_ERR_SUCCESS);
    }
    uint32_t ReadLittle(void* module, uint64_t address) {
        uint32_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(module, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }
    std::vector<BUFFER_HANDLE> Announce(DS_HANDLE stream, size_t count) {
        std::vector<BUFFER_HANDLE> buffers(count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(api.DSAllocAndAnnounceBuffer(stream, payload, reinterpret_cast<void*>(i + 1), &buffers[i]),
                      GC_ERR_SUCCESS);
        return buffers;
    }
    // DataStream0 with count buffers announced and queued, its new-buffer event, and both the
    // host and the camera started for that many frames.
    void StartStream(size_t count, uint64_t frames, DS_HANDLE& stream, EVENT_HANDLE& event,
                     std::vector<BUFFER_HANDLE>* buffers = nullptr) {
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> announced = Announce(stream, count);
        if (buffers) *buffers = announced;
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, frames), GC_ERR_SUCCESS);
        WriteLittle(port, REG_ACQUISITION_START, 1);
    }
    template <typename T>
    T BufferInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, GC_ERROR expected = GC_ERR_SUCCESS) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(expected, api.DSGetBufferInfo(stream, buffer, command, &type, &value, &size)) << command;
        return value;
    }
    template <typename T>
    T StreamInfo(DS_HANDLE stream, STREAM_INFO_CMD command) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetInfo(stream, command, &type, &value, &size)) << command;
        return value;
    }
    // count frames, each queued again: whole ones, or incomplete ones where asked.
    void TakeFrames(DS_HANDLE stream, EVENT_HANDLE event, int count, bool incomplete = false) {
        for (int frame = 0; frame < count; ++frame) {
            BUFFER_HANDLE buffer = NextBuffer(event, 5000);
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(incomplete, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE) != 0) << "frame " << frame;
            ASSERT_EQ(api.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
        }
    }
    // The next new-buffer event's buffer handle, or null with the failure.
    BUFFER_HANDLE NextBuffer(EVENT_HANDLE event, uint64_t timeoutMs, GC_ERROR expected = GC_ERR_SUCCESS) {
        void* data[2] = {};
        size_t size = sizeof(data);
        EXPECT_EQ(expected, api.EventGetData(event, data, &size, timeoutMs));
        return data[0];
    }
    // What the channel counted, for a failure's message.
    std::string ChannelCounts(DS_HANDLE stream) {
        const std::pair<const char*, uint64_t> counts[] = {{"delivered", 0x20C}, {"lost", 0x214},      {"incomplete", 0x21C},
                                                           {"asked", 0x234},     {"rescued", 0x23C},   {"unavailable", 0x300},
                                                           {"no buffer", 0x330}, {"out of date", 0x320}};
        std::string line;
        for (const auto& count : counts) line += std::string(count.first) + " " + std::to_string(Statistic64(stream, count.second)) + ", ";
        return line;
    }
    // Packets the camera sent again so far, once they are at least `atLeast` or 10 s have passed.
    uint64_t CameraResent(uint64_t atLeast) {
        uint64_t resent = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string info = program->Command("0 info");
            const size_t at = info.find(" resent=");
            resent = at == std::string::npos ? 0 : std::stoull(info.substr(at + 8));
            if (resent >= atLeast) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return resent;
    }
    uint64_t Statistic64(DS_HANDLE stream, uint64_t address) {
        uint64_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(stream, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }

    std::vector<std::string> simArguments = {"-a", "192.168.77.2/24"};
    std::unique_ptr<ZvTest::CNetnsPair> pair;
    std::unique_ptr<GvcpTest::CSimProgram> program;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE port = nullptr;
    uint32_t payload = 0;
};

TEST_F(StreamScenario, OpeningRulesAndTheDestinationTheCameraSees) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        DS_HANDLE again = nullptr;
        EXPECT_EQ(api.DevOpenDataStream(device, nullptr, &stream), GC_ERR_INVALID_PARAMETER);
        for (const char* id : {"DataStream00", "datastream0", "DataStream1"})
            EXPECT_EQ(api.DevOpenDataStream(device, id, &stream), GC_ERR_INVALID_ID) << id;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevOpenDataStream(device, "DataStream0", &again), GC_ERR_RESOURCE_IN_USE);
        char id[32] = {};
        size_t size = sizeof(id);
        EXPECT_EQ(api.DevGetDataStreamID(device, 0, id, &size), GC_ERR_RESOURCE_IN_USE);
        // Created: SCDA0 and SCP0 name the host's address and the stream's port.
        EXPECT_EQ(HOST_ADDRESS, ReadBig(REG_SCDA0));
        const uint32_t hostPort = ReadBig(REG_SCP0);
        EXPECT_NE(0u, hostPort);

        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 4);
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        EXPECT_EQ(hostPort, ReadBig(REG_SCP0));
        ASSERT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Cleared at stop and set again after it, for the next start.
        EXPECT_EQ(HOST_ADDRESS, ReadBig(REG_SCDA0));
        EXPECT_EQ(hostPort, ReadBig(REG_SCP0));
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);  // deletes the open stream once
    });
}

TEST_F(StreamScenario, StartRefusalsThenExactlyFiveBuffersWithTheirRecords) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 5), GC_ERR_INVALID_BUFFER);
        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 8);
        EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(api.DSStartAcquisition(stream, 1, 5), GC_ERR_NOT_IMPLEMENTED);
        for (BUFFER_HANDLE buffer : buffers) ASSERT_EQ(api.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSQueueBuffer(stream, buffers[0]), GC_ERR_RESOURCE_IN_USE);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        EVENT_HANDLE second = nullptr;
        EXPECT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &second), GC_ERR_RESOURCE_IN_USE);

        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 5), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 5), GC_ERR_RESOURCE_IN_USE);
        WriteLittle(port, REG_ACQUISITION_START, 1);
        // The first two: the record comes along only when asked for.
        std::vector<BUFFER_HANDLE> filled = ZvTest::ExpectRecordSentAlongOnlyWhenAsked(
            [&](void* data, size_t* size) { return api.EventGetData(event, data, size, 5000); },
            [&](BUFFER_HANDLE buffer, auto... query) { return api.DSGetBufferInfo(stream, buffer, query...); });
        for (int i = 2; i < 5; ++i) filled.push_back(NextBuffer(event, 5000));
        NextBuffer(event, 300, GC_ERR_TIMEOUT);  // the thread stopped after five
        WriteLittle(port, REG_ACQUISITION_STOP, 1);

        uint64_t previousId = 0;
        for (BUFFER_HANDLE buffer : filled) {
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(64u, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_WIDTH));
            EXPECT_EQ(48u, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_HEIGHT));
            EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED));
            EXPECT_EQ(48u, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_DELIVERED_IMAGEHEIGHT));
            EXPECT_EQ(1u, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_PAYLOADTYPE));
            EXPECT_EQ(0x01080001u, BufferInfo<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT));
            EXPECT_EQ(1u, BufferInfo<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT_NAMESPACE));
            EXPECT_EQ(0, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE));
            EXPECT_EQ(1, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IMAGEPRESENT));
            EXPECT_EQ(0, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_QUEUED));
            const uint64_t id = BufferInfo<uint64_t>(stream, buffer, BUFFER_INFO_FRAMEID);
            EXPECT_GT(id, previousId);
            previousId = id;
            BufferInfo<int>(stream, buffer, BUFFER_INFO_CHUNKLAYOUTID, GC_ERR_NOT_IMPLEMENTED);
            SINGLE_CHUNK_DATA chunks[2];
            size_t count = 2;
            EXPECT_EQ(api.DSGetBufferChunkData(stream, buffer, chunks, &count), GC_ERR_NO_DATA);
        }
        EXPECT_EQ(5u, StreamInfo<uint64_t>(stream, STREAM_INFO_NUM_DELIVERED));
        EXPECT_GE(Statistic64(stream, 0x20C), 5u);  // the driver fills every attached buffer
        EXPECT_EQ(0u, Statistic64(stream, 0x21C));

        // Event data: the buffer handle and its user pointer; 15 bytes are too few.
        void* data[2] = {filled[0], reinterpret_cast<void*>(7)};
        void* value = nullptr;
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.EventGetDataInfo(event, data, 15, EVENT_DATA_VALUE, &type, &value, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(api.EventGetDataInfo(event, data, 16, EVENT_DATA_VALUE, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(reinterpret_cast<void*>(7), value);

        ASSERT_EQ(api.DSStopAcquisition(stream, 2), GC_ERR_NOT_IMPLEMENTED);
        ASSERT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
        EXPECT_EQ(api.GCUnregisterEvent(stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
        EXPECT_EQ(api.EventGetData(event, data, &size, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// The driver refuses to attach a buffer whose size its request cannot carry: the start fails,
// no thread is left behind, and once that buffer is gone a later start streams.
TEST_F(StreamScenario, AnAttachThatFailsAtStartFailsTheStartCleanly) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<uint8_t> memory(64);
        BUFFER_HANDLE tooLarge = nullptr;
        ASSERT_EQ(api.DSAnnounceBuffer(stream, memory.data(), (size_t(1) << 32) + memory.size(), nullptr, &tooLarge),
                  GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSQueueBuffer(stream, tooLarge), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_ERROR);
        EXPECT_EQ(0, StreamInfo<bool8_t>(stream, STREAM_INFO_IS_GRABBING));
        EXPECT_EQ(0u, ReadLittle(stream, 0x254));
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(1u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));  // back in the input queue

        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        void* base = nullptr;
        EXPECT_EQ(api.DSRevokeBuffer(stream, tooLarge, &base, nullptr), GC_ERR_SUCCESS);
        EXPECT_EQ(memory.data(), base);
        Announce(stream, 2);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        WriteLittle(port, REG_ACQUISITION_START, 1);
        BUFFER_HANDLE buffer = NextBuffer(event, 5000);
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED));
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// Packets larger than the link's MTU (1500 on the veth pair) leave as IP fragments: the camera
// cannot have the kernel cut them into datagrams, and the frames still arrive whole.
TEST_F(StreamScenario, PacketsLargerThanTheLinkStillStream) {
    InHost([&] {
        OpenCamera();
        WriteLittle(port, REG_WIDTH, 640);
        WriteLittle(port, REG_HEIGHT, 480);
        payload = ReadLittle(port, REG_PAYLOAD_SIZE);
        WriteBig(REG_SCPS0, 4000);  // 78 packets a frame
        DS_HANDLE stream = nullptr;
        EVENT_HANDLE event = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartStream(3, 2, stream, event));
        for (int i = 0; i < 2; ++i) {
            BUFFER_HANDLE buffer = NextBuffer(event, 5000);
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED));
            EXPECT_EQ(0, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE));
        }
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_EQ(0u, Statistic64(stream, 0x234));  // nothing had to be asked for again
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// A packet size written while the camera streams (the camera takes it, as a GigE camera may): the
// blocks cut at the new size come whole and only packets that came were asked for. The write costs
// at most the frame in flight, and no frame, whole or not, holds a byte of another: each one's
// moving pattern is checked byte for byte, a hole may only be zeros. The veth's MTU is 1500 unless
// the row gives jumbo frames: larger packets come in fragments; a grow within the MTU outgrows a
// packet ring sized for the smaller packets, and the first grow to a size in the process makes the
// ring in the kernel anew, taking a few frame times.
struct PACKET_SIZE_CHANGE {
    uint32_t From, To;
    uint32_t Mtu;
    int Round;  // rows repeated, each in a process of its own under ctest
};

class PacketSizeChange : public StreamScenario, public ::testing::WithParamInterface<PACKET_SIZE_CHANGE> {
protected:
    // 640 ms of frames: a consumer held up that long on a busy host still has a buffer queued.
    static constexpr size_t BUFFERS = 32;
    static constexpr int WRITE_AFTER = int(BUFFERS) + 2;
    // Bytes of a 640-wide Mono8 frame of the moving scene (byte i: i % 640 + i / 640 + 2 × id) that
    // are neither its own nor a cleared hole. A row is compared at once and only a row that differs
    // byte by byte: checked a byte at a time, under ThreadSanitizer on a busy host, the consumer fell
    // behind the camera and its buffers ran out.
    static size_t ForeignBytes(const uint8_t* base, size_t size, uint64_t frameId, bool incomplete) {
        static const std::vector<uint8_t> ramp = [] {
            std::vector<uint8_t> bytes(640 + 256);
            for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k);
            return bytes;
        }();
        size_t foreign = 0;
        for (size_t row = 0; row * 640 < size; ++row) {
            const size_t first = std::max<size_t>(row * 640, 4), end = std::min(size, row * 640 + 640);
            const uint8_t* own = &ramp[(first - row * 640 + row + 2 * frameId) % 256];
            if (std::memcmp(base + first, own, end - first) == 0) continue;
            for (size_t i = first; i < end; ++i) foreign += base[i] != own[i - first] && !(incomplete && base[i] == 0);
        }
        return foreign;
    }
};

TEST_P(PacketSizeChange, FramesAroundTheWriteHoldOnlyTheirOwnBytes) {
    const PACKET_SIZE_CHANGE change = GetParam();
    if (change.Mtu) {
        for (const auto& side : {std::make_pair(pair->HostNamespace(), pair->HostInterface()),
                                 std::make_pair(pair->CameraNamespace(), pair->CameraInterface())})
            ASSERT_EQ(0, pair->Exec(side.first, "ip link set dev " + side.second + " mtu " + std::to_string(change.Mtu)));
    }
    InHost([&] {
        // What a held-up consumer costs is another test's (SlowMoment): this one takes its frames
        // as a program that keeps up does, at the lowest real-time priority where the process
        // may. Under ThreadSanitizer on a busy host an ordinary thread fell behind the camera by
        // dozens of frames.
        const sched_param lowest{sched_get_priority_min(SCHED_FIFO)};
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest);
        OpenCamera();
        WriteLittle(port, REG_WIDTH, 640);
        WriteLittle(port, REG_HEIGHT, 480);
        WriteLittle(port, REG_TEST_PATTERN, 0);  // the moving scene: a stale byte shows
        payload = ReadLittle(port, REG_PAYLOAD_SIZE);
        WriteBig(REG_SCPS0, change.From);
        ASSERT_NO_FATAL_FAILURE(PaceCamera(50.0));
        DS_HANDLE stream = nullptr;
        EVENT_HANDLE event = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartStream(BUFFERS, GENTL_INFINITE, stream, event));
        // BlockTimeout: a simulated camera held up mid-block on a busy host (as no camera of its
        // own is) still completes the block when it goes on.
        WriteLittle(stream, 0x424, 1000);
        // Frames up to the write at the first size, each buffer filled once, then frames at the
        // new size. The write may cost one frame: one the camera cut at both sizes, or the first of
        // a larger size when the receive thread comes to it only once the packet ring cut all its
        // packets; it comes incomplete or not at all.
        int costOfTheChange = 0;
        uint64_t previousId = 0;
        for (int frame = 0; frame < WRITE_AFTER + 20; ++frame) {
            BUFFER_HANDLE buffer = NextBuffer(event, 5000);
            ASSERT_NE(nullptr, buffer);
            const bool incomplete = BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE) != 0;
            const auto* base = BufferInfo<const uint8_t*>(stream, buffer, BUFFER_INFO_BASE);
            const uint64_t id = BufferInfo<uint64_t>(stream, buffer, BUFFER_INFO_FRAMEID);
            if (previousId) costOfTheChange += int(id - previousId - 1);
            previousId = id;
            costOfTheChange += incomplete;
            EXPECT_EQ(0u, ForeignBytes(base, payload, id, incomplete)) << "frame " << frame << " id " << id;
            if (!incomplete) {
                EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED)) << "frame " << frame;
                // The first four bytes count the blocks.
                uint32_t counter = 0;
                std::memcpy(&counter, base, sizeof(counter));
                EXPECT_EQ(id, counter) << "frame " << frame;
            }
            EXPECT_TRUE(frame > WRITE_AFTER || !incomplete) << "frame " << frame;
            ASSERT_EQ(api.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
            if (frame == WRITE_AFTER) WriteBig(REG_SCPS0, change.To);
        }
        EXPECT_LE(costOfTheChange, 1) << ChannelCounts(stream);
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        // Every packet asked for was one the camera had, at the size it cut the block with: it sent
        // each one again. Counted at the camera once the host has stopped asking: an answer may
        // land after any moment the host is read at, and on a busy host a late answer is asked for
        // once more and sent once more. No block went missing while the packet ring was made again
        // for a larger size.
        ASSERT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        const uint64_t asked = Statistic64(stream, 0x234);
        EXPECT_EQ(asked, CameraResent(asked));
        EXPECT_EQ(0u, Statistic64(stream, 0x224));
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

INSTANTIATE_TEST_SUITE_P(StartSizeThenNewSize, PacketSizeChange,
                         ::testing::Values(PACKET_SIZE_CHANGE{1500, 4000, 0, 0}, PACKET_SIZE_CHANGE{1500, 9000, 0, 0},
                                           PACKET_SIZE_CHANGE{1500, 576, 0, 0}, PACKET_SIZE_CHANGE{576, 1500, 0, 0},
                                           PACKET_SIZE_CHANGE{9000, 1500, 0, 0}, PACKET_SIZE_CHANGE{576, 9000, 9000, 1},
                                           PACKET_SIZE_CHANGE{576, 9000, 9000, 2}, PACKET_SIZE_CHANGE{576, 9000, 9000, 3},
                                           PACKET_SIZE_CHANGE{576, 9000, 9000, 4}, PACKET_SIZE_CHANGE{576, 8192, 9000, 1},
                                           PACKET_SIZE_CHANGE{576, 4000, 9000, 1}),
                         [](const ::testing::TestParamInfo<PACKET_SIZE_CHANGE>& info) {
                             const PACKET_SIZE_CHANGE& row = info.param;
                             std::string name = std::to_string(row.From) + "To" + std::to_string(row.To);
                             if (row.Mtu) name += "Mtu" + std::to_string(row.Mtu) + "FirstGrow" + std::to_string(row.Round);
                             return name;
                         });

// The camera's link takes 9000-byte frames, the host adapter 1500: packets of 9000 leave the camera
// whole and the host drops every one. The write and the start say so (last error, debug output),
// the frames come incomplete, and no packet is asked for again, since none could come.
TEST_F(StreamScenario, PacketsLargerThanTheHostAdapterAreToldAndNeverAskedFor) {
    ASSERT_EQ(0, pair->Exec(pair->CameraNamespace(), "ip link set dev " + pair->CameraInterface() + " mtu 9000"));
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    InHost([&] {
        OpenCamera();
        WriteLittle(port, REG_WIDTH, 640);
        WriteLittle(port, REG_HEIGHT, 480);
        payload = ReadLittle(port, REG_PAYLOAD_SIZE);
        const std::string told = "The packet size 9000 is larger than the MTU 1500 of the host adapter";
        InHost([&] {  // a thread of its own: its last error is this write's
            WriteBig(REG_SCPS0, 9000);
            EXPECT_EQ(GC_ERR_INVALID_VALUE, LastError().first);
            EXPECT_NE(std::string::npos, LastError().second.find(told)) << LastError().second;
        });
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        Announce(stream, 4);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        InHost([&] {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
            const std::string debugOutput = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(GC_ERR_INVALID_VALUE, LastError().first);
            EXPECT_NE(std::string::npos, debugOutput.find(told)) << debugOutput;
        });
        ASSERT_NO_FATAL_FAILURE(PaceCamera(50.0));
        WriteLittle(port, REG_ACQUISITION_START, 1);
        ASSERT_NO_FATAL_FAILURE(TakeFrames(stream, event, 5, true));
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_EQ(0u, Statistic64(stream, 0x234));  // no packet asked for
        EXPECT_EQ(0u, Statistic64(stream, 0x244));  // no resend command
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
    unsetenv("ZV_DEBUG_OUTPUT");
}

// What an ordinary user's process lacks: the packet ring, a forced receive buffer and real-time
// priority. Dropped for the calling thread and the threads it starts.
void DropReceiverPrivileges() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    ASSERT_EQ(0, syscall(SYS_capget, &header, data));
    for (const int capability : {CAP_NET_RAW, CAP_NET_ADMIN, CAP_SYS_NICE}) {
        const uint32_t bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    ASSERT_EQ(0, syscall(SYS_capset, &header, data));
}

bool HoldsCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capget, &header, data) == 0 && (data[capability / 32].permitted & (1u << (capability % 32)));
}

// The calling thread, and the threads it starts, as a program that `setcap cap_net_raw+ep` gave
// its one right runs: an ordinary user (nobody) holding CAP_NET_RAW alone.
void BecomeUserWithRawSockets() {
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(0, prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0));
    ASSERT_EQ(0, syscall(SYS_setgroups, 0, nullptr));
    ASSERT_EQ(0, syscall(SYS_setresgid, kNobody, kNobody, kNobody));
    ASSERT_EQ(0, syscall(SYS_setresuid, kNobody, kNobody, kNobody));
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[CAP_NET_RAW / 32].effective = data[CAP_NET_RAW / 32].permitted = 1u << (CAP_NET_RAW % 32);
    ASSERT_EQ(0, syscall(SYS_capset, &header, data));
}

// A real-time thread on one processor that leaves it to others 5 ms in every 15: a thread of
// ordinary priority bound to that processor waits for it as on a busy host, only always. The third
// left over is enough for a receiver that shares it with other programs of a loaded machine and
// runs under a sanitizer (1 ms in 11 was not: 4 of 16 runs lost a frame at load 38). Each hog
// claims its processor with a lock, so that test processes running side by side never stack two
// hogs on one processor and starve it.
class CProcessorHog {
public:
    explicit CProcessorHog(const cpu_set_t& allowed) : m_processor(__Claim(allowed)) {
        if (m_processor >= 0) m_thread = std::thread([this] { __Run(); });
        else m_realtime.set_value(false);
    }
    ~CProcessorHog() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        if (m_lock >= 0) close(m_lock);
    }
    int Processor() const { return m_processor; }
    void Begin() { m_hogging = true; }
    // Waits for the thread's attempt: false when no processor was free or the system refused it
    // real-time priority.
    bool Realtime() { return m_realtimeKnown.get(); }

private:
    int __Claim(const cpu_set_t& allowed) {
        for (int processor = CPU_SETSIZE - 1; processor >= 0; --processor) {
            if (!CPU_ISSET(processor, &allowed)) continue;
            const std::string path = "/tmp/zv-processor-hog-" + std::to_string(processor) + ".lock";
            const int lock = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock < 0) continue;
            if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
                m_lock = lock;
                return processor;
            }
            close(lock);
        }
        return -1;
    }
    void __Run() {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_processor, &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        sched_param parameter{};
        parameter.sched_priority = 1;
        m_realtime.set_value(pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0);
        while (m_running) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            while (m_hogging && m_running && std::chrono::steady_clock::now() < end) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    int m_lock = -1;
    const int m_processor;
    std::promise<bool> m_realtime;
    std::shared_future<bool> m_realtimeKnown = m_realtime.get_future().share();
    std::atomic<bool> m_running{true}, m_hogging{false};
    std::thread m_thread;
};

// An ordinary user's receiver (its socket, the receive buffer of the default rmem_max 212992, no
// real-time priority) kept off its processor 10 ms at a time by a busy host: each frame of 8192-byte
// packets from a 1 Gb/s camera overflows its receive queue, and so would the answers to a resend
// command that asked for all that was lost at once. The frames still come whole.
TEST_F(StreamScenario, AnOrdinaryUsersSmallQueueOverflowsAndTheFramesComeWhole) {
    for (const std::string& ns : {pair->HostNamespace(), pair->CameraNamespace()})
        ASSERT_EQ(0, pair->Exec(ns, "ip link set dev " + (ns == pair->HostNamespace() ? pair->HostInterface()
                                                                                      : pair->CameraInterface()) +
                                        " mtu 9000"));
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof(allowed), &allowed));
    CProcessorHog hog(allowed);
    ASSERT_TRUE(hog.Realtime());
    const int processor = hog.Processor();
    InHost([&] {
        ASSERT_NO_FATAL_FAILURE(DropReceiverPrivileges());
        OpenCamera();
        WriteLittle(port, REG_WIDTH, 2048);
        WriteLittle(port, REG_HEIGHT, 1024);  // 258 packets a frame
        payload = ReadLittle(port, REG_PAYLOAD_SIZE);
        WriteBig(REG_SCPS0, 8192);
        ASSERT_NO_FATAL_FAILURE(PaceCamera(1.0));
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        ASSERT_TRUE(ZvTest::CapReceiveBuffer(uint16_t(ReadBig(REG_SCP0)), 212992));
        Announce(stream, 4);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        // The receive thread is started on the hog's processor, and stays there.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        ASSERT_EQ(0, sched_setaffinity(0, sizeof(one), &one));
        const GC_ERROR started = api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        ASSERT_EQ(0, sched_setaffinity(0, sizeof(allowed), &allowed));
        ASSERT_EQ(GC_ERR_SUCCESS, started);
        hog.Begin();
        WriteLittle(port, REG_ACQUISITION_START, 1);
        for (int frame = 0; frame < 3; ++frame) {
            BUFFER_HANDLE buffer = NextBuffer(event, 5000);
            ASSERT_NE(nullptr, buffer);
            EXPECT_EQ(0, BufferInfo<bool8_t>(stream, buffer, BUFFER_INFO_IS_INCOMPLETE)) << "frame " << frame;
            EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED)) << "frame " << frame;
            ASSERT_EQ(api.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
        }
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_GT(Statistic64(stream, 0x23C), 0u);  // packets were lost, and rescued
        EXPECT_EQ(0u, Statistic64(stream, 0x21C));  // no frame incomplete
        EXPECT_EQ(0u, Statistic64(stream, 0x214));  // none lost
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// CAP_NET_RAW is all the packet ring needs: the namespace check asks nothing of CAP_NET_ADMIN.
TEST_F(StreamScenario, AnOrdinaryUserHoldingOnlyRawSocketsReadsAPacketRing) {
    if (!HoldsCapability(CAP_NET_RAW)) GTEST_SKIP() << "this process may not hold CAP_NET_RAW";
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    InHost([&] {
        ASSERT_NO_FATAL_FAILURE(BecomeUserWithRawSockets());
        ASSERT_NE(0u, getuid());
        OpenCamera();
        ASSERT_NO_FATAL_FAILURE(PaceCamera(50.0));
        DS_HANDLE stream = nullptr;
        EVENT_HANDLE event = nullptr;
        ::testing::internal::CaptureStderr();
        StartStream(4, GENTL_INFINITE, stream, event);
        const std::string debugOutput = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(std::string::npos, debugOutput.find("reads a packet ring of")) << debugOutput;
        ASSERT_NO_FATAL_FAILURE(TakeFrames(stream, event, 5));
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
    unsetenv("ZV_DEBUG_OUTPUT");
}

// Each flush mode on one prepared state: one buffer awaiting delivery, two queued, one not queued.
TEST_F(StreamScenario, FlushModesOnAPreparedQueueState) {
    struct CASE {
        ACQ_QUEUE_TYPE Mode;
        size_t Queued, AwaitDelivery;
    };
    InHost([&] {
        OpenCamera();
        for (const CASE& c : {CASE{ACQ_QUEUE_INPUT_TO_OUTPUT, 0, 3}, CASE{ACQ_QUEUE_OUTPUT_DISCARD, 2, 0},
                              CASE{ACQ_QUEUE_ALL_TO_INPUT, 4, 0}, CASE{ACQ_QUEUE_UNQUEUED_TO_INPUT, 3, 1},
                              CASE{ACQ_QUEUE_ALL_DISCARD, 0, 0}}) {
            SCOPED_TRACE(c.Mode);
            DS_HANDLE stream = nullptr;
            ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
            std::vector<BUFFER_HANDLE> buffers = Announce(stream, 4);
            ASSERT_EQ(api.DSQueueBuffer(stream, buffers[0]), GC_ERR_SUCCESS);
            ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
            ASSERT_EQ(api.DSQueueBuffer(stream, buffers[1]), GC_ERR_SUCCESS);
            ASSERT_EQ(api.DSQueueBuffer(stream, buffers[2]), GC_ERR_SUCCESS);
            ASSERT_EQ(api.DSFlushQueue(stream, c.Mode), GC_ERR_SUCCESS);
            EXPECT_EQ(c.Queued, StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));
            EXPECT_EQ(c.AwaitDelivery, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
            size_t revoked = 0;
            for (BUFFER_HANDLE buffer : buffers)
                revoked += api.DSRevokeBuffer(stream, buffer, nullptr, nullptr) == GC_ERR_SUCCESS ? 1 : 0;
            EXPECT_EQ(4 - c.Queued - c.AwaitDelivery, revoked) << "only buffers in no queue are revoked";
            EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
        }
    });
}

// A buffer the driver gives back without data (status 4) goes to be attached again: here the
// buffer the acquisition waits on when the queues are flushed is filled by the next frame.
TEST_F(StreamScenario, ADetachedBufferIsAttachedAgain) {
    InHost([&] {
        OpenCamera();
        // Paced, so that the first frame after the attach arrives whole on a busy host: a
        // free-running camera of tiny frames outruns a starved receiver and costs frames.
        ASSERT_NO_FATAL_FAILURE(PaceCamera(20.0));
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 2);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        // The camera sends nothing yet: once buffers[0] is waited on, buffers[1] is attached behind it.
        for (int i = 0; i < 5000 && !BufferInfo<bool8_t>(stream, buffers[0], BUFFER_INFO_IS_ACQUIRING); ++i) usleep(1000);
        ASSERT_EQ(1, BufferInfo<bool8_t>(stream, buffers[0], BUFFER_INFO_IS_ACQUIRING));
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
        EXPECT_EQ(buffers[1], NextBuffer(event, 5000)) << "flushed to the output, without data";
        EXPECT_EQ(0, BufferInfo<bool8_t>(stream, buffers[1], BUFFER_INFO_IMAGEPRESENT));
        WriteLittle(port, REG_ACQUISITION_START, 1);
        BUFFER_HANDLE filled = NextBuffer(event, 5000);
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        EXPECT_EQ(buffers[0], filled) << "the detached buffer was attached again";
        EXPECT_EQ(payload, BufferInfo<size_t>(stream, buffers[0], BUFFER_INFO_SIZE_FILLED));
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

TEST_F(StreamScenario, SizeQueryLeavesTheBufferQueuedAndKillEndsAWait) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 2);
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
        WriteLittle(port, REG_ACQUISITION_START, 1);
        size_t size = 0;
        ASSERT_EQ(api.EventGetData(event, nullptr, &size, 5000), GC_ERR_SUCCESS);
        EXPECT_EQ(16u, size);
        EXPECT_EQ(1u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        void* data[2] = {};
        size = 8;
        EXPECT_EQ(api.EventGetData(event, data, &size, 0), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(1u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        size = sizeof(data);
        EXPECT_EQ(api.EventGetData(event, data, &size, 0), GC_ERR_SUCCESS);
        EXPECT_EQ(0u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        WriteLittle(port, REG_ACQUISITION_STOP, 1);

        EXPECT_EQ(api.EventKill(event), GC_ERR_SUCCESS);
        EXPECT_EQ(api.EventGetData(event, data, &size, 5000), GC_ERR_ABORT);
        EXPECT_EQ(api.EventGetData(event, data, &size, 50), GC_ERR_TIMEOUT);
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

TEST_F(StreamScenario, StreamRegistersAndFlushModes) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        EXPECT_EQ(450u, ReadLittle(stream, 0x42C));
        uint32_t zero = 0;
        size_t size = sizeof(zero);
        EXPECT_EQ(api.GCWritePort(stream, 0x42C, &zero, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(450u, ReadLittle(stream, 0x42C));
        WriteLittle(stream, 0x42C, 300);
        EXPECT_EQ(300u, ReadLittle(stream, 0x42C));
        WriteLittle(stream, 0x400, 0);  // ResendMode off reaches the driver at once
        size = sizeof(zero);
        EXPECT_EQ(api.GCWritePort(stream, 0x200, &zero, &size), GC_ERR_ACCESS_DENIED);
        char url[128] = {};
        size = sizeof(url);
        ASSERT_EQ(api.GCGetPortURL(stream, url, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(0, std::strncmp(url, "Local:ZvGVTL_DataStream_Version_1_0_0.xml;1000;", 47)) << url;
        char name[32] = {};
        size = sizeof(name);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.GCGetPortInfo(stream, PORT_INFO_PORTNAME, &type, name, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ("StreamPort", name);

        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 3);
        EXPECT_EQ(3u, ReadLittle(stream, 0x200));
        EXPECT_EQ(api.DSQueueBuffer(stream, buffers[0]), GC_ERR_SUCCESS);
        // Flush modes on a prepared queue state: one queued, two not.
        EXPECT_EQ(1u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
        EXPECT_EQ(1u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EXPECT_EQ(3u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));
        EXPECT_EQ(0u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        EXPECT_EQ(api.DSRevokeBuffer(stream, buffers[1], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        EXPECT_EQ(0u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));
        EXPECT_EQ(api.DSFlushQueue(stream, 5), GC_ERR_NOT_IMPLEMENTED);
        void* base = buffers[1];
        EXPECT_EQ(api.DSRevokeBuffer(stream, buffers[1], &base, nullptr), GC_ERR_SUCCESS);
        EXPECT_EQ(nullptr, base);  // producer memory is freed, not handed back
        EXPECT_EQ(2u, ReadLittle(stream, 0x200));
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

}  // namespace

namespace {

// Random packet loss with resends: every announced buffer stays accounted for (queued or attached,
// awaiting delivery, or held by the application) however the frames end.
TEST_F(StreamScenario, SoakWithRandomLossAccountsForEveryBuffer) {
    InHost([&] {
        OpenCamera();
        EXPECT_EQ(0u, program->Command("0 stream-loss 0.02").find("ok"));
        // 100 frames a second: a gap is asked for (after 40 ms) while its block is still open.
        ASSERT_NO_FATAL_FAILURE(PaceCamera(100.0));
        DS_HANDLE stream = nullptr;
        EVENT_HANDLE event = nullptr;
        std::vector<BUFFER_HANDLE> buffers;
        ASSERT_NO_FATAL_FAILURE(StartStream(6, GENTL_INFINITE, stream, event, &buffers));
        std::vector<BUFFER_HANDLE> held;
        for (int i = 0; i < 150; ++i) {
            BUFFER_HANDLE buffer = NextBuffer(event, 5000);
            ASSERT_NE(nullptr, buffer);
            held.push_back(buffer);
            if (held.size() == 2) {  // the application keeps up to two for a while
                EXPECT_EQ(api.DSQueueBuffer(stream, held.front()), GC_ERR_SUCCESS);
                held.erase(held.begin());
            }
        }
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        ASSERT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Stopped, nothing moves: the lists and the application's hands hold each buffer once.
        EXPECT_EQ(buffers.size(), StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED) +
                                      StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY) + held.size());
        EXPECT_GT(Statistic64(stream, 0x244), 0u);  // resend commands went out
        EXPECT_EQ(0u, Statistic64(stream, 0x224));  // no block id went missing
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// A consumer that waits for and queues frames while another thread stops, flushes and starts the
// stream again, the camera sending all along: the frames come in the camera's order, no call
// hangs, and once stopped every buffer sits in one list once.
TEST_F(StreamScenario, FramesKeepTheirOrderThroughStopsAndFlushesWhileAConsumerWaits) {
    InHost([&] {
        OpenCamera();
        ASSERT_NO_FATAL_FAILURE(PaceCamera(200.0));
        DS_HANDLE stream = nullptr;
        EVENT_HANDLE event = nullptr;
        std::vector<BUFFER_HANDLE> buffers;
        ASSERT_NO_FATAL_FAILURE(StartStream(4, GENTL_INFINITE, stream, event, &buffers));
        std::atomic<bool> running{true};
        std::atomic<int> frames{0};
        std::thread consumer([&] {
            uint64_t lastId = 0;
            while (running) {
                void* data[2] = {};
                size_t size = sizeof(data);
                if (api.EventGetData(event, data, &size, 200) != GC_ERR_SUCCESS) continue;
                // A buffer flushed to the output brings no image, only its last frame's record. A
                // flush that puts every buffer back in the input may take it between the two reads,
                // and its frame ID with it.
                if (BufferInfo<bool8_t>(stream, data[0], BUFFER_INFO_IMAGEPRESENT)) {
                    uint64_t id = 0;
                    size_t idSize = sizeof(id);
                    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
                    const GC_ERROR read = api.DSGetBufferInfo(stream, data[0], BUFFER_INFO_FRAMEID, &type, &id, &idSize);
                    EXPECT_TRUE(read == GC_ERR_SUCCESS || read == GC_ERR_NOT_AVAILABLE) << read;
                    if (read == GC_ERR_SUCCESS) {
                        EXPECT_LT(lastId, id) << "frame " << frames.load();
                        lastId = id;
                        ++frames;
                    }
                }
                // A flush that puts every buffer back in the input may have queued it already.
                const GC_ERROR queued = api.DSQueueBuffer(stream, data[0]);
                EXPECT_TRUE(queued == GC_ERR_SUCCESS || queued == GC_ERR_RESOURCE_IN_USE) << queued;
            }
        });
        for (int round = 0; round < 30; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (round % 3 == 0) EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
            EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
            EXPECT_EQ(api.DSFlushQueue(stream, round % 2 ? ACQ_QUEUE_ALL_DISCARD : ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS);
            EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
            EXPECT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        }
        // Frames still come after the last start.
        const int before = frames;
        for (int i = 0; i < 500 && frames < before + 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_LE(before + 5, frames.load());
        running = false;
        consumer.join();
        WriteLittle(port, REG_ACQUISITION_STOP, 1);
        ASSERT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EXPECT_EQ(buffers.size(), StreamInfo<size_t>(stream, STREAM_INFO_NUM_QUEUED));
        EXPECT_EQ(0u, StreamInfo<size_t>(stream, STREAM_INFO_NUM_AWAIT_DELIVERY));
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
    });
}

// The aravis fake camera: 512x512 Mono8, no resends, 1% of its packets dropped, block ids that
// start at 65401 and wrap to 1. Incomplete frames are counted, the wrap is no missing block and
// frames keep coming after it.
class AravisStream : public GVTLTest {};

// The camera's own description, read through its first URL: the register AcquisitionStart writes.
uint64_t AcquisitionStartAddress(GVTL_API& api, PORT_HANDLE port) {
    return ZvTest::DescribedRegisterAddress(
        [&](uint64_t address, void* data, size_t size) { return api.GCReadPort(port, address, data, &size) == GC_ERR_SUCCESS; },
        "AcquisitionStart");
}

TEST_F(AravisStream, StreamsAcrossTheBlockIdWrapWithLoss) {
    ZV_REQUIRE_NETNS();
    const char* fake = "/usr/bin/arv-fake-gv-camera-0.8";
    if (access(fake, X_OK) != 0) GTEST_SKIP() << fake << " is not installed (aravis-tools)";
    ZvTest::CNetnsPair pair;
    const pid_t camera = pair.Spawn(pair.CameraNamespace(), {fake, "-i", pair.CameraInterface(), "-s", "GVSP01", "-r", "10"});
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        TL_HANDLE tl = nullptr;
        IF_HANDLE iface = nullptr;
        DEV_HANDLE device = nullptr;
        PORT_HANDLE port = nullptr;
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
        char id[64] = {};
        size_t size = sizeof(id);
        ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
        GC_ERROR opened = GC_ERR_ERROR;
        for (int attempt = 0; attempt < 50 && opened != GC_ERR_SUCCESS; ++attempt) {
            opened = api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_CONTROL, &device);
            if (opened != GC_ERR_SUCCESS) usleep(100000);  // the fake is still starting
        }
        ASSERT_EQ(opened, GC_ERR_SUCCESS);
        ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
        const uint64_t start = AcquisitionStartAddress(api, port);
        ASSERT_NE(0u, start);
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> buffers(8);
        for (auto& buffer : buffers) ASSERT_EQ(api.DSAllocAndAnnounceBuffer(stream, 512 * 512, nullptr, &buffer), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        const uint32_t one = htonl(1);
        size = sizeof(one);
        ASSERT_EQ(api.GCWritePort(port, start, &one, &size), GC_ERR_SUCCESS);
        bool wrapped = false;
        uint64_t previous = 0;
        int afterWrap = 0;
        for (int frame = 0; frame < 400 && afterWrap < 10; ++frame) {
            void* data[2] = {};
            size = sizeof(data);
            ASSERT_EQ(api.EventGetData(event, data, &size, 5000), GC_ERR_SUCCESS);
            uint64_t blockId = 0;
            size_t infoSize = sizeof(blockId);
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            if (api.DSGetBufferInfo(stream, data[0], BUFFER_INFO_FRAMEID, &type, &blockId, &infoSize) == GC_ERR_SUCCESS) {
                wrapped = wrapped || (previous > 65000 && blockId < 1000);
                previous = blockId;
            }
            if (wrapped) ++afterWrap;
            ASSERT_EQ(api.DSQueueBuffer(stream, data[0]), GC_ERR_SUCCESS);
        }
        EXPECT_TRUE(wrapped);
        EXPECT_EQ(10, afterWrap);
        uint64_t incomplete = 0, missing = 0;
        size = sizeof(uint64_t);
        api.GCReadPort(stream, 0x21C, &incomplete, &size);
        api.GCReadPort(stream, 0x224, &missing, &size);
        EXPECT_GT(incomplete, 0u);
        EXPECT_EQ(0u, missing);
        EXPECT_EQ(api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        EXPECT_EQ(api.TLClose(tl), GC_ERR_SUCCESS);
        GVTLTest::TearDown();
    });
    pair.Stop(camera);
    setenv("ZV_GIGE_ADAPTERS", "", 1);
}

}  // namespace

namespace {

// A close while another thread waits for a buffer ends the wait; nothing is left running.
TEST_F(StreamScenario, CloseWhileAnotherThreadWaits) {
    InHost([&] {
        OpenCamera();
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &stream), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> buffers = Announce(stream, 2);
        EXPECT_EQ(api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        std::atomic<GC_ERROR> waited{GC_ERR_SUCCESS};
        std::atomic<bool> waiting{false};
        std::thread waiter([&] {
            void* data[2] = {};
            size_t size = sizeof(data);
            waiting = true;
            waited = api.EventGetData(event, data, &size, GENTL_INFINITE);  // the camera sends nothing
        });
        while (!waiting) std::this_thread::yield();
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);  // stops, ends the wait, then destroys
        waiter.join();
        EXPECT_NE(GC_ERR_SUCCESS, waited.load());
        EXPECT_EQ(api.DSClose(stream), GC_ERR_INVALID_HANDLE);
    });
}

// Two cameras, one stream each: a buffer of one stream is refused by the other, and the devices
// close in either order with their streams open.
TEST(TwoStreams, ABufferOfAnotherStreamIsRefused) {
    ZV_REQUIRE_NETNS();
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"192.168.77.2/24", "192.168.77.3/24"};
    ZvTest::CNetnsPair pair(options);
    GvcpTest::CSimProgram program(pair, {"-a", "192.168.77.2/24", "-n", "2"});
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        class CTwo : public GVTLTest {
        public:
            void TestBody() override {}
            void Run() {
                SetUpTestSuite();
                ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
                TL_HANDLE tl = nullptr;
                IF_HANDLE iface = nullptr;
                ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
                ASSERT_EQ(api.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
                char id[64] = {};
                size_t size = sizeof(id);
                ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
                ASSERT_EQ(api.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
                DEV_HANDLE devices[2] = {};
                DS_HANDLE streams[2] = {};
                BUFFER_HANDLE buffers[2] = {};
                const char* addresses[2] = {"IP::192.168.77.2", "IP::192.168.77.3"};
                for (int i = 0; i < 2; ++i) {
                    ASSERT_EQ(api.IFOpenDevice(iface, addresses[i], DEVICE_ACCESS_CONTROL, &devices[i]), GC_ERR_SUCCESS);
                    ASSERT_EQ(api.DevOpenDataStream(devices[i], "DataStream0", &streams[i]), GC_ERR_SUCCESS);
                    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(streams[i], 4096, nullptr, &buffers[i]), GC_ERR_SUCCESS);
                }
                EXPECT_EQ(api.DSQueueBuffer(streams[1], buffers[0]), GC_ERR_INVALID_HANDLE);
                size_t value = 0;
                size = sizeof(value);
                INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
                EXPECT_EQ(api.DSGetBufferInfo(streams[1], buffers[0], BUFFER_INFO_SIZE, &type, &value, &size),
                          GC_ERR_INVALID_HANDLE);
                SINGLE_CHUNK_DATA chunk;
                size = 1;
                EXPECT_EQ(api.DSGetBufferChunkData(streams[0], buffers[1], &chunk, &size), GC_ERR_INVALID_HANDLE);
                EXPECT_EQ(api.DSQueueBuffer(streams[0], buffers[0]), GC_ERR_SUCCESS);
                // Second device first, each with its stream still open.
                EXPECT_EQ(api.DevClose(devices[1]), GC_ERR_SUCCESS);
                EXPECT_EQ(api.DevClose(devices[0]), GC_ERR_SUCCESS);
                EXPECT_EQ(api.DSClose(streams[0]), GC_ERR_INVALID_HANDLE);
                EXPECT_EQ(api.TLClose(tl), GC_ERR_SUCCESS);
                TearDown();
            }
        } two;
        two.Run();
    });
    setenv("ZV_GIGE_ADAPTERS", "", 1);
}

}  // namespace

namespace {

// A camera with two stream channels: "DataStream1" is channel 1 (SCP1, SCPS1, SCDA1 at +0x40),
// both streams get frames at once, and they close in either order, the second by closing the
// device with it open.
class TwoChannelStream : public StreamScenario {
protected:
    TwoChannelStream() { simArguments = {"-a", "192.168.77.2/24", "-s", "2"}; }
};

TEST_F(TwoChannelStream, EachStreamOnItsOwnChannelClosedInEitherOrder) {
    InHost([&] {
        OpenCamera();
        EXPECT_EQ(2u, ReadBig(0x0904));
        WriteBig(REG_SCPS0 + CHANNEL_STRIDE, 1000);
        for (int closedFirst : {0, 1}) {
            SCOPED_TRACE(closedFirst);
            if (!device) {
                ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
                ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
                WriteBig(REG_HEARTBEAT_TIMEOUT, 600000);
            }
            uint32_t count = 0;
            ASSERT_EQ(api.DevGetNumDataStreams(device, &count), GC_ERR_SUCCESS);
            EXPECT_EQ(2u, count);
            DS_HANDLE streams[2] = {};
            EVENT_HANDLE events[2] = {};
            uint32_t ports[2] = {};
            for (uint32_t i = 0; i < 2; ++i) {
                const std::string id = "DataStream" + std::to_string(i);
                ASSERT_EQ(api.DevOpenDataStream(device, id.c_str(), &streams[i]), GC_ERR_SUCCESS) << id;
                EXPECT_EQ(HOST_ADDRESS, ReadBig(REG_SCDA0 + i * CHANNEL_STRIDE));
                ports[i] = ReadBig(REG_SCP0 + i * CHANNEL_STRIDE);
                EXPECT_NE(0u, ports[i]);
                Announce(streams[i], 3);
                ASSERT_EQ(api.DSFlushQueue(streams[i], ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
                ASSERT_EQ(api.GCRegisterEvent(streams[i], EVENT_NEW_BUFFER, &events[i]), GC_ERR_SUCCESS);
                ASSERT_EQ(api.DSStartAcquisition(streams[i], ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
            }
            EXPECT_NE(ports[0], ports[1]);
            WriteLittle(port, REG_ACQUISITION_START, 1);
            for (uint32_t i = 0; i < 2; ++i) {
                BUFFER_HANDLE buffer = NextBuffer(events[i], 5000);
                ASSERT_NE(nullptr, buffer) << "stream " << i;
                EXPECT_EQ(payload, BufferInfo<size_t>(streams[i], buffer, BUFFER_INFO_SIZE_FILLED));
                EXPECT_EQ(0, BufferInfo<bool8_t>(streams[i], buffer, BUFFER_INFO_IS_INCOMPLETE));
            }
            // The other stream goes on with its own channel while the first is closed.
            const int other = 1 - closedFirst;
            EXPECT_EQ(api.DSClose(streams[closedFirst]), GC_ERR_SUCCESS);
            EXPECT_EQ(ports[other], ReadBig(REG_SCP0 + other * CHANNEL_STRIDE));
            EXPECT_EQ(api.DSFlushQueue(streams[other], ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
            EXPECT_NE(nullptr, NextBuffer(events[other], 5000));
            WriteLittle(port, REG_ACQUISITION_STOP, 1);
            EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);  // deletes the other stream, once
            EXPECT_EQ(api.DSClose(streams[other]), GC_ERR_INVALID_HANDLE);
            device = nullptr;
            port = nullptr;
        }
    });
}

}  // namespace
