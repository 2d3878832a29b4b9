// The adapter and camera records: texts, numbers, equality and information answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

#include "DeviceInfo.h"
#include "Errors/TLException.h"
#include "GvcpProtocol.h"
#include "InterfaceInfo.h"

using namespace GenICam::Client;

namespace {

// The lists of addresses, masks and their texts run in step, one entry per address. Addresses are
// numbers with the first byte on top: 0xC0A80102 gives 192.168.1.2.
NICAdapterRecord Adapter(std::vector<uint32_t> ips, std::vector<uint32_t> gateways = {0}) {
    NICAdapterRecord record;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0xAB, 0xCD, 0xEF};
    std::memcpy(record.mac, mac, sizeof(mac));
    record.macText = "02-00-00-AB-CD-EF";
    record.description = "veth";
    for (uint32_t ip : ips) {
        record.ipAddresses.push_back(ip);
        record.subnetMasks.push_back(0xFFFFFF00);
        record.ipTexts.push_back(std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
                                 std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF));
        record.subnetMaskTexts.push_back("255.255.255.0");
    }
    for (uint32_t gateway : gateways) {
        record.gateways.push_back(gateway);
        // The text is the same for every gateway, so records that differ in a gateway's value
        // differ in the number alone.
        record.gatewayTexts.push_back("0.0.0.0");
    }
    return record;
}

// A DISCOVERY_ACK with the model field and the address given.
std::vector<uint8_t> Acknowledge(const std::string& model, const uint8_t address[4], const std::string& user = "",
                                 const std::string& version = "1.0") {
    // Offsets count from the start of the packet, the 8-byte GVCP header included. The zero fill
    // ends texts shorter than their field.
    std::vector<uint8_t> ack(DISCOVERY_ACK_SIZE, 0);
    ack[3] = 0x03;
    const uint8_t mac[6] = {0x02, 0x5A, 0x56, 0x00, 0x00, 0x07};
    std::memcpy(&ack[18], mac, sizeof(mac));
    std::memcpy(&ack[44], address, 4);
    // The model field spans 112 to 143. A text of 32 characters fills it with no terminating zero,
    // right up against the version at 144. Version and user name are not cut, so callers have to
    // keep them short.
    std::memcpy(&ack[112], model.data(), std::min<size_t>(model.size(), 32));
    std::memcpy(&ack[144], version.data(), version.size());
    std::memcpy(&ack[240], user.data(), user.size());
    return ack;
}

}  // namespace

TEST(InterfaceRecord, NamesAddressesAndEquality) {
    const CInterfaceInfo two(Adapter({0xC0A80102, 0x0A000001}));
    EXPECT_EQ(two.GetID(), "02-00-00-AB-CD-EF");
    EXPECT_EQ(two.GetDisplayName(), "GigE Interface: 192.168.1.2[02-00-00-AB-CD-EF]");
    EXPECT_EQ(two.GetIntIP(1), 0x0A000001u);
    EXPECT_EQ(two.GetMACValue(), 0x020000ABCDEFull);
    try {
        // Two addresses allow the indexes 0 and 1; the next line is reached only if 2 is accepted.
        two.GetIntIP(2);
        ADD_FAILURE() << "no error";
    } catch (const CTLException& error) {
        EXPECT_EQ(error.code(), GC_ERR_ERROR);
        EXPECT_NE(std::string(error.what()).find("{TLError:Index : 2 Invalid  when GetIntIP}"), std::string::npos)
            << error.what();
    }
    const CInterfaceInfo none(Adapter({}));
    EXPECT_EQ(none.GetDisplayName(), "GigE Interface: IP Error[02-00-00-AB-CD-EF]");
    EXPECT_THROW(none.GetIntIP(0), CTLException);

    NICAdapterRecord renamed = Adapter({0xC0A80102, 0x0A000001});
    renamed.description = "another text";
    // The description takes no part in equality, while gateways and addresses do.
    EXPECT_TRUE(two == CInterfaceInfo(renamed));
    EXPECT_FALSE(two == CInterfaceInfo(Adapter({0xC0A80102, 0x0A000001}, {0xC0A80101})));
    EXPECT_FALSE(two == CInterfaceInfo(Adapter({0xC0A80103, 0x0A000001})));

    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    char text[8] = {};
    size_t size = sizeof(text);
    two.GetInfo(INTERFACE_INFO_TLTYPE, &type, text, &size);
    // Three letters and the terminator.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(text, "GEV");
}

TEST(DeviceRecord, TextsFromTheAcknowledgeAndEquality) {
    const uint8_t address[4] = {0xC0, 0xA8, 0x01, 0x0A};
    const std::string full(32, 'M');
    const auto fullAck = Acknowledge(full, address);
    const CDeviceInfo fullModel(fullAck.data());
    // Reading has to stop at the width of the field, or the version's 1.0 would be appended.
    EXPECT_EQ(fullModel.GetModelName(), full);
    // The ID is the model followed by the MAC text in brackets: 17 characters and 2 brackets make
    // 19.
    EXPECT_EQ(fullModel.GetID().size(), 32u + 19u);
    EXPECT_EQ(fullModel.GetIPText(), "192.168.1.10");
    EXPECT_EQ(fullModel.GetIP(), 0xC0A8010Au);
    const auto emptyAck = Acknowledge("", address);
    const CDeviceInfo noModel(emptyAck.data());
    EXPECT_EQ(noModel.GetID(), "(02-5A-56-00-00-07)");
    EXPECT_EQ(noModel.GetDisplayName(), "(192.168.1.10[02-5A-56-00-00-07])");

    const auto base = Acknowledge("Cam", address, "name", "1.0");
    const auto otherVersion = Acknowledge("Cam", address, "name", "2.0");
    const auto otherName = Acknowledge("Cam", address, "renamed", "1.0");
    // The version is ignored in the comparison; the user name and, further down, the access status
    // count.
    EXPECT_TRUE(CDeviceInfo(base.data()) == CDeviceInfo(otherVersion.data()));
    EXPECT_FALSE(CDeviceInfo(base.data()) == CDeviceInfo(otherName.data()));
    CDeviceInfo probed(base.data());
    probed.SetAccessStatus(DEVICE_ACCESS_STATUS_READONLY);
    EXPECT_FALSE(CDeviceInfo(base.data()) == probed);
    // A copy carries the status along.
    EXPECT_EQ(CDeviceInfo(probed).GetAccessStatus(), DEVICE_ACCESS_STATUS_READONLY);

    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // Staying at -1 would show that no answer was written.
    int32_t status = -1;
    size_t size = sizeof(status);
    probed.GetInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_READONLY);
    // The user name takes part in equality, yet the query for it is refused, like the one for the
    // serial number and the command number 99.
    const DEVICE_INFO_CMD unserved[] = {DEVICE_INFO_USER_DEFINED_NAME, DEVICE_INFO_SERIAL_NUMBER,
                                        static_cast<DEVICE_INFO_CMD>(99)};
    for (const DEVICE_INFO_CMD command : unserved) {
        char text[64];
        size = sizeof(text);
        try {
            probed.GetInfo(command, &type, text, &size);
            ADD_FAILURE() << command;
        } catch (const CTLException& error) {
            EXPECT_EQ(error.code(), GC_ERR_NOT_IMPLEMENTED);
            EXPECT_NE(std::string(error.what()).find("INFO ID " + std::to_string(command) + " is out of range"),
                      std::string::npos);
        }
    }
}
