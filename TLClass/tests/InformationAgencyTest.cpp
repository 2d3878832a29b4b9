// Records read through an open module's own handle match those the library reads by ID, on the
// USB3 Vision producer with simulated cameras.
#include "RealProducerFixture.h"

#include <string>

#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassInfo/ZvInformationAgency.h"
#include "TLClassLoadTL/GenTLLib.h"

namespace {

// Asks for the size first, with a null buffer, then for the text. The size counts the terminating
// zero, so returning through c_str() cuts it off. EXPECT is used because ASSERT works only in
// functions that return void.
std::string ReadID(const std::function<GC_ERROR(char*, size_t*)>& query) {
    size_t size = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, query(nullptr, &size));
    std::string text(size, '\0');
    EXPECT_EQ(GC_ERR_SUCCESS, query(&text[0], &size));
    return text.c_str();
}

// The producer opened through its own calls, down to the first camera.
class InformationAgencyTest : public CRealProducerTest {
protected:
    void SetUp() override {
        CRealProducerTest::SetUp();
        // The library's own use of the producer ends before this fixture initialises it, as GenTL
        // expects one GCInitLib per process until GCCloseLib.
        CTLManager::GetInstance().DoUninit();
        m_Lib = std::make_unique<CGenTLLib>(ZV_U3VTL_PATH);
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->GCInitLib());
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->TLOpen(&m_TL));
        bool8_t changed = 0;
        // GenTL serves IDs by index from the list made by the last update, so each update must
        // come before the ID is read. The same holds for the device list below.
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->TLUpdateInterfaceList(m_TL, &changed, 1000));
        m_InterfaceID = ReadID([&](char* b, size_t* s) { return m_Lib->TLGetInterfaceID(m_TL, 0, b, s); });
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->TLOpenInterface(m_TL, m_InterfaceID.c_str(), &m_Interface));
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->IFUpdateDeviceList(m_Interface, &changed, 1000));
        m_DeviceID = ReadID([&](char* b, size_t* s) { return m_Lib->IFGetDeviceID(m_Interface, 0, b, s); });
        ASSERT_EQ(GC_ERR_SUCCESS,
                  m_Lib->IFOpenDevice(m_Interface, m_DeviceID.c_str(), DEVICE_ACCESS_CONTROL, &m_Device));
        ASSERT_EQ(GC_ERR_SUCCESS, m_Lib->DevGetPort(m_Device, &m_Port));
    }
    // Closes children before parents and the library last. The check covers a SetUp that stopped
    // before the library was loaded, since TearDown runs even then.
    void TearDown() override {
        if (m_Lib) {
            m_Lib->DevClose(m_Device);
            m_Lib->IFClose(m_Interface);
            m_Lib->TLClose(m_TL);
            m_Lib->GCCloseLib();
            m_Lib.reset();
        }
        CRealProducerTest::TearDown();
    }

    std::unique_ptr<CGenTLLib> m_Lib;
    TL_HANDLE m_TL = nullptr;
    IF_HANDLE m_Interface = nullptr;
    DEV_HANDLE m_Device = nullptr;
    PORT_HANDLE m_Port = nullptr;
    std::string m_InterfaceID;
    std::string m_DeviceID;
};

// Each record is read twice by different routes: once through the open handle and once by the
// library's own lookup. A mismatch means that the two routes ask for different things.
TEST_F(InformationAgencyTest, HandleRecordsMatchTheRecordsReadByID) {
    const TL_MODULE_INFO byHandle = CZvInformationAgency::GetTLInformationFromHandle(*m_Lib, m_TL);
    // Takes no transport layer handle, unlike the line above it.
    const TL_MODULE_INFO bySystem = GetTLModuleInfo(*m_Lib);
    EXPECT_TRUE(byHandle.VendorValid && byHandle.ModelValid && byHandle.TLTypeValid && byHandle.PathNameValid);
    EXPECT_EQ(bySystem.Vendor, byHandle.Vendor);
    EXPECT_EQ(bySystem.TLType, byHandle.TLType);
    EXPECT_EQ(bySystem.PathName, byHandle.PathName);

    const INTERFACE_MODULE_INFO item = CZvInformationAgency::GetInterfaceInformationFromHandle(*m_Lib, m_Interface);
    EXPECT_TRUE(item.IDValid);
    EXPECT_EQ(m_InterfaceID, item.ID);

    DEVICE_MODULE_INFO byID;
    // Reads by ID through the parent interface, whereas the next record comes from the device's
    // own handle.
    CDeviceInformationFromID(m_Interface, m_DeviceID, *m_Lib).GetDeviceInformation(byID);
    const DEVICE_MODULE_INFO device = CZvInformationAgency::GetDeviceInformationFromHandle(*m_Lib, m_Device);
    EXPECT_TRUE(device.IDValid && device.VendorValid && device.ModelValid && device.DisplayNameValid);
    for (const auto& field : {std::make_pair(byID.ID, device.ID), std::make_pair(byID.Vendor, device.Vendor),
                              std::make_pair(byID.Model, device.Model), std::make_pair(byID.TLType, device.TLType),
                              std::make_pair(byID.DisplayName, device.DisplayName)}) {
        // Equal fields could both be empty; the flags checked above rule that reading out for ID,
        // vendor, model and display name.
        EXPECT_EQ(field.first, field.second);
    }
    EXPECT_EQ(m_DeviceID, device.ID);

    const PORT_MODULE_INFO port = CZvInformationAgency::GetPortInformationFromHandle(*m_Lib, m_Port);
    EXPECT_TRUE(port.IDValid);
    EXPECT_FALSE(port.ID.empty());

    const std::vector<std::string> streams = CZvInformationAgency::GetAllDataStreamIDOfDevice(*m_Lib, m_Device);
    // Must stop the test on an empty list, because front() needs an element.
    ASSERT_FALSE(streams.empty());
    EXPECT_FALSE(streams.front().empty());
}

}  // namespace
