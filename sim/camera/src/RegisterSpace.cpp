/*
 * Keeps the camera's feature registers as one flat byte image and decides what each read or write
 * of it may do. A write is checked for range and alignment, split along the field table, and each
 * piece is then validated and stored, or executed as a command; afterwards the derived registers
 * are recomputed from the settings. Commands with consequences outside this class report them as
 * effect bits for the caller to act on. Chunk enables, event enables and the default user set live
 * in members beside the bytes. Public methods take the mutex and private helpers expect it held,
 * since it is not recursive.
 */
#include "RegisterSpace.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "ChunkLayout.h"
#include "PixelLayout.h"
#include "sim/SimCameraRegisters.h"

namespace ZvSim {

namespace {

constexpr uint32_t WIDTH_MIN = 16;
constexpr uint32_t WIDTH_INC = 4;  // keeps every image chunk a multiple of 4 bytes
constexpr uint32_t HEIGHT_MIN = 16;
constexpr uint32_t HEIGHT_INC = 2;  // keeps the Bayer phase
constexpr uint32_t EXPOSURE_MIN_US = 10;
constexpr uint32_t EXPOSURE_MAX_US = 10000000;
constexpr float GAIN_MAX_DB = 24.0f;
constexpr double FRAME_RATE_MIN = 0.1;
constexpr double FRAME_RATE_MAX = 10000.0;
constexpr uint32_t FRAME_COUNT_MAX = 65535;
constexpr uint32_t TEST_PATTERN_LAST = 2;
constexpr uint32_t ACQUISITION_MODE_LAST = 2;
constexpr uint32_t USER_SET_COUNT = 3;
// Limits both the table's values and the index into it, because the LUT maps one 12-bit value to
// another.
constexpr uint32_t LUT_VALUE_MAX = 4095;
constexpr uint32_t EVENT_BIT_EXPOSURE_END = 1;

// Settings a user set keeps; everything else is state, identity or derived.
constexpr uint32_t PERSISTED[] = {
    Reg::WIDTH, Reg::HEIGHT, Reg::OFFSET_X, Reg::OFFSET_Y, Reg::PIXEL_FORMAT, Reg::TEST_PATTERN,
    Reg::EXPOSURE_TIME, Reg::GAIN, Reg::ACQUISITION_MODE, Reg::ACQUISITION_FRAME_COUNT,
    Reg::ACQUISITION_FRAME_RATE_ENABLE, Reg::ACQUISITION_FRAME_RATE, Reg::ACQUISITION_FRAME_RATE + 4,
    Reg::TRIGGER_MODE, Reg::TRIGGER_SOURCE, Reg::LUT_ENABLE, Reg::CHUNK_MODE_ACTIVE,
};

bool IsBoolean(uint32_t v) { return v <= 1; }

using K = CRegisterSpace::FIELD_KIND;
// Sorted by offset; gaps between fields are no registers.
const CRegisterSpace::FIELD FIELDS[] = {
    {Reg::DEVICE_VENDOR_NAME, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_MODEL_NAME, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_VERSION, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_FIRMWARE_VERSION, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_SERIAL_NUMBER, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_MANUFACTURER_INFO, Reg::STRING_LENGTH, K::ReadOnly},
    {Reg::DEVICE_USER_ID, Reg::STRING_LENGTH, K::UserString},
    {Reg::DEVICE_RESET, 4, K::Command},
    {Reg::TL_PARAMS_LOCKED, 4, K::ReadWrite},
    {Reg::SENSOR_WIDTH, 4, K::ReadOnly},
    {Reg::SENSOR_HEIGHT, 4, K::ReadOnly},
    {Reg::WIDTH_MAX, 4, K::ReadOnly},
    {Reg::HEIGHT_MAX, 4, K::ReadOnly},
    {Reg::WIDTH, 4, K::ReadWrite},
    {Reg::HEIGHT, 4, K::ReadWrite},
    {Reg::OFFSET_X, 4, K::ReadWrite},
    {Reg::OFFSET_Y, 4, K::ReadWrite},
    {Reg::PIXEL_FORMAT, 4, K::ReadWrite},
    {Reg::PAYLOAD_SIZE, 4, K::ReadOnly},
    {Reg::TEST_PATTERN, 4, K::ReadWrite},
    {Reg::ACQUISITION_ACTIVE, 4, K::ReadOnly},
    {Reg::EXPOSURE_TIME, 4, K::ReadWrite},
    {Reg::GAIN, 4, K::ReadWrite},
    {Reg::ACQUISITION_MODE, 4, K::ReadWrite},
    {Reg::ACQUISITION_START, 4, K::Command},
    {Reg::ACQUISITION_STOP, 4, K::Command},
    {Reg::ACQUISITION_FRAME_COUNT, 4, K::ReadWrite},
    {Reg::ACQUISITION_FRAME_RATE_ENABLE, 4, K::ReadWrite},
    {Reg::ACQUISITION_FRAME_RATE, 8, K::ReadWrite},
    {Reg::TRIGGER_SELECTOR, 4, K::ReadWrite},
    {Reg::TRIGGER_MODE, 4, K::ReadWrite},
    {Reg::TRIGGER_SOURCE, 4, K::ReadWrite},
    {Reg::TRIGGER_SOFTWARE, 4, K::Command},
    {Reg::LUT_SELECTOR, 4, K::ReadWrite},
    {Reg::LUT_ENABLE, 4, K::ReadWrite},
    {Reg::LUT_INDEX, 4, K::ReadWrite},
    {Reg::LUT_VALUE, 4, K::ReadWrite},
    {Reg::USER_SET_SELECTOR, 4, K::ReadWrite},
    {Reg::USER_SET_LOAD, 4, K::Command},
    {Reg::USER_SET_SAVE, 4, K::Command},
    {Reg::USER_SET_DEFAULT, 4, K::ReadWrite},
    {Reg::CHUNK_MODE_ACTIVE, 4, K::ReadWrite},
    {Reg::CHUNK_SELECTOR, 4, K::ReadWrite},
    {Reg::CHUNK_ENABLE, 4, K::ReadWrite},
    {Reg::EVENT_SELECTOR, 4, K::ReadWrite},
    {Reg::EVENT_NOTIFICATION, 4, K::ReadWrite},
    {Reg::LUT_VALUE_ALL, Reg::LUT_ENTRIES * 4, K::Lut},
};

}  // namespace

// The user name is stored separately because __FactoryDefaults leaves that field alone. The user
// sets are captured last, so each of them starts out holding the factory values and loading a set
// that was never saved is harmless.
CRegisterSpace::CRegisterSpace(const CAMERA_IDENTITY& identity)
    : m_identity(identity), m_bytes(Reg::FEATURE_SIZE, 0) {
    __StoreString(Reg::DEVICE_USER_ID, identity.UserDefinedName);
    __FactoryDefaults();
    m_userSets.assign(USER_SET_COUNT, __Capture());
}

// Finds the field that covers the offset, not just one that starts there, so the third byte of a
// register still finds that register. Returns null in a gap between fields.
const CRegisterSpace::FIELD* CRegisterSpace::__FindField(uint64_t offset) {
    for (const FIELD& field : FIELDS)
        if (offset >= field.Offset && offset < uint64_t(field.Offset) + field.Length)
            return &field;
    return nullptr;
}

int CRegisterSpace::Read(uint64_t offset, void* data, size_t size) const {
    // Comparing size with the space left, rather than adding it to offset, keeps a huge size from
    // wrapping past the check. The first test must come first, or the subtraction could go below
    // zero.
    if (offset > Reg::FEATURE_SIZE || size > Reg::FEATURE_SIZE - offset)
        return ACCESS_INVALID_ADDRESS;
    // Each byte asked for must belong to a field, so a read that touches a gap fails before
    // anything is copied. The loop jumps from field end to field end, which lets a read start or
    // stop in the middle of a field.
    for (uint64_t pos = offset; pos < offset + size;) {
        const FIELD* field = __FindField(pos);
        if (!field)
            return ACCESS_INVALID_ADDRESS;
        pos = uint64_t(field->Offset) + field->Length;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memcpy(data, m_bytes.data() + offset, size);
    return ACCESS_SUCCESS;
}

// Writes are not atomic: fields are stored in address order until one is refused, and the earlier
// ones keep their new values. On a refusal, effects may already hold bits from commands that ran
// before it.
int CRegisterSpace::Write(uint64_t offset, const void* data, size_t size, uint32_t& effects) {
    effects = 0;
    if (offset > Reg::FEATURE_SIZE || size > Reg::FEATURE_SIZE - offset)
        return ACCESS_INVALID_ADDRESS;
    // The helpers below load and store whole 32-bit words, so both the start and the length must
    // be multiples of 4.
    if (offset % 4 || size % 4)
        return ACCESS_BAD_ALIGNMENT;
    std::lock_guard<std::mutex> lock(m_mutex);
    const int status = __WriteFields(uint32_t(offset), static_cast<const uint8_t*>(data), uint32_t(size), effects);
    __Recompute();  // also after a refusal: the fields before it are written
    return status;
}

// Walks the written range field by field, so one block write can set several neighbouring
// registers. Later fields are validated against the values stored by earlier ones, for example a
// LUT value against a LUT index in the same write.
int CRegisterSpace::__WriteFields(uint32_t offset, const uint8_t* data, uint32_t size, uint32_t& effects) {
    const uint32_t end = offset + size;
    for (uint32_t pos = offset; pos < end;) {
        const FIELD* field = __FindField(pos);
        if (!field)
            return ACCESS_INVALID_ADDRESS;
        if (field->Kind == FIELD_KIND::ReadOnly)
            return ACCESS_WRITE_PROTECT;
        const uint32_t fieldEnd = field->Offset + field->Length;
        const bool partialAllowed = field->Kind == FIELD_KIND::UserString || field->Kind == FIELD_KIND::Lut;
        // Numeric registers and commands must be written whole. Writing 4 bytes to the 8-byte
        // frame rate is refused because its end lies beyond the range, which prevents a double
        // made of one old and one new half. Strings and the LUT may be written in pieces.
        if (!partialAllowed && (pos != field->Offset || fieldEnd > end))
            return ACCESS_BAD_ALIGNMENT;
        // Stops at whichever comes first, the end of the field or the end of the data.
        const uint32_t length = std::min(fieldEnd, end) - pos;
        const int status = __WriteField(*field, pos, data + (pos - offset), length, effects);
        if (status != ACCESS_SUCCESS)
            return status;
        pos += length;
    }
    return ACCESS_SUCCESS;
}

int CRegisterSpace::__WriteField(const FIELD& field, uint32_t offset, const uint8_t* data, uint32_t length,
                                 uint32_t& effects) {
    switch (field.Kind) {
    case FIELD_KIND::UserString:
        // Stored as sent, without adding a terminator, which is why UserDefinedName bounds its
        // search for one.
        std::memcpy(m_bytes.data() + offset, data, length);
        return ACCESS_SUCCESS;
    case FIELD_KIND::Lut:
        return __WriteLut(offset, data, length);
    case FIELD_KIND::Command:
        // Writing zero to a command succeeds and does nothing; any other value runs it.
        return LoadLe32(data) == 0 ? ACCESS_SUCCESS : __Execute(offset, effects);
    case FIELD_KIND::ReadWrite:
        return __WriteSetting(offset, data);
    default:
        return ACCESS_WRITE_PROTECT;
    }
}

int CRegisterSpace::__WriteSetting(uint32_t offset, const uint8_t* data) {
    const int status = __ValidateSetting(offset, data);
    if (status == ACCESS_SUCCESS)
        __StoreSetting(offset, data);
    return status;
}

// Works in two steps: the first switch refuses a register that may not change at the moment, the
// second checks the value itself. It stores nothing, so a refused value leaves the old one in
// place.
int CRegisterSpace::__ValidateSetting(uint32_t offset, const uint8_t* data) const {
    const uint32_t v = LoadLe32(data);
    const auto valid = [](bool ok) { return ok ? ACCESS_SUCCESS : ACCESS_INVALID_PARAMETER; };
    switch (offset) {
    case Reg::WIDTH:
    case Reg::HEIGHT:
    case Reg::PIXEL_FORMAT:
    case Reg::CHUNK_MODE_ACTIVE:
    case Reg::CHUNK_ENABLE:
        // These registers feed the payload size in __Recompute, so they must stay fixed while the
        // transport is locked or frames are being acquired. The offsets are not listed because
        // they move the image without resizing it.
        if (__IsPayloadLocked())
            return ACCESS_ACCESS_DENIED;
        break;
    default:
        break;
    }
    switch (offset) {
    case Reg::WIDTH:
        // WIDTH_MAX already has the offset taken off: on a sensor 1920 wide with OffsetX at 640
        // the limit is 1280. Offset plus width therefore stays on the sensor.
        return valid(v >= WIDTH_MIN && v % WIDTH_INC == 0 && v <= __Word(Reg::WIDTH_MAX));
    case Reg::HEIGHT:
        return valid(v >= HEIGHT_MIN && v % HEIGHT_INC == 0 && v <= __Word(Reg::HEIGHT_MAX));
    case Reg::OFFSET_X:
        // The counterpart of the width check. The subtraction can't go below zero, because a
        // stored width never exceeds the sensor width.
        return valid(v % WIDTH_INC == 0 && v <= m_identity.SensorWidth - __Word(Reg::WIDTH));
    case Reg::OFFSET_Y:
        return valid(v % HEIGHT_INC == 0 && v <= m_identity.SensorHeight - __Word(Reg::HEIGHT));
    case Reg::PIXEL_FORMAT:
        return valid(IsSupportedPixelFormat(v));
    case Reg::TEST_PATTERN:
        return valid(v <= TEST_PATTERN_LAST);
    case Reg::EXPOSURE_TIME: {
        // With a frame rate set, one exposure must fit into one frame period.
        const bool rateOn = __Word(Reg::ACQUISITION_FRAME_RATE_ENABLE) != 0;
        const double rate = LoadLeDouble(m_bytes.data() + Reg::ACQUISITION_FRAME_RATE);
        // At 30 frames per second the period is 33333.3 microseconds, so 33333 is accepted and
        // 33334 refused.
        const bool fits = !rateOn || v <= 1e6 / rate;
        return valid(v >= EXPOSURE_MIN_US && v <= EXPOSURE_MAX_US && fits);
    }
    case Reg::GAIN: {
        const float gain = LoadLeFloat(data);
        // A NaN fails both comparisons and is refused; the frame rate check below works the same
        // way.
        return valid(gain >= 0.0f && gain <= GAIN_MAX_DB);
    }
    case Reg::ACQUISITION_FRAME_RATE: {
        const double rate = LoadLeDouble(data);
        return valid(rate >= FRAME_RATE_MIN && rate <= FRAME_RATE_MAX);
    }
    case Reg::ACQUISITION_MODE:
        return valid(v <= ACQUISITION_MODE_LAST);
    case Reg::ACQUISITION_FRAME_COUNT:
        return valid(v >= 1 && v <= FRAME_COUNT_MAX);
    case Reg::TRIGGER_SELECTOR:
    case Reg::TRIGGER_SOURCE:
    case Reg::LUT_SELECTOR:
        // These selectors have a single choice, so zero is the one value they take.
        return valid(v == 0);
    case Reg::LUT_INDEX:
    case Reg::LUT_VALUE:
        return valid(v <= LUT_VALUE_MAX);
    case Reg::USER_SET_SELECTOR:
    case Reg::USER_SET_DEFAULT:
        return valid(v < USER_SET_COUNT);
    case Reg::CHUNK_SELECTOR:
        return valid(IsSelectableChunk(v));
    case Reg::EVENT_SELECTOR:
        return valid(v == EVENT_ID_EXPOSURE_END);
    case Reg::TL_PARAMS_LOCKED:
    case Reg::ACQUISITION_FRAME_RATE_ENABLE:
    case Reg::TRIGGER_MODE:
    case Reg::LUT_ENABLE:
    case Reg::CHUNK_MODE_ACTIVE:
    case Reg::CHUNK_ENABLE:
    case Reg::EVENT_NOTIFICATION:
        return valid(IsBoolean(v));
    default:
        return ACCESS_INVALID_ADDRESS;
    }
}

// Expects a value that __ValidateSetting has accepted. Registers that are windows onto other state
// are redirected to that state and return early; __Recompute then refreshes the window itself.
void CRegisterSpace::__StoreSetting(uint32_t offset, const uint8_t* data) {
    const uint32_t v = LoadLe32(data);
    switch (offset) {
    case Reg::ACQUISITION_FRAME_RATE:
        // The one setting wider than a word, so it needs its own copy of all 8 bytes.
        std::memcpy(m_bytes.data() + offset, data, 8);
        return;
    case Reg::LUT_VALUE:
        // The value goes into the table entry chosen by LUT_INDEX. The cached table is dropped so
        // that the next Settings call builds a new one.
        __SetWord(Reg::LUT_VALUE_ALL + 4 * __Word(Reg::LUT_INDEX), v);
        m_lut.reset();
        return;
    case Reg::CHUNK_ENABLE:
        // Clears the selected chunk's bit, then puts v, which is 0 or 1, in its place. With mask
        // 0b0110, selector 1 and v 0 the result is 0b0100.
        m_chunkMask = (m_chunkMask & ~(1u << __Word(Reg::CHUNK_SELECTOR))) | v << __Word(Reg::CHUNK_SELECTOR);
        return;
    case Reg::EVENT_NOTIFICATION:
        m_eventMask = (m_eventMask & ~EVENT_BIT_EXPOSURE_END) | (v ? EVENT_BIT_EXPOSURE_END : 0);
        return;
    case Reg::USER_SET_DEFAULT:
        // Also kept outside the byte image, because __FactoryDefaults zeroes the register and
        // restores it from this member.
        m_userSetDefault = v;
        break;
    default:
        break;
    }
    std::memcpy(m_bytes.data() + offset, data, 4);
}

// Changes register state at once but leaves the clock, trigger and reset to the caller, which
// reads them from effects.
int CRegisterSpace::__Execute(uint32_t offset, uint32_t& effects) {
    const bool acquiring = __Word(Reg::ACQUISITION_ACTIVE) != 0;
    switch (offset) {
    case Reg::DEVICE_RESET:
        effects |= EFFECT_DEVICE_RESET;
        return ACCESS_SUCCESS;
    case Reg::ACQUISITION_START:
        // Starting twice, or stopping when idle, succeeds without an effect bit, so the running
        // acquisition isn't restarted.
        if (!acquiring) {
            __SetWord(Reg::ACQUISITION_ACTIVE, 1);
            effects |= EFFECT_ACQUISITION_START;
        }
        return ACCESS_SUCCESS;
    case Reg::ACQUISITION_STOP:
        if (acquiring) {
            __SetWord(Reg::ACQUISITION_ACTIVE, 0);
            effects |= EFFECT_ACQUISITION_STOP;
        }
        return ACCESS_SUCCESS;
    case Reg::TRIGGER_SOFTWARE:
        effects |= EFFECT_TRIGGER;
        return ACCESS_SUCCESS;
    case Reg::USER_SET_LOAD:
        // A user set carries width, height, pixel format and chunk settings, so loading one is
        // barred under the same conditions as writing them.
        if (__IsPayloadLocked())
            return ACCESS_ACCESS_DENIED;
        // The selector was validated to be below USER_SET_COUNT, so the index is in range.
        __Apply(m_userSets[__Word(Reg::USER_SET_SELECTOR)]);
        return ACCESS_SUCCESS;
    case Reg::USER_SET_SAVE:
        if (__Word(Reg::USER_SET_SELECTOR) == 0)
            return ACCESS_ACCESS_DENIED;  // the factory set stays as shipped
        m_userSets[__Word(Reg::USER_SET_SELECTOR)] = __Capture();
        return ACCESS_SUCCESS;
    default:
        return ACCESS_INVALID_ADDRESS;
    }
}

// Checks all entries before copying any, so a single bad one leaves this part of the table
// unchanged. Offset and length are multiples of 4 here, so whole entries are written.
int CRegisterSpace::__WriteLut(uint32_t offset, const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 4)
        if (LoadLe32(data + i) > LUT_VALUE_MAX)
            return ACCESS_INVALID_PARAMETER;
    std::memcpy(m_bytes.data() + offset, data, length);
    m_lut.reset();
    return ACCESS_SUCCESS;
}

bool CRegisterSpace::__IsPayloadLocked() const {
    return __Word(Reg::TL_PARAMS_LOCKED) != 0 || __Word(Reg::ACQUISITION_ACTIVE) != 0;
}

// Writes the registers directly, bypassing validation and the payload lock. The user name and the
// saved user sets are left untouched.
void CRegisterSpace::__FactoryDefaults() {
    __StoreString(Reg::DEVICE_VENDOR_NAME, m_identity.VendorName);
    __StoreString(Reg::DEVICE_MODEL_NAME, m_identity.ModelName);
    __StoreString(Reg::DEVICE_VERSION, m_identity.DeviceVersion);
    __StoreString(Reg::DEVICE_FIRMWARE_VERSION, m_identity.FirmwareVersion);
    __StoreString(Reg::DEVICE_SERIAL_NUMBER, m_identity.SerialNumber);
    __StoreString(Reg::DEVICE_MANUFACTURER_INFO, m_identity.ManufacturerInfo);
    // Everything from DEVICE_RESET onwards is cleared, which also ends an acquisition, releases
    // the transport lock and zeroes the offsets. The strings lie before that point.
    std::fill(m_bytes.begin() + Reg::DEVICE_RESET, m_bytes.end(), 0);
    __SetWord(Reg::SENSOR_WIDTH, m_identity.SensorWidth);
    __SetWord(Reg::SENSOR_HEIGHT, m_identity.SensorHeight);
    __SetWord(Reg::WIDTH, m_identity.SensorWidth);
    __SetWord(Reg::HEIGHT, m_identity.SensorHeight);
    __SetWord(Reg::PIXEL_FORMAT, PIXEL_MONO8);
    __SetWord(Reg::EXPOSURE_TIME, FACTORY_EXPOSURE_US);
    StoreLeFloat(m_bytes.data() + Reg::GAIN, 0.0f);
    __SetWord(Reg::ACQUISITION_FRAME_COUNT, 1);
    StoreLeDouble(m_bytes.data() + Reg::ACQUISITION_FRAME_RATE, 30.0);
    __SetWord(Reg::CHUNK_SELECTOR, CHUNK_ID_TIMESTAMP);
    __SetWord(Reg::EVENT_SELECTOR, EVENT_ID_EXPOSURE_END);
    __SetWord(Reg::USER_SET_DEFAULT, m_userSetDefault);
    // An identity table: entry i holds i, so enabling the LUT without editing it changes nothing.
    for (uint32_t i = 0; i < Reg::LUT_ENTRIES; ++i)
        __SetWord(Reg::LUT_VALUE_ALL + 4 * i, i);
    m_chunkMask = 1u << CHUNK_ID_TIMESTAMP | 1u << CHUNK_ID_FRAME_ID;
    m_eventMask = 0;
    m_lut.reset();
    // Must come last, since the maxima, payload size and selector windows are computed from the
    // values set above.
    __Recompute();
}

// The factory values come first because a user set covers only part of the registers; selectors,
// locks and the like would otherwise keep their old state.
void CRegisterSpace::PowerOn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    __FactoryDefaults();
    __Apply(m_userSets[m_userSetDefault]);
}

