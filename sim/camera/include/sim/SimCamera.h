// The one simulated camera model shared by every simulated transport.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#define ZV_SIM_API __attribute__((visibility("default")))

namespace ZvSim {

// Who the camera is; strings longer than 63 bytes are cut when served.
struct CAMERA_IDENTITY {
    std::string VendorName = "Zorvin";
    std::string ModelName = "ZvSim";
    std::string FamilyName = "ZvSim";
    std::string SerialNumber = "SIM0001";
    std::string DeviceVersion = "1.0";
    std::string FirmwareVersion = "1.0.0";
    std::string UserDefinedName;
    std::string ManufacturerInfo = "Simulated camera";
    uint32_t SensorWidth = 2048;   // multiple of 4, at least 64
    uint32_t SensorHeight = 2048;  // multiple of 2, at least 64
};

// Access results. The values are the status codes GenCP (USB3 Vision) and GigE Vision
// share, so a transport may pass them on unchanged. Injected faults may carry any value.
enum ACCESS_STATUS : int {
    ACCESS_SUCCESS = 0,
    ACCESS_NOT_IMPLEMENTED = 0x8001,
    ACCESS_INVALID_PARAMETER = 0x8002,  // value out of range, off the increment, unknown entry
    ACCESS_INVALID_ADDRESS = 0x8003,    // outside the feature block or not a register
    ACCESS_WRITE_PROTECT = 0x8004,      // read-only register
    ACCESS_BAD_ALIGNMENT = 0x8005,      // writes must be 4-byte aligned, whole words
    ACCESS_ACCESS_DENIED = 0x8006,      // locked by TLParamsLocked or by a running acquisition
    ACCESS_BUSY = 0x8007,
};

enum PIXEL_FORMAT : uint32_t {
    PIXEL_MONO8 = 0x01080001,
    PIXEL_MONO10 = 0x01100003,
    PIXEL_MONO12 = 0x01100005,
    PIXEL_BAYER_RG8 = 0x01080009,
    PIXEL_BAYER_RG10 = 0x0110000D,
    PIXEL_BAYER_RG12 = 0x01100011,
};

// Payload types as USB3 Vision leaders and GigE Vision leaders both write them.
enum PAYLOAD_TYPE : uint16_t {
    PAYLOAD_IMAGE = 0x0001,
    PAYLOAD_IMAGE_CHUNK = 0x4001,
};

// Chunk identifiers as the description's chunk ports name them.
enum CHUNK_ID : uint32_t {
    CHUNK_ID_IMAGE = 0x00000001,
    CHUNK_ID_TIMESTAMP = 0x00000002,
    CHUNK_ID_FRAME_ID = 0x00000003,
    CHUNK_ID_WIDTH = 0x00000004,
    CHUNK_ID_HEIGHT = 0x00000005,
    CHUNK_ID_OFFSET_X = 0x00000006,
    CHUNK_ID_OFFSET_Y = 0x00000007,
    CHUNK_ID_PIXEL_FORMAT = 0x00000008,
    CHUNK_ID_EXPOSURE_TIME = 0x00000009,
};

// Byte order of the ChunkID/ChunkLength words behind each chunk. The chunk data
// itself is little-endian like the description. USB3 Vision walks little-endian
// tags, GigE Vision big-endian ones.
enum class CHUNK_TAG_ORDER { LittleEndian, BigEndian };

// One delivered block. BlockId starts at 1 after construction and after Reset.
struct FRAME_INFO {
    uint64_t BlockId = 0;
    uint64_t TimestampNs = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t OffsetX = 0;
    uint32_t OffsetY = 0;
    uint16_t PaddingX = 0;
    uint32_t PixelFormat = 0;
    uint16_t PayloadType = PAYLOAD_IMAGE;
    uint64_t ImageSize = 0;         // bytes of pixels, the first chunk
    uint64_t ValidPayloadSize = 0;  // bytes of the whole block, image plus chunks
    uint32_t ChunkLayoutId = 0;     // changes whenever the set of chunks changes
};

// How NextFrame stores the pixels: through the caches, for a buffer the caller reads next, or
// past them, for a host's buffer that another thread takes in its own time: the memory is then not
// read before it is written, and no cache fills with it.
enum class FRAME_STORES { Cached, Streaming };

// Event identifiers, as EventSelector values and event ports name them.
enum EVENT_ID : uint16_t {
    EVENT_ID_EXPOSURE_END = 0x9001,
};

// One device event. Data is little-endian; for ExposureEnd it is the 64-bit frame id.
// In the description the event port's address 0 is the start of (reserved 16-bit,
// event id 16-bit, timestamp 64-bit, Data), the USB3 Vision event's command data.
struct EVENT_RECORD {
    uint16_t EventId = 0;
    uint64_t TimestampNs = 0;
    uint8_t Data[16] = {};
    uint32_t DataSize = 0;
};

enum class FAULT_ACCESS { Read, Write, Any };

struct DESCRIPTION_VERSION {
    uint32_t Major;
    uint32_t Minor;
    uint32_t SubMinor;
};

class CRegisterSpace;
class CFrameComposer;
class CFrameClock;
class CEventQueue;
class CFaultTable;

// Every method may be called from any thread.
class ZV_SIM_API CSimCamera {
public:
    static constexpr uint64_t FEATURE_BASE = 0x00100000;
    static constexpr uint32_t FAULT_FOREVER = 0xFFFFFFFF;

