// In-process checks of what the exports cannot reach: a camera whose serial number changed
// between enumeration and open, and the colour-correction tables for chosen coefficients.
#include <gtest/gtest.h>

#include <cstring>

#include "ColorCorrection/ColorCorrectParamManager.h"
#include "Device/Device.h"
#include "Errors/TLException.h"
#include "Interface/Interface.h"
#include "System/TL.h"
#include "System/U3VSystem.h"
#include "os/Win32.h"
#include "sim/U3VSim.h"

using namespace GenICam::Client;

namespace {

// An interface whose enumeration reports every camera with another serial number.
class CStaleSerialInterface : public CInterface {
public:
    using CInterface::CInterface;

protected:
    // Replaces the list that UpdateDeviceList works from. The device path is the camera's real
    // one, while the ID and serial number say OTHER, so an open by the listed ID finds a camera
    // whose own serial number disagrees.
    GenICam::U3V::DEVICE_INFO_LIST _DoEnumerateDevices() override {
        GenICam::U3V::DEVICE_INFO_LIST list;
        for (const auto& camera : ZvSim::U3VCameras()) {
            U3V_DEVICE_INFO record;
            record.modelName = "ZvSim";
            record.serialNumber = "OTHER";
            record.deviceID = "ZvSim(OTHER)";
            record.displayName = record.deviceID;
            record.devicePath = camera->DevicePath();
            list.push_back(std::make_shared<CDeviceInfo>(record));
        }
        return list;
    }
};

// Reads one signed 16-bit entry: the tables start after 4 bytes and take 512 bytes each, that is
// 256 entries. Table 4, index 77 lies at 4 + 2048 + 154 = 2206. Copying with memcpy avoids any
// alignment or aliasing demand on the block.
int16_t Entry(const uint8_t* block, size_t table, size_t index) {
    int16_t value;
    std::memcpy(&value, block + 4 + 512 * table + 2 * index, sizeof(value));
    return value;
}

}  // namespace

TEST(InterfaceOpen, SerialNumberChangedSinceEnumerationIsRefusedAndHoldsNothing) {
    // Simulated cameras are shared by the whole process, so leftovers from another test are
    // removed first.
    ZvSim::U3VRemoveAllCameras();
    ZvSim::U3VAddCamera(ZvSim::CAMERA_IDENTITY());
    CTL system(std::make_unique<CU3VSystem>());
    auto info = std::make_shared<CInterfaceInfo>(IF_INFO_RECORD{"VirtualKey", "USB3 Vision interface", "...", 0, 0});
    auto* iface = new CStaleSerialInterface(info, &system);
    iface->UpdateDeviceList(nullptr, 0);
    DEV_HANDLE device = nullptr;
    // The second attempt must fail with the same code and text. Had the first one kept hold of the
    // camera, the second would be refused for another reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            iface->OpenDevice("ZvSim(OTHER)", DEVICE_ACCESS_CONTROL, &device);
            ADD_FAILURE() << "opened";
        } catch (const CTLException& error) {
            EXPECT_EQ(error.code(), GC_ERR_INVALID_ID);
            EXPECT_NE(std::string(error.what()).find(
                          "The device's current serial number is not the same as the one enumerated"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(device, nullptr);
    // Deleted while system is still alive, because the interface was constructed with a pointer to
    // it.
    delete iface;
    ZvSim::U3VRemoveAllCameras();
}

// An entry is coefficient * index / 256 rounded down, then cut to 16 bits. 300 * 255 / 256 is
// 298.8 and gives 298; -1 * 1 / 256 gives -1, not 0; 70000 * 255 / 256 gives 69726, which wraps to
// 69726 - 65536 = 4190.
TEST(ColourCorrection, TablesFollowTheCoefficients) {
    const struct {
        int32_t coefficient;
        size_t index;
        int16_t entry;
    } rows[] = {
        {256, 0, 0},     {256, 77, 77},  {256, 255, 255}, {0, 255, 0},        {-256, 77, -77}, {-256, 255, -255},
        {512, 100, 200}, {300, 255, 298}, {-1, 0, 0},     {-1, 1, -1},        {-1, 255, -1},   {65536, 255, -256},
        {70000, 255, 4190}, {-70000, 255, -4191},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.coefficient << " at " << row.index);
        // A fresh manager for each row, since a manager keeps the block it built first.
        CColorCorrectParamManager manager;
        COLOR_CORRECT_MATRIX matrix{};
        // Coefficient 4 feeds table 4. The others stay 0, which is why table 0 must read 0 below.
        matrix[4] = row.coefficient;
        HGLOBAL handle = manager.GenerateColorCorrectParam(matrix);
        ASSERT_NE(handle, nullptr);
        const auto* block = static_cast<const uint8_t*>(ZvOS::GlobalLock(handle));
        EXPECT_EQ(Entry(block, 4, row.index), row.entry);
        EXPECT_EQ(Entry(block, 0, row.index), 0);
        ZvOS::GlobalUnlock(handle);
    }
}

// The second call passes all zeros yet must return the first handle. Entry 200 of table 8 still
// being 200 shows that the contents also stayed: zeros would have made it 0.
TEST(ColourCorrection, LaterCoefficientsDoNotRebuildTheBlock) {
    CColorCorrectParamManager manager;
    EXPECT_EQ(manager.GetHandle(), nullptr);
    COLOR_CORRECT_MATRIX unit{256, 0, 0, 0, 256, 0, 0, 0, 256};
    HGLOBAL first = manager.GenerateColorCorrectParam(unit);
    COLOR_CORRECT_MATRIX other{};
    EXPECT_EQ(manager.GenerateColorCorrectParam(other), first);
    EXPECT_EQ(manager.GetHandle(), first);
    const auto* block = static_cast<const uint8_t*>(ZvOS::GlobalLock(first));
    EXPECT_EQ(Entry(block, 8, 200), 200);
    ZvOS::GlobalUnlock(first);
}
