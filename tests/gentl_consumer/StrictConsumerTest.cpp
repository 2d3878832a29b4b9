// Each producer as a strict GenTL 1.5 consumer uses it: every function of the standard resolved at
// load, where one missing name refuses the whole producer; then the interfaces listed, the camera
// opened, features read through the camera's description, and frames streamed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <GenApi/Pointer.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "NetnsSupport.h"
#include "ProducerNodeMap.h"
#include "gentl/GenTL.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

namespace {

// One pointer for each entry of ZV_GENTL_FUNCTIONS. Bind walks the same list, so a function added
// there is both declared and resolved without further edits.
struct GENTL_API {
#define ZV_TEST_POINTER(name, args) P##name name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_TEST_POINTER)
#undef ZV_TEST_POINTER
};

// More frames than buffers, so the run passes only if buffers are queued again and come back
// filled.
constexpr size_t kFrames = 20;
constexpr size_t kBuffers = 4;

// The producer loaded (for good, as a consumer keeps it) and bound; the names that did not
// resolve, as the consumer reports them.
std::string Bind(const char* path, GENTL_API& api) {
    // RTLD_LOCAL keeps the producers apart, since each exports the same function names; RTLD_NOW
    // makes an unresolved symbol inside the producer fail here and not at a later call.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return dlerror();
    std::string missing;
// Collects each missing name instead of stopping at the first, so one run reports them all.
#define ZV_TEST_BIND(name, args)                                             \
    api.name = reinterpret_cast<P##name>(dlsym(library, #name));             \
    if (api.name == nullptr) missing += " " #name;
    ZV_GENTL_FUNCTIONS(ZV_TEST_BIND)
#undef ZV_TEST_BIND
    return missing.empty() ? std::string() : "undefined symbols:" + missing;
}

// T must be the type the command delivers, as its size is what the producer is offered. A failed
// query is recorded and the zero value returned, so the caller goes on.
template <typename T>
T BufferInfo(const GENTL_API& api, DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    T value{};
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetBufferInfo(stream, buffer, command, &type, &value, &size)) << command;
    return value;
}

// Stricter than BufferInfo: the data type and the size the producer reports must match as well. It
// asks for part 0 only.
template <typename T>
T PartInfo(const GENTL_API& api, DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_PART_INFO_CMD command,
           INFO_DATATYPE expectedType) {
    T value{};
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetBufferPartInfo(stream, buffer, 0, command, &type, &value, &size)) << command;
    EXPECT_EQ(expectedType, type) << command;
    EXPECT_EQ(sizeof(T), size) << command;
    return value;
}

// The one part of a single-part buffer says what the buffer says of its image.
void ExpectOnePartLikeTheBuffer(const GENTL_API& api, DS_HANDLE stream, BUFFER_HANDLE buffer) {
    uint32_t parts = 0;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetNumBufferParts(stream, buffer, &parts));
    EXPECT_EQ(1u, parts);
    EXPECT_EQ(BufferInfo<void*>(api, stream, buffer, BUFFER_INFO_BASE),
              PartInfo<void*>(api, stream, buffer, BUFFER_PART_INFO_BASE, INFO_DATATYPE_PTR));
    EXPECT_EQ(BufferInfo<size_t>(api, stream, buffer, BUFFER_INFO_SIZE_FILLED),
              PartInfo<size_t>(api, stream, buffer, BUFFER_PART_INFO_DATA_SIZE, INFO_DATATYPE_SIZET));
    EXPECT_EQ(size_t(PART_DATATYPE_2D_IMAGE),
              PartInfo<size_t>(api, stream, buffer, BUFFER_PART_INFO_DATA_TYPE, INFO_DATATYPE_SIZET));
    EXPECT_EQ(BufferInfo<uint64_t>(api, stream, buffer, BUFFER_INFO_PIXELFORMAT),
              PartInfo<uint64_t>(api, stream, buffer, BUFFER_PART_INFO_DATA_FORMAT, INFO_DATATYPE_UINT64));
    EXPECT_EQ(BufferInfo<uint64_t>(api, stream, buffer, BUFFER_INFO_PIXELFORMAT_NAMESPACE),
              PartInfo<uint64_t>(api, stream, buffer, BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE, INFO_DATATYPE_UINT64));
    // The first pair names its type so that the type of the list can be deduced; the others
    // convert to it.
    for (const auto& [part, whole] : {std::pair{BUFFER_PART_INFO_WIDTH, BUFFER_INFO_WIDTH},
                                      {BUFFER_PART_INFO_HEIGHT, BUFFER_INFO_HEIGHT},
                                      {BUFFER_PART_INFO_XOFFSET, BUFFER_INFO_XOFFSET},
                                      {BUFFER_PART_INFO_YOFFSET, BUFFER_INFO_YOFFSET},
                                      {BUFFER_PART_INFO_XPADDING, BUFFER_INFO_XPADDING},
                                      {BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, BUFFER_INFO_DELIVERED_IMAGEHEIGHT}})
        EXPECT_EQ(BufferInfo<size_t>(api, stream, buffer, whole),
                  PartInfo<size_t>(api, stream, buffer, part, INFO_DATATYPE_SIZET));
    // From here on the refusals: an index past the only part, a command that does not apply, a
    // null result pointer, and a stream handle passed where a buffer is expected.
    size_t value = 0, size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(GC_ERR_INVALID_INDEX,
              api.DSGetBufferPartInfo(stream, buffer, 1, BUFFER_PART_INFO_WIDTH, &type, &value, &size));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED,
              api.DSGetBufferPartInfo(stream, buffer, 0, BUFFER_PART_INFO_SOURCE_ID, &type, &value, &size));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, api.DSGetNumBufferParts(stream, buffer, nullptr));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, api.DSGetNumBufferParts(stream, stream, &parts));
}

