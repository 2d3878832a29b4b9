/*
 * Ties the simulated camera together: register access goes to the register space, and the effects
 * a write reports are turned into actions on the frame clock. NextFrame waits for that clock,
 * takes a snapshot of the settings, has the composer build the frame and queues an exposure event
 * if enabled. Reset brings registers, clock, events and timestamps back to their start. Injected
 * faults are looked up before a register access reaches the registers.
 */
#include "sim/SimCamera.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "ByteOrder.h"
#include "Description.h"
#include "EventQueue.h"
#include "FaultTable.h"
#include "FrameClock.h"
#include "FrameComposer.h"
#include "RegisterSpace.h"
#include "sim/SimCameraRegisters.h"

namespace ZvSim {

namespace {

constexpr uint32_t SENSOR_MIN = 64;
constexpr uint32_t ACQUISITION_SINGLE_FRAME = 1;
constexpr uint32_t ACQUISITION_MULTI_FRAME = 2;
constexpr uint32_t EVENT_BIT_EXPOSURE_END = 1;

// A steady clock never jumps back when the system time is changed, so frame timestamps don't
// either.
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns its argument so that it can run inside the initializer list. The rules match the
// register steps for width and height, since the full sensor size becomes the factory image size
// without further validation.
const CAMERA_IDENTITY& Checked(const CAMERA_IDENTITY& identity) {
    if (identity.SensorWidth < SENSOR_MIN || identity.SensorWidth % 4 || identity.SensorHeight < SENSOR_MIN ||
        identity.SensorHeight % 2)
        throw std::invalid_argument("sensor size must be at least 64x64, width a multiple of 4, height even");
    return identity;
}

}  // namespace

CSimCamera::CSimCamera(const CAMERA_IDENTITY& identity)
    : m_identity(Checked(identity)),
      m_registers(std::make_unique<CRegisterSpace>(identity)),
      m_composer(std::make_unique<CFrameComposer>()),
      m_clock(std::make_unique<CFrameClock>()),
      m_events(std::make_unique<CEventQueue>()),
      m_faults(std::make_unique<CFaultTable>()),
      m_powerOnNs(SteadyNs()) {
    // The clock needs the factory exposure and trigger mode before the first acquisition starts.
    __ConfigureClock();
}

CSimCamera::~CSimCamera() = default;

const CAMERA_IDENTITY& CSimCamera::Identity() const { return m_identity; }

std::string CSimCamera::UserDefinedName() const { return m_registers->UserDefinedName(); }

void CSimCamera::SetUserDefinedName(const std::string& name) { m_registers->SetUserDefinedName(name); }

std::string CSimCamera::DescriptionXml() const {
    return m_corruptDescription ? CorruptedDescription() : std::string(EmbeddedDescription());
}

const uint8_t* CSimCamera::DescriptionSha1() const { return EmbeddedDescriptionSha1(); }

const char* CSimCamera::DescriptionFileName() { return "ZvSimCamera.xml"; }

DESCRIPTION_VERSION CSimCamera::DescriptionFileVersion() { return {1, 0, 0}; }

DESCRIPTION_VERSION CSimCamera::DescriptionSchemaVersion() { return {1, 1, 0}; }

uint64_t CSimCamera::FeatureSize() const { return Reg::FEATURE_SIZE; }

// Faults are matched on the absolute address and before the range check, so they can also be
// injected below FEATURE_BASE. The registers themselves use offsets from that base.
int CSimCamera::ReadRegisters(uint64_t address, void* data, size_t size) {
    const int fault = CheckFault(address, size, false);
    if (fault != ACCESS_SUCCESS)
        return fault;
    if (address < FEATURE_BASE)
        return ACCESS_INVALID_ADDRESS;
    return m_registers->Read(address - FEATURE_BASE, data, size);
}

int CSimCamera::WriteRegisters(uint64_t address, const void* data, size_t size) {
    const int fault = CheckFault(address, size, true);
    if (fault != ACCESS_SUCCESS)
        return fault;
    if (address < FEATURE_BASE)
        return ACCESS_INVALID_ADDRESS;
    uint32_t effects = 0;
    const int status = m_registers->Write(address - FEATURE_BASE, data, size, effects);
    // Effects of a partly refused write are not carried out.
    if (status == ACCESS_SUCCESS)
        __ApplyEffects(effects);
    return status;
}

void CSimCamera::__ApplyEffects(uint32_t effects) {
    // Reset already reconfigures the clock, so other effects of the same write are dropped by the
    // early return.
    if (effects & EFFECT_DEVICE_RESET) {
        Reset();
        std::function<void()> listener;
        {
            // The listener is copied under the lock and called after releasing it, so it may call
            // SetResetListener without a deadlock. It runs on the thread that wrote the register.
            std::lock_guard<std::mutex> lock(m_listenerMutex);
            listener = m_resetListener;
        }
        if (listener)
            listener();
        return;
    }
    // Runs after each successful write, as any of them may have changed exposure, rate or trigger
    // mode, and before Start so that a new acquisition uses the new values.
    __ConfigureClock();
    if (effects & EFFECT_ACQUISITION_START)
        __StartAcquisition();
    if (effects & EFFECT_ACQUISITION_STOP)
        m_clock->Stop();
    if (effects & EFFECT_TRIGGER)
        m_clock->Trigger();
}

void CSimCamera::__StartAcquisition() {
    const CAMERA_SETTINGS settings = m_registers->Settings();
    switch (settings.AcquisitionMode) {
    case ACQUISITION_SINGLE_FRAME:
        m_clock->Start(1);
        break;
    case ACQUISITION_MULTI_FRAME:
        m_clock->Start(settings.AcquisitionFrameCount);
        break;
    default:
        m_clock->Start(CFrameClock::ENDLESS);
        break;
    }
}

// The simulated sensor reads out faster than any transport takes its frames, so up to the factory
// exposure frames come as fast as they are taken; a longer exposure than that is longer than the
// frame period and sets it, as on a real sensor. With the rate limited, the exposure fits its
// period anyway.
void CSimCamera::__ConfigureClock() {
    const CAMERA_SETTINGS settings = m_registers->Settings();
    double rateHz = settings.FrameRateHz;
    // An exposure of 50000 microseconds, if above the factory value, allows 20 frames per second:
    // a set rate of 30 drops to 20, a set rate of 10 stays, and no set rate (0) becomes 20.
    if (settings.ExposureUs > FACTORY_EXPOSURE_US) {
        const double exposureRateHz = 1e6 / settings.ExposureUs;
        rateHz = rateHz > 0 ? std::min(rateHz, exposureRateHz) : exposureRateHz;
    }
    m_clock->Configure(rateHz, settings.TriggerMode);
}

bool CSimCamera::IsAcquiring() const { return m_registers->Value(Reg::ACQUISITION_ACTIVE) != 0; }

uint64_t CSimCamera::PayloadSize() const { return m_registers->PayloadSize(); }

uint32_t CSimCamera::Width() const { return m_registers->Value(Reg::WIDTH); }

uint32_t CSimCamera::Height() const { return m_registers->Value(Reg::HEIGHT); }

uint32_t CSimCamera::PixelFormat() const { return m_registers->Value(Reg::PIXEL_FORMAT); }

bool CSimCamera::ChunkModeActive() const { return m_registers->Value(Reg::CHUNK_MODE_ACTIVE) != 0; }

// Counts from construction or the last Reset.
uint64_t CSimCamera::TimestampNs() const { return uint64_t(SteadyNs() - m_powerOnNs); }

void CSimCamera::SetChunkTagOrder(CHUNK_TAG_ORDER order) { m_composer->SetChunkTagOrder(order); }

// Returns 0 without touching info when the clock delivers no frame in time. Otherwise the result
// is what Compose returns.
size_t CSimCamera::NextFrame(void* dest, size_t capacity, FRAME_INFO& info, uint32_t timeoutMs,
                             FRAME_STORES stores) {
    uint64_t blockId = 0;
    bool lastFrame = false;
    if (!m_clock->WaitNext(timeoutMs, blockId, lastFrame))
        return 0;
    // Clears the flag without a stop command, so IsAcquiring turns false and acquisition no longer
    // holds the payload lock.
    if (lastFrame)
        m_registers->SetAcquisitionActive(false);
    const CAMERA_SETTINGS settings = m_registers->Settings();
    // Taken once, so the frame and its exposure event carry the same time and block id.
    const uint64_t timestamp = TimestampNs();
    const size_t written = m_composer->Compose(settings, blockId, timestamp, dest, capacity, info, stores);
    if (settings.EventMask & EVENT_BIT_EXPOSURE_END)
        __QueueExposureEnd(blockId, timestamp);
    return written;
}

// The event's data is the 8-byte block id, which lets a receiver match the event to its frame.
void CSimCamera::__QueueExposureEnd(uint64_t blockId, uint64_t timestampNs) {
    EVENT_RECORD record;
    record.EventId = EVENT_ID_EXPOSURE_END;
    record.TimestampNs = timestampNs;
    StoreLe64(record.Data, blockId);
    record.DataSize = 8;
    m_events->Push(record);
}

bool CSimCamera::PopEvent(EVENT_RECORD& record) { return m_events->Pop(record); }

bool CSimCamera::WaitEvent(uint32_t timeoutMs) { return m_events->Wait(timeoutMs); }

// Both are cancelled because one thread may be waiting for a frame and another for an event.
void CSimCamera::CancelWaits() {
    m_clock->Cancel();
    m_events->Cancel();
}

void CSimCamera::SetResetListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_resetListener = std::move(listener);
}

void CSimCamera::InjectAccessFault(uint64_t address, int status, uint32_t count, FAULT_ACCESS kind) {
    m_faults->AddFault(address, status, count, kind);
}

void CSimCamera::InjectDelay(uint64_t address, uint32_t milliseconds) { m_faults->SetDelay(address, milliseconds); }

void CSimCamera::CorruptDescription(bool corrupt) { m_corruptDescription = corrupt; }

void CSimCamera::ClearFaults() {
    m_faults->Clear();
    m_corruptDescription = false;
}

int CSimCamera::CheckFault(uint64_t address, size_t size, bool write) { return m_faults->Check(address, size, write); }

// The registers come first, because __ConfigureClock reads the restored settings at the end.
// Injected faults stay in place, and the reset listener is not called from here but only for a
// reset commanded through a register.
void CSimCamera::Reset() {
    m_registers->PowerOn();
    m_clock->Restart();
    m_events->Clear();
    m_powerOnNs = SteadyNs();
    __ConfigureClock();
}

}  // namespace ZvSim