void CRegisterSpace::__StoreString(uint32_t offset, const std::string& text) {
    uint8_t* field = m_bytes.data() + offset;
    std::fill(field, field + Reg::STRING_LENGTH, 0);
    // Cuts long text to one byte less than the field, so at least one zero remains behind it.
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), Reg::STRING_LENGTH - 1));
}

void CRegisterSpace::__SetWord(uint32_t offset, uint32_t value) { StoreLe32(m_bytes.data() + offset, value); }

uint32_t CRegisterSpace::__Word(uint32_t offset) const { return LoadLe32(m_bytes.data() + offset); }

// Rebuilds each register that depends on other state. It must run after any change to offsets,
// size, format, chunks, LUT or selectors, or reads would return stale values.
void CRegisterSpace::__Recompute() {
    __SetWord(Reg::WIDTH_MAX, m_identity.SensorWidth - __Word(Reg::OFFSET_X));
    __SetWord(Reg::HEIGHT_MAX, m_identity.SensorHeight - __Word(Reg::OFFSET_Y));
    // Multiplied in 64 bits so that the product can't wrap. An image of 640 by 480 at 2 bytes per
    // pixel gives 614400 bytes, to which BlockSize applies the chunk settings.
    const uint64_t image = uint64_t(__Word(Reg::WIDTH)) * __Word(Reg::HEIGHT) * BytesPerPixel(__Word(Reg::PIXEL_FORMAT));
    __SetWord(Reg::PAYLOAD_SIZE, uint32_t(BlockSize(image, __Word(Reg::CHUNK_MODE_ACTIVE) != 0, m_chunkMask)));
    // This and the next two registers show the item their selector or mask points at, so changing
    // a selector alone changes what they read.
    __SetWord(Reg::LUT_VALUE, __Word(Reg::LUT_VALUE_ALL + 4 * __Word(Reg::LUT_INDEX)));
    __SetWord(Reg::CHUNK_ENABLE, (m_chunkMask >> __Word(Reg::CHUNK_SELECTOR)) & 1);
    __SetWord(Reg::EVENT_NOTIFICATION, m_eventMask & EVENT_BIT_EXPOSURE_END);
}

