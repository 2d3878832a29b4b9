// The process-wide set of simulated USB2 cameras, their open handles and the faults of the
// base-library calls, shared by every module that loads this library.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "sim/USB2Sim.h"

namespace ZvSim {

namespace {

constexpr int MAX_DEFAULT_CAMERAS = 64;
// Taken from the enumeration's last entry, so the arrays grow when a call is added before Count.
constexpr size_t CALL_KINDS = static_cast<size_t>(USB2_CALL::Count);

struct CALL_FAULT {
    int32_t Status = 0;
    uint32_t Count = 0;
    uint32_t Skip = 0;
};

struct OPEN_HANDLE {
    std::shared_ptr<CUSB2SimCamera> Camera;
    uint32_t Access = 0;
};

struct REGISTRY {
    std::mutex Lock;
    std::vector<std::shared_ptr<CUSB2SimCamera>> Cameras;
    std::map<uint64_t, OPEN_HANDLE> Handles;
    // Raised before it is handed out: the first handle is 0x5510.
    uint64_t NextHandle = 0x5500;
    std::array<CALL_FAULT, CALL_KINDS> Faults{};
    std::array<uint32_t, CALL_KINDS> Counts{};
    uint32_t Growth = 0;
    uint32_t GrowthSerial = 0;
};

REGISTRY& Registry() {
    // Built once, on first use, and never deleted, so a module that still calls in while the
    // process exits finds it alive. The initialiser must not call a function that itself uses
    // Registry().
    static REGISTRY* registry = [] {
        auto* created = new REGISTRY;
        const char* text = std::getenv("ZV_SIM_USB2");
        // Text that is no number and negative numbers give no cameras; "100" gives 64.
        const int count = text != nullptr ? std::min(std::atoi(text), MAX_DEFAULT_CAMERAS) : 0;
        for (int i = 0; i < count; ++i) {
            char serial[16];
            std::snprintf(serial, sizeof(serial), "U2SIM%04d", i + 1);
            created->Cameras.push_back(std::make_shared<CUSB2SimCamera>(USB2Identity(serial)));
        }
        return created;
    }();
    return *registry;
}

// A value out of range falls into the last slot, GetImage's, instead of past the end of the
// arrays.
size_t Slot(USB2_CALL call) { return std::min(static_cast<size_t>(call), CALL_KINDS - 1); }

}  // namespace

CAMERA_IDENTITY USB2Identity(const std::string& serialNumber) {
    CAMERA_IDENTITY identity;
    identity.ModelName = "ZvSimU2";
    identity.FamilyName = "ZvSimU2";
    identity.SerialNumber = serialNumber;
    identity.SensorWidth = 640;
    identity.SensorHeight = 480;
    return identity;
}

size_t USB2CameraCount() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return Registry().Cameras.size();
}

std::shared_ptr<CUSB2SimCamera> USB2Camera(size_t index) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return index < Registry().Cameras.size() ? Registry().Cameras[index] : nullptr;
}

std::vector<std::shared_ptr<CUSB2SimCamera>> USB2Cameras() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Returns a copy, so the caller can walk it without the lock while cameras are added or
    // removed.
    return Registry().Cameras;
}

std::shared_ptr<CUSB2SimCamera> USB2AddCamera(const CAMERA_IDENTITY& identity) {
    auto camera = std::make_shared<CUSB2SimCamera>(identity);
    std::lock_guard<std::mutex> guard(Registry().Lock);
    Registry().Cameras.push_back(camera);
    return camera;
}

void USB2RemoveCamera(const std::shared_ptr<CUSB2SimCamera>& camera) {
    // Unplugging comes first because open handles share ownership: the camera object may live on
    // after it leaves the list, and its handles must find it disconnected.
    if (camera) camera->Unplug();
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto& cameras = Registry().Cameras;
    cameras.erase(std::remove(cameras.begin(), cameras.end(), camera), cameras.end());
}

void USB2RemoveAllCameras() {
    std::vector<std::shared_ptr<CUSB2SimCamera>> removed;
    {
        std::lock_guard<std::mutex> guard(Registry().Lock);
        // The list is emptied in one step under the lock; the cameras are unplugged afterwards
        // without it.
        removed.swap(Registry().Cameras);
    }
    for (const auto& camera : removed) camera->Unplug();
}