    explicit CSimCamera(const CAMERA_IDENTITY& identity = CAMERA_IDENTITY());
    ~CSimCamera();
    CSimCamera(const CSimCamera&) = delete;
    CSimCamera& operator=(const CSimCamera&) = delete;

    const CAMERA_IDENTITY& Identity() const;
    // The user-defined name is one storage: DeviceUserID and a transport's own
    // bootstrap field both read and write it.
    std::string UserDefinedName() const;
    void SetUserDefinedName(const std::string& name);

    // The description file: its bytes (corrupted while CorruptDescription(true)),
    // the SHA-1 of the intact bytes, the file name and versions a manifest lists.
    std::string DescriptionXml() const;
    const uint8_t* DescriptionSha1() const;  // 20 bytes
    static const char* DescriptionFileName();
    static DESCRIPTION_VERSION DescriptionFileVersion();
    static DESCRIPTION_VERSION DescriptionSchemaVersion();

    // Feature registers: [FeatureBase(), FeatureBase() + FeatureSize()), little-endian.
    uint64_t FeatureBase() const { return FEATURE_BASE; }
    uint64_t FeatureSize() const;
    // Returns ACCESS_SUCCESS or a nonzero status; injected faults and delays apply.
    int ReadRegisters(uint64_t address, void* data, size_t size);
    int WriteRegisters(uint64_t address, const void* data, size_t size);

    bool IsAcquiring() const;
    uint64_t PayloadSize() const;
    uint32_t Width() const;
    uint32_t Height() const;
    uint32_t PixelFormat() const;
    bool ChunkModeActive() const;
    uint64_t TimestampNs() const;  // device clock, ns since power-on

    void SetChunkTagOrder(CHUNK_TAG_ORDER order);  // default LittleEndian

    // Waits up to timeoutMs for the next frame (acquisition started, frame-rate limit
    // reached, software trigger given in trigger mode), then writes the block into
    // dest: min(capacity, info.ValidPayloadSize) bytes, the count returned. 0 means
    // no frame: time-out, acquisition stopped during the wait, Reset, or CancelWaits.
    // A short capacity still consumes the frame, so the transport can report an
    // overrun. The first 4 bytes of every image hold the low 32 bits of BlockId.
    size_t NextFrame(void* dest, size_t capacity, FRAME_INFO& info, uint32_t timeoutMs,
                     FRAME_STORES stores = FRAME_STORES::Cached);

    // Events queued at each frame's exposure end while enabled; oldest first.
    bool PopEvent(EVENT_RECORD& record);
    bool WaitEvent(uint32_t timeoutMs);  // true once an event is queued

    // Wakes every NextFrame and WaitEvent that waits now; they return 0 / false.
    void CancelWaits();

    // Called, outside the model's locks, after DeviceReset was executed through a write.
    void SetResetListener(std::function<void()> listener);

    // Fault injection. Faults and delays match any access whose range covers address,
    // also on a transport's own registers when it asks through CheckFault.
    void InjectAccessFault(uint64_t address, int status, uint32_t count = 1,
                           FAULT_ACCESS kind = FAULT_ACCESS::Any);
    void InjectDelay(uint64_t address, uint32_t milliseconds);
    void CorruptDescription(bool corrupt);
    void ClearFaults();
    // Sleeps for a matching delay, then returns the status of a matching fault
    // (consuming one count) or ACCESS_SUCCESS.
    int CheckFault(uint64_t address, size_t size, bool write);

    // Power-on state: loads the UserSetDefault set, stops acquisition, empties the
    // event queue, restarts block ids. User sets, user name and faults survive.
    void Reset();

private:
    void __ApplyEffects(uint32_t effects);
    void __StartAcquisition();
    void __ConfigureClock();
    void __QueueExposureEnd(uint64_t blockId, uint64_t timestampNs);

    const CAMERA_IDENTITY m_identity;
    std::unique_ptr<CRegisterSpace> m_registers;
    std::unique_ptr<CFrameComposer> m_composer;
    std::unique_ptr<CFrameClock> m_clock;
    std::unique_ptr<CEventQueue> m_events;
    std::unique_ptr<CFaultTable> m_faults;
    std::atomic<int64_t> m_powerOnNs{0};
    std::atomic<bool> m_corruptDescription{false};
    std::mutex m_listenerMutex;
    std::function<void()> m_resetListener;
};

}  // namespace ZvSim