// The first interface that lists a camera, opened; null when none does.
IF_HANDLE InterfaceWithACamera(const GENTL_API& api, TL_HANDLE tl) {
    // The list is updated first because the count and the indexes refer to the last update.
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLUpdateInterfaceList(tl, nullptr, 1000));
    uint32_t interfaces = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLGetNumInterfaces(tl, &interfaces));
    for (uint32_t i = 0; i < interfaces; ++i) {
        char id[256] = {};
        size_t size = sizeof(id);
        IF_HANDLE iface = nullptr;
        // An interface that cannot be named or opened is passed over without failing the test; the
        // caller's check for null catches the case where none is left.
        if (api.TLGetInterfaceID(tl, i, id, &size) != GC_ERR_SUCCESS || api.TLOpenInterface(tl, id, &iface) != GC_ERR_SUCCESS)
            continue;
        uint32_t devices = 0;
        if (api.IFUpdateDeviceList(iface, nullptr, 1000) == GC_ERR_SUCCESS &&
            api.IFGetNumDevices(iface, &devices) == GC_ERR_SUCCESS && devices > 0)
            return iface;
        // Closed before the next is tried, so the interface returned is the only one left open,
        // and closing it is up to the caller.
        api.IFClose(iface);
    }
    return nullptr;
}

// Sets the host up before the camera starts and takes it down in the opposite order. A failed
// ASSERT leaves only this function, so the caller still closes the device.
void Stream(const GENTL_API& api, DEV_HANDLE device, NODE_MAP& camera) {
    uint32_t streams = 0;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevGetNumDataStreams(device, &streams));
    ASSERT_GE(streams, 1u);
    char id[256] = {};
    size_t size = sizeof(id);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevGetDataStreamID(device, 0, id, &size));
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(device, id, &stream));
    DEV_HANDLE parent = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSGetParentDev(stream, &parent));
    EXPECT_EQ(device, parent);

    // Read before the buffers are made, since each must hold one whole payload.
    const size_t payload = size_t(camera.Int("PayloadSize"));
    ASSERT_GT(payload, 0u);
    std::vector<BUFFER_HANDLE> buffers(kBuffers);
    for (BUFFER_HANDLE& buffer : buffers) {
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer));
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(stream, buffer));
    }
    EVENT_HANDLE event = nullptr;
    // Registered before acquisition starts, so that no buffer is filled without an event to
    // announce it.
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event));
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
    // The camera starts last, when buffers are queued and the stream is running; otherwise its
    // first frames could find no place to go.
    GenApi::CCommandPtr(camera.map._GetNode("AcquisitionStart"))->Execute();
    size_t whole = 0;
    for (size_t frame = 0; frame < kFrames; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        // Set again for each frame, because the call writes the size it delivered into the same
        // variable.
        size = sizeof(data);
        ASSERT_EQ(GC_ERR_SUCCESS, api.EventGetData(event, &data, &size, 5000)) << "frame " << frame;
        // Looked at before the buffer is queued again, after which the producer may overwrite it.
        if (frame == 0) ExpectOnePartLikeTheBuffer(api, stream, data.BufferHandle);
        if (!BufferInfo<bool8_t>(api, stream, data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE)) ++whole;
        // Without this the four buffers would be used up and the fifth frame would time out.
        ASSERT_EQ(GC_ERR_SUCCESS, api.DSQueueBuffer(stream, data.BufferHandle));
    }
    // Incomplete frames are delivered too, so the 20 events alone do not prove 20 whole frames.
    EXPECT_EQ(kFrames, whole);
    GenApi::CCommandPtr(camera.map._GetNode("AcquisitionStop"))->Execute();
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT));
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCUnregisterEvent(stream, EVENT_NEW_BUFFER));
    // Takes the buffers out of the stream's queues, as a buffer still queued cannot be revoked.
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD));
    // The producer allocated the memory and frees it here, so the pointers the call could hand
    // back are not asked for.
    for (BUFFER_HANDLE buffer : buffers) EXPECT_EQ(GC_ERR_SUCCESS, api.DSRevokeBuffer(stream, buffer, nullptr, nullptr));
    EXPECT_EQ(GC_ERR_SUCCESS, api.DSClose(stream));
}