void USB2FailCalls(USB2_CALL call, int32_t status, uint32_t count, uint32_t skip) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Replaces a fault still pending for the same call.
    Registry().Faults[Slot(call)] = CALL_FAULT{status, count, skip};
}

void USB2GrowNextEnumeration(uint32_t extra) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    Registry().Growth = extra;
}

uint32_t USB2CallCount(USB2_CALL call) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return Registry().Counts[Slot(call)];
}

size_t USB2OpenHandleCount() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return Registry().Handles.size();
}

void USB2ResetControl() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // NextHandle and GrowthSerial are left alone, so handles still open are not overwritten by new
    // ones and late serials go on counting.
    Registry().Faults.fill(CALL_FAULT());
    Registry().Counts.fill(0);
    Registry().Growth = 0;
}

int32_t USB2BeginCall(USB2_CALL call) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Calls that are about to fail are counted too.
    ++Registry().Counts[Slot(call)];
    CALL_FAULT& fault = Registry().Faults[Slot(call)];
    // Skips are used up before failures: with skip 1 and count 2, four calls return 0, the status,
    // the status and 0.
    if (fault.Skip > 0) {
        --fault.Skip;
        return 0;
    }
    if (fault.Count == 0) return 0;
    --fault.Count;
    return fault.Status;
}

std::vector<std::string> USB2EnumerationRecords(bool withData) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    std::vector<std::string> records;
    // RecordText takes the camera's lock while the registry's is held. CUSB2SimCamera's methods do
    // not take the registry's lock, and must not start to, or the two could deadlock.
    for (const auto& camera : Registry().Cameras)
        if (camera->IsConnected()) records.push_back(camera->RecordText());
    // The size query leaves the growth pending: with two cameras and a growth of 1 it yields two
    // records, and the data call after it three.
    if (withData) {
        // Cameras that came between the size query and this call, never openable.
        for (; Registry().Growth > 0; --Registry().Growth) {
            char serial[16];
            // The remainder keeps the number to four digits, so the serial has a fixed length and
            // fits the array.
            std::snprintf(serial, sizeof(serial), "U2LATE%04u", ++Registry().GrowthSerial % 10000);
            records.push_back(std::string("<VENDOR>Zorvin</VENDOR><MODEL>ZvSimU2</MODEL><SN>") + serial +
                              "</SN><DISPLAY>late camera</DISPLAY>");
        }
    }
    return records;
}

std::shared_ptr<CUSB2SimCamera> USB2FindByRecord(const std::string& name) {
    if (name.empty()) return nullptr;
    std::lock_guard<std::mutex> guard(Registry().Lock);
    for (const auto& camera : Registry().Cameras) {
        if (!camera->IsConnected()) continue;
        // Both texts are cut to one record's length and must then be equal, so a longer record
        // text is found by its first 768 bytes, but a shorter beginning of it finds nothing.
        const std::string record = camera->RecordText().substr(0, USB2_RECORD_SIZE);
        if (record == name.substr(0, USB2_RECORD_SIZE)) return camera;
    }
    return nullptr;
}

uint64_t USB2OpenHandle(const std::shared_ptr<CUSB2SimCamera>& camera, uint32_t access) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Handle values are not reused after a close, so a stale handle is looked up in vain and does
    // not reach another camera.
    const uint64_t handle = Registry().NextHandle += 0x10;
    Registry().Handles[handle] = OPEN_HANDLE{camera, access};
    return handle;
}

std::shared_ptr<CUSB2SimCamera> USB2HandleCamera(uint64_t handle, uint32_t* access) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    const auto found = Registry().Handles.find(handle);
    if (found == Registry().Handles.end()) return nullptr;
    if (access != nullptr) *access = found->second.Access;
    return found->second.Camera;
}

bool USB2CloseHandle(uint64_t handle) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // False for a second close of the same handle.
    return Registry().Handles.erase(handle) > 0;
}

bool USB2IsOpen(const std::shared_ptr<CUSB2SimCamera>& camera) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return std::any_of(Registry().Handles.begin(), Registry().Handles.end(),
                       [&](const std::pair<const uint64_t, OPEN_HANDLE>& entry) { return entry.second.Camera == camera; });
}

}  // namespace ZvSim
