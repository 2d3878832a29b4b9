/*
 * Runs the producer's C functions against simulated cameras and packs the routine steps into
 * helpers. The cameras and their injected faults belong to the whole process, so both are cleared
 * before and after a test. OpenInterface must precede OpenDevice, which works on m_if. OpenDevice,
 * Port, ReadU32 and URL record a failed call and still return a value, while WriteU32 hands back
 * the code for the test to judge.
 */
#include "USB2Fixture.h"

using namespace ZvSim;

void USB2Test::SetUp() {
    USB2RemoveAllCameras();
    USB2ResetControl();
}

void USB2Test::TearDown() {
    // The base teardown runs while the simulated cameras still exist; they are removed only
    // afterwards.
    ProducerTest::TearDown();
    USB2RemoveAllCameras();
    USB2ResetControl();
}

std::shared_ptr<CUSB2SimCamera> USB2Test::AddCamera(const char* serial) {
    return USB2AddCamera(USB2Identity(serial));
}

IF_HANDLE USB2Test::OpenInterface() {
    OpenSystem();
    EXPECT_EQ(api.TLUpdateInterfaceList(m_tl, nullptr, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(api.TLOpenInterface(m_tl, "RkUSBBase", &m_if), GC_ERR_SUCCESS);
    return m_if;
}

DEV_HANDLE USB2Test::OpenDevice(const char* id, DEVICE_ACCESS_FLAGS flags) {
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(api.IFOpenDevice(m_if, id, flags, &device), GC_ERR_SUCCESS) << LastText();
    return device;
}

PORT_HANDLE USB2Test::Port(DEV_HANDLE device) {
    PORT_HANDLE port = nullptr;
    EXPECT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
    return port;
}

uint32_t USB2Test::ReadU32(PORT_HANDLE port, uint64_t address) {
    uint32_t value = 0xDEADBEEF;
    size_t size = sizeof(value);
    EXPECT_EQ(api.GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS) << LastText();
    return value;
}

GC_ERROR USB2Test::WriteU32(PORT_HANDLE port, uint64_t address, uint32_t value) {
    size_t size = sizeof(value);
    return api.GCWritePort(port, address, &value, &size);
}

std::string USB2Test::URL(PORT_HANDLE port) {
    char url[512] = "";
    size_t size = sizeof(url);
    EXPECT_EQ(api.GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
    return url;
}
