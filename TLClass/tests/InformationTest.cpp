/*
 * Checks how information records are filled when a producer answers only in part, and how lists of
 * records are read through a selector feature. The fake producer refuses chosen calls or reports a
 * chosen number of records.
 */
#include "ObjectTreeFixture.h"

#include "TLClassInfo/CommonInfoReader.h"
#include "TLClassInfo/GevInfoBuilder.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassMain/Interface.h"

namespace {

TEST(InformationQueryTest, ProducerWithoutGCGetInfoGivesAnEmptyRecord) {
    // Loading succeeds although an entry point is absent; the query then leaves its fields empty
    // and their flags false.
    CGenTLLib partial(ZV_FAKE_PARTIAL_TL_PATH);
    const TL_MODULE_INFO info = GetTLModuleInfo(partial);
    EXPECT_EQ("", info.TLType);
    EXPECT_FALSE(info.TLTypeValid);
    EXPECT_FALSE(info.VendorValid);
    EXPECT_FALSE(info.DisplayNameValid);
}

class InformationTest : public CObjectTreeTest {};

TEST_F(InformationTest, UnansweredCommandsClearOnlyTheirFlags) {
    const std::shared_ptr<IInterface> item = OneInterface("U3V", "camA");
    const IF_HANDLE handle = std::dynamic_pointer_cast<CInterface>(item)->GetInterfaceHandle();
    // ID: size and text answered; vendor: size answered, text refused; everything after refused.
    m_Fake.SetResultAfter("IFGetDeviceInfo", 3, GC_ERR_IO, "refused");
    DEVICE_MODULE_INFO info;
    CDeviceInformationFromID(handle, "camA", *m_Fake.Lib).GetDeviceInformation(info);
    EXPECT_EQ("camA", info.ID);
    EXPECT_TRUE(info.IDValid);
    EXPECT_EQ("", info.Vendor);
    EXPECT_FALSE(info.VendorValid);
    EXPECT_FALSE(info.AccessStatusValid);
    EXPECT_EQ(0, info.AccessStatus);
}

TEST_F(InformationTest, SelectorWalksFollowTheSelectorsRange) {
    m_Fake.AddInterface("if0", "GEV", "192.168.1.2");
    m_Fake.SetDevices("if0", "camA@192.168.1.10,camB@192.168.1.11,camC@192.168.1.12");
    OpenTL();
    UpdateInterfaces();
    const std::shared_ptr<IInterface> item = Interface("if0");
    UpdateDevices(item);
    IFeatureControl& control = *item->GetFeatureControl();

    const std::vector<GEV_DEV_INFO> all = GetAllGevDeviceInfo(control);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(0xC0A8010Cu, all[2].IP);
    EXPECT_EQ(0xFFFFFF00u, all[2].SubnetMask);
    EXPECT_TRUE(all[2].MACValid);

    for (const int32_t records : {0, 1}) {
        // Three devices stay listed while the selector offers fewer, so the length of the result
        // must follow the selector. Zero records must give an empty list.
        m_Fake.SetInterfaceOption("if0", "infoCount", records);
        EXPECT_EQ(static_cast<size_t>(records), ReadAllCommonDeviceInfo(control).size()) << records;
        EXPECT_EQ(static_cast<size_t>(records), GetAllGevDeviceInfo(control).size()) << records;
    }
    EXPECT_EQ("SN-camA", ReadCommonDeviceInfo(control, 0).DeviceSerialNumber);
}

}  // namespace