// Load, list, open, read, stream, close: the whole life of a consumer of the producer.
void UseAsStrictConsumer(const char* path) {
    GENTL_API api;
    const std::string refused = Bind(path, api);
    // Must stop here on failure: the calls below go through the bound pointers, and a missing one
    // is null.
    ASSERT_EQ("", refused) << path;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCInitLib());
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpen(&tl));
    IF_HANDLE iface = InterfaceWithACamera(api, tl);
    // The camera has to exist before this function is called, as the interfaces are searched only
    // once.
    ASSERT_NE(nullptr, iface);
    TL_HANDLE system = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFGetParentTL(iface, &system));
    EXPECT_EQ(tl, system);

    char id[256] = {};
    size_t size = sizeof(id);
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFGetDeviceID(iface, 0, id, &size));
    DEV_HANDLE device = nullptr;
    // Control access is needed because Stream executes commands on the camera, which write to it.
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFOpenDevice(iface, id, DEVICE_ACCESS_CONTROL, &device));
    IF_HANDLE parent = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevGetParentIF(device, &parent));
    EXPECT_EQ(iface, parent);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevGetPort(device, &port));
    {
        // The node map works through the device's port, so this block ends its life before the
        // device is closed.
        NODE_MAP camera(api, port, "Device");
        ASSERT_TRUE(camera.connected);
        EXPECT_GT(camera.Int("Width"), 0);
        EXPECT_GT(camera.Int("Height"), 0);
        Stream(api, device, camera);
    }
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevClose(device));
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFClose(iface));
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLClose(tl));
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCCloseLib());
}

// The process id keeps test processes that run side by side from using the same serial: process
// 4321 gets "P4321N1".
std::string Serial() { return "P" + std::to_string(getpid()) + "N1"; }

}  // namespace

// The cache directory and the camera are in place before the producer is loaded. Each run has a
// fresh directory, so no description cached by an earlier run is used. mkdtemp writes the name it
// chose into the array, which therefore cannot be a string literal.
TEST(StrictConsumer, UsesTheUSB3VisionProducer) {
    char cache[] = "/tmp/zv_strict_consumer_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(cache));
    setenv("ZV_U3V_CACHE_DIR", cache, 1);
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = Serial();
    const auto camera = ZvSim::U3VAddCamera(identity);
    UseAsStrictConsumer(ZV_U3V_CTI);
    ZvSim::U3VRemoveAllCameras();
    std::filesystem::remove_all(cache);
}

// The camera set belongs to the process, so the camera added here is the one the loaded producer
// lists. Removing it afterwards keeps it from tests that run later in the process.
TEST(StrictConsumer, UsesTheUSB2Producer) {
    const auto camera = ZvSim::USB2AddCamera(ZvSim::USB2Identity(Serial()));
    UseAsStrictConsumer(ZV_USB2_CTI);
    ZvSim::USB2RemoveAllCameras();
}

TEST(StrictConsumer, UsesTheGigEVisionProducer) {
    ZV_REQUIRE_NETNS();
    ZvTest::CNetnsPair pair;
    // A 100 Mbit/s link: every frame is still asked of the producer whole, also of a receiver that
    // a sanitizer and a busy host slow down; the full-speed paths have tests of their own.
    GvcpTest::CSimProgram camera(pair, {"-a", "192.168.77.2/24", "-l", "100"});
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    // The whole life of the consumer, from loading the producer to closing it, runs in the host's
    // namespace, where its end of the pair is.
    pair.RunIn(pair.HostNamespace(), [] { UseAsStrictConsumer(ZV_GIGE_CTI); });
    // The environment outlives the test, so the name of this pair's interface is not left behind
    // for later tests.
    setenv("ZV_GIGE_ADAPTERS", "", 1);
}
