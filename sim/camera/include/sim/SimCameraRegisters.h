// Feature register offsets from CSimCamera::FEATURE_BASE, as the description maps them.
// All registers are little-endian; integers are 32-bit unless noted.
#pragma once

#include <cstdint>

namespace ZvSim {
namespace Reg {

constexpr uint32_t STRING_LENGTH = 64;
constexpr uint32_t DEVICE_VENDOR_NAME = 0x0000;        // string, read-only
constexpr uint32_t DEVICE_MODEL_NAME = 0x0040;         // string, read-only
constexpr uint32_t DEVICE_VERSION = 0x0080;            // string, read-only
constexpr uint32_t DEVICE_FIRMWARE_VERSION = 0x00C0;   // string, read-only
constexpr uint32_t DEVICE_SERIAL_NUMBER = 0x0100;      // string, read-only
constexpr uint32_t DEVICE_MANUFACTURER_INFO = 0x0140;  // string, read-only
constexpr uint32_t DEVICE_USER_ID = 0x0180;            // string, read-write

constexpr uint32_t DEVICE_RESET = 0x0200;              // command, write 1
constexpr uint32_t TL_PARAMS_LOCKED = 0x0204;
constexpr uint32_t SENSOR_WIDTH = 0x0208;              // read-only
constexpr uint32_t SENSOR_HEIGHT = 0x020C;             // read-only
constexpr uint32_t WIDTH_MAX = 0x0210;                 // read-only: SensorWidth - OffsetX
constexpr uint32_t HEIGHT_MAX = 0x0214;                // read-only: SensorHeight - OffsetY
constexpr uint32_t WIDTH = 0x0218;
constexpr uint32_t HEIGHT = 0x021C;
constexpr uint32_t OFFSET_X = 0x0220;
constexpr uint32_t OFFSET_Y = 0x0224;
constexpr uint32_t PIXEL_FORMAT = 0x0228;
constexpr uint32_t PAYLOAD_SIZE = 0x022C;              // read-only
constexpr uint32_t TEST_PATTERN = 0x0230;
constexpr uint32_t ACQUISITION_ACTIVE = 0x0234;        // read-only, 1 while acquiring

constexpr uint32_t EXPOSURE_TIME = 0x0240;             // integer microseconds
constexpr uint32_t GAIN = 0x0244;                      // 32-bit float, dB
constexpr uint32_t ACQUISITION_MODE = 0x0248;          // 0 Continuous, 1 SingleFrame, 2 MultiFrame
constexpr uint32_t ACQUISITION_START = 0x024C;         // command, write 1
constexpr uint32_t ACQUISITION_STOP = 0x0250;          // command, write 1
constexpr uint32_t ACQUISITION_FRAME_COUNT = 0x0254;
constexpr uint32_t ACQUISITION_FRAME_RATE_ENABLE = 0x0258;
constexpr uint32_t ACQUISITION_FRAME_RATE = 0x0260;    // 64-bit float, Hz
constexpr uint32_t TRIGGER_SELECTOR = 0x0268;          // 0 FrameStart
constexpr uint32_t TRIGGER_MODE = 0x026C;              // 0 Off, 1 On
constexpr uint32_t TRIGGER_SOURCE = 0x0270;            // 0 Software
constexpr uint32_t TRIGGER_SOFTWARE = 0x0274;          // command, write 1

constexpr uint32_t LUT_SELECTOR = 0x0280;              // 0 Luminance
constexpr uint32_t LUT_ENABLE = 0x0284;
constexpr uint32_t LUT_INDEX = 0x0288;                 // 0 .. 4095
constexpr uint32_t LUT_VALUE = 0x028C;                 // 0 .. 4095, entry at LUTIndex

constexpr uint32_t USER_SET_SELECTOR = 0x0290;         // 0 Default, 1 UserSet1, 2 UserSet2
constexpr uint32_t USER_SET_LOAD = 0x0294;             // command, write 1
constexpr uint32_t USER_SET_SAVE = 0x0298;             // command, write 1; refused for Default
constexpr uint32_t USER_SET_DEFAULT = 0x029C;          // set loaded at power-on

constexpr uint32_t CHUNK_MODE_ACTIVE = 0x02A0;
constexpr uint32_t CHUNK_SELECTOR = 0x02A4;            // a CHUNK_ID other than the image
constexpr uint32_t CHUNK_ENABLE = 0x02A8;              // of the selected chunk

constexpr uint32_t EVENT_SELECTOR = 0x02B0;            // an EVENT_ID
constexpr uint32_t EVENT_NOTIFICATION = 0x02B4;        // 0 Off, 1 On, of the selected event

constexpr uint32_t LUT_VALUE_ALL = 0x1000;             // 4096 x 32-bit entries
constexpr uint32_t LUT_ENTRIES = 4096;
constexpr uint32_t FEATURE_SIZE = LUT_VALUE_ALL + LUT_ENTRIES * 4;

}  // namespace Reg
}  // namespace ZvSim