// Copies the whole byte image for simplicity of offsets; __Apply picks out just the parts a set is
// meant to restore.
CRegisterSpace::USER_SET CRegisterSpace::__Capture() const { return USER_SET{m_bytes, m_chunkMask, m_eventMask}; }

// Copies the persisted words, the LUT and both masks. Selectors, the transport lock and the
// acquisition state keep their current values. The 8-byte frame rate is listed in PERSISTED as two
// words.
void CRegisterSpace::__Apply(const USER_SET& set) {
    for (uint32_t offset : PERSISTED)
        std::memcpy(m_bytes.data() + offset, set.Bytes.data() + offset, 4);
    std::copy(set.Bytes.begin() + Reg::LUT_VALUE_ALL, set.Bytes.end(), m_bytes.begin() + Reg::LUT_VALUE_ALL);
    m_chunkMask = set.ChunkMask;
    m_eventMask = set.EventMask;
    m_lut.reset();
    __Recompute();
}

// Takes one consistent snapshot under a single lock, so a frame isn't built from half of a
// concurrent write.
CAMERA_SETTINGS CRegisterSpace::Settings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    CAMERA_SETTINGS s;
    s.Width = __Word(Reg::WIDTH);
    s.Height = __Word(Reg::HEIGHT);
    s.OffsetX = __Word(Reg::OFFSET_X);
    s.OffsetY = __Word(Reg::OFFSET_Y);
    s.PixelFormat = __Word(Reg::PIXEL_FORMAT);
    s.TestPattern = __Word(Reg::TEST_PATTERN);
    s.ExposureUs = __Word(Reg::EXPOSURE_TIME);
    s.GainDb = LoadLeFloat(m_bytes.data() + Reg::GAIN);
    if (__Word(Reg::LUT_ENABLE)) {
        // The table is built on first use and then shared. A LUT change drops this pointer instead
        // of editing the table, so snapshots already handed out keep the old values, and
        // CTestPattern::Matches sees a different pointer.
        if (!m_lut) {
            auto table = std::make_shared<LUT_TABLE>(Reg::LUT_ENTRIES);
            for (uint32_t i = 0; i < Reg::LUT_ENTRIES; ++i)
                (*table)[i] = uint16_t(__Word(Reg::LUT_VALUE_ALL + 4 * i));
            m_lut = table;
        }
        s.Lut = m_lut;
    }
    s.ChunkModeActive = __Word(Reg::CHUNK_MODE_ACTIVE) != 0;
    s.ChunkMask = m_chunkMask;
    s.EventMask = m_eventMask;
    s.AcquisitionMode = __Word(Reg::ACQUISITION_MODE);
    s.AcquisitionFrameCount = __Word(Reg::ACQUISITION_FRAME_COUNT);
    s.TriggerMode = __Word(Reg::TRIGGER_MODE) != 0;
    // A rate of 0 tells the clock setup that no limit applies.
    s.FrameRateHz = __Word(Reg::ACQUISITION_FRAME_RATE_ENABLE)
                        ? LoadLeDouble(m_bytes.data() + Reg::ACQUISITION_FRAME_RATE)
                        : 0.0;
    return s;
}

// The offset isn't range-checked, so it must leave four bytes inside the register space.
uint32_t CRegisterSpace::Value(uint32_t offset) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return __Word(offset);
}

uint64_t CRegisterSpace::PayloadSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return __Word(Reg::PAYLOAD_SIZE);
}

// Lets the camera end an acquisition by itself. It raises no effect bit and needs no recompute,
// because no derived register depends on this flag.
void CRegisterSpace::SetAcquisitionActive(bool active) {
    std::lock_guard<std::mutex> lock(m_mutex);
    __SetWord(Reg::ACQUISITION_ACTIVE, active ? 1 : 0);
}

std::string CRegisterSpace::UserDefinedName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const char* field = reinterpret_cast<const char*>(m_bytes.data() + Reg::DEVICE_USER_ID);
    // A client may have filled the field to its last byte, so the search for the end stops at the
    // field length.
    return std::string(field, strnlen(field, Reg::STRING_LENGTH));
}

void CRegisterSpace::SetUserDefinedName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    __StoreString(Reg::DEVICE_USER_ID, name);
}

}  // namespace ZvSim
