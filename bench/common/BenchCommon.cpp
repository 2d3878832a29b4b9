/*
 * Drives a producer through its GenTL calls as a minimal consumer, with the environment set-up and
 * the median that such runs need. Open() goes down from system to interface, device and data
 * stream, then gives the stream its buffers and starts it; WaitForBuffer() takes filled buffers
 * off the event, and the destructor closes the chain from the bottom up. The handles are the
 * shared state: a null one is a level that was not reached. GenTL failures mostly end the process
 * in Check(), so later steps can rely on earlier ones.
 */
#include "BenchCommon.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "sim/SimCameraRegisters.h"

namespace ZvBench {

void Check(GC_ERROR code, const char* what) {
    if (code != GC_ERR_SUCCESS) {
        std::fprintf(stderr, "%s failed: %d\n", what, code);
        std::exit(1);
    }
}

void SetUpEnvironment() {
    const std::string folder = std::filesystem::path(ZV_CTI_PATH).parent_path().string();
    // The producer folder replaces what the caller has set (last argument 1); the variables below
    // use 0, so a value already in the environment wins.
    setenv("GENICAM_GENTL64_PATH", folder.c_str(), 1);
    setenv("ZV_U3V_CACHE_DIR", "/tmp", 0);
    // The client library loads every producer of the folder: no GigE discovery on the machine's network.
    setenv("ZV_GIGE_ADAPTERS", "", 0);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
        setenv(name, "/tmp", 0);
    }
}

// Sorts a copy, so the caller's order of rounds is kept. The list must not be empty. Seven values
// give the fourth in order; two give the larger.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

ZvSim::CAMERA_IDENTITY CameraIdentity(const std::string& serialPrefix) {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = serialPrefix + std::to_string(getpid());
    identity.SensorWidth = kWidth;
    identity.SensorHeight = kHeight;
    return identity;
}

void PrintSetup(int rounds) {
    std::printf("%zux%zu Mono8, %zu buffers, %d rounds of %.1f s per side, medians\n", kWidth, kHeight, kBuffers,
                rounds, MeasureSeconds());
}

CProducerLoop::CProducerLoop(const char* ctiPath) : m_Lib(ctiPath) { Check(m_Lib.GCInitLib(), "GCInitLib"); }

GC_ERROR CProducerLoop::Open(bool triggered) {
    Check(m_Lib.TLOpen(&m_TL), "TLOpen");
    Check(m_Lib.TLUpdateInterfaceList(m_TL, nullptr, 0), "TLUpdateInterfaceList");
    char id[256] = {};
    size_t size = sizeof(id);
    Check(m_Lib.TLGetInterfaceID(m_TL, 0, id, &size), "TLGetInterfaceID");
    Check(m_Lib.TLOpenInterface(m_TL, id, &m_Interface), "TLOpenInterface");
    Check(m_Lib.IFUpdateDeviceList(m_Interface, nullptr, 1000), "IFUpdateDeviceList");
    size = sizeof(id);
    Check(m_Lib.IFGetDeviceID(m_Interface, 0, id, &size), "IFGetDeviceID");
    Check(m_Lib.IFOpenDevice(m_Interface, id, DEVICE_ACCESS_CONTROL, &m_Device), "IFOpenDevice");
    Check(m_Lib.DevGetPort(m_Device, &m_Port), "DevGetPort");
    WritePort(ZvSim::Reg::PIXEL_FORMAT, ZvSim::PIXEL_MONO8);
    WritePort(ZvSim::Reg::TRIGGER_MODE, triggered ? 1 : 0);
    size = sizeof(id);
    Check(m_Lib.DevGetDataStreamID(m_Device, 0, id, &size), "DevGetDataStreamID");
    const GC_ERROR opened = m_Lib.DevOpenDataStream(m_Device, id, &m_Stream);
    if (opened != GC_ERR_SUCCESS) {
        // Nulled so that the destructor skips DSClose and, m_Event being null too, the stop
        // sequence, while it still closes the device and the levels above.
        m_Stream = nullptr;
        return opened;
    }
    Check(m_Lib.GCRegisterEvent(m_Stream, EVENT_NEW_BUFFER, &m_Event), "GCRegisterEvent");
    for (size_t i = 0; i < kBuffers; ++i) {
        m_Memory.emplace_back(new uint8_t[kWidth * kHeight]);
        BUFFER_HANDLE buffer = nullptr;
        Check(m_Lib.DSAnnounceBuffer(m_Stream, m_Memory.back().get(), kWidth * kHeight, nullptr, &buffer),
              "DSAnnounceBuffer");
    }
    Check(m_Lib.DSFlushQueue(m_Stream, ACQ_QUEUE_ALL_TO_INPUT), "DSFlushQueue");
    // The host side starts with its buffers queued before the camera is told to send, so the first
    // frame has somewhere to go.
    Check(m_Lib.DSStartAcquisition(m_Stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
    WritePort(ZvSim::Reg::ACQUISITION_START, 1);
    return GC_ERR_SUCCESS;
}

void CProducerLoop::Trigger() { WritePort(ZvSim::Reg::TRIGGER_SOFTWARE, 1); }

CProducerLoop::~CProducerLoop() {
    // m_Event is set only once a stream is open, so port and stream are valid here. The blocks in
    // m_Memory are freed after this body, when DSClose has let go of them.
    if (m_Event) {
        WritePort(ZvSim::Reg::ACQUISITION_STOP, 1);
        Check(m_Lib.DSStopAcquisition(m_Stream, ACQ_STOP_FLAGS_KILL), "DSStopAcquisition");
        m_Lib.GCUnregisterEvent(m_Stream, EVENT_NEW_BUFFER);
        m_Lib.DSFlushQueue(m_Stream, ACQ_QUEUE_ALL_DISCARD);
    }
    if (m_Stream) {
        m_Lib.DSClose(m_Stream);
    }
    if (m_Device) {
        m_Lib.DevClose(m_Device);
    }
    if (m_Interface) {
        m_Lib.IFClose(m_Interface);
    }
    if (m_TL) {
        m_Lib.TLClose(m_TL);
    }
    m_Lib.GCCloseLib();
}

BUFFER_HANDLE CProducerLoop::WaitForBuffer() {
    EVENT_NEW_BUFFER_DATA data = {};
    size_t size = sizeof(data);
    // No frame within 5000 ms is a failure and ends the process; with triggers on, one has to be
    // fired in that time.
    Check(m_Lib.EventGetData(m_Event, &data, &size, 5000), "EventGetData");
    return data.BufferHandle;
}

void CProducerLoop::WritePort(uint32_t offset, uint32_t value) {
    size_t bytes = sizeof(value);
    Check(m_Lib.GCWritePort(m_Port, ZvSim::CSimCamera::FEATURE_BASE + offset, &value, &bytes), "GCWritePort");
}

}  // namespace ZvBench
