// Requests of the default control endpoint: their setup packets, string descriptors and the
// driver's user-name cache.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ControlEndpoint.h"
#include "DescriptorFixtures.h"
#include "SystemAPI.h"
#include "TestSupport.h"
#include "USBAPI.h"

using namespace GenICam::USB;
using namespace ZvTest;

namespace {

// Gives each test a control endpoint talking to a scripted device. Open can be called again within
// one test to start over with another script and an empty request log.
class ControlEndpoint : public ::testing::Test {
protected:
    void Open(const SCRIPT& script) {
        // The endpoint holds the open handle, so it goes before the device that answers it.
        m_control.reset();
        m_device.reset();  // one scripted device at a time
        m_device = std::make_unique<CScriptedDevice>(script);
        m_control = std::make_shared<CControlEndpoint>(std::make_shared<CSystemAPI>(SCRIPTED_PATH));
    }
    BYTES LastControlPacket() const {
        const auto requests = m_device->Requests(IOCTL_CONTROL_TRANSFER);
        // An empty result stands for no control transfer at all; the size check in the test then
        // fails before any byte is sliced out.
        return requests.empty() ? BYTES() : requests.back().Input;
    }
    std::unique_ptr<CScriptedDevice> m_device;
    std::shared_ptr<CControlEndpoint> m_control;
};

// One request and the packet it must produce: Setup is compared with the first eight bytes, and
// PacketLength is the 69-byte header plus the data stage.
struct SETUP_CASE {
    const char* Name;
    std::function<void(CControlEndpoint&)> Request;
    BYTES Setup;
    size_t PacketLength;
};

TEST_F(ControlEndpoint, SetupPacketsByteForByte) {
    const SETUP_CASE cases[] = {
        {"halt", [](CControlEndpoint& c) { c.SetFeatureHalt(0x81); }, {0x02, 0x03, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00}, 69},
        {"vendor B0", [](CControlEndpoint& c) { c.ReadVendorRequestB0(); }, {0xC0, 0xB0, 0, 0, 0, 0, 0x04, 0x00}, 73},
        {"device descriptor",
         [](CControlEndpoint& c) {
             // The buffer size becomes wLength, low byte first: 18 is sent as 0x12, 0x00, and the
             // packet grows to 69 + 18 = 87 bytes.
             uint8_t bytes[18];
             uint32_t length = sizeof(bytes);
             c.GetDescriptorByRequest(1, 0, bytes, &length);
         },
         {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}, 69 + 18},
        {"string 3",
         [](CControlEndpoint& c) {
             uint8_t bytes[10];
             uint32_t length = sizeof(bytes);
             c.GetDescriptorByRequest(3, 3, bytes, &length);
         },
         {0x80, 0x06, 0x03, 0x03, 0x00, 0x00, 0x0A, 0x00}, 69 + 10},
    };
    SCRIPT script;
    // The two descriptor requests need an answer, since a failed transfer would throw out of the
    // loop.
    script.Descriptors[{1, 0}] = DeviceDescriptor();
    script.Descriptors[{3, 3}] = StringDescriptor("SER0");
    Open(script);
    for (const SETUP_CASE& c : cases) {
        c.Request(*m_control);
        const BYTES packet = LastControlPacket();
        // Fatal on a mismatch, because the iterators below need at least 13 bytes to be valid.
        ASSERT_EQ(c.PacketLength, packet.size()) << c.Name;
        EXPECT_EQ(c.Setup, BYTES(packet.begin(), packet.begin() + 8)) << c.Name;
        // Requests wait 1050 ms; the driver is given whole seconds, at least one.
        EXPECT_EQ(BYTES({1, 0, 0, 0}), BYTES(packet.begin() + 8, packet.begin() + 12)) << c.Name;
        // Byte 12 is SINGLE_TRANSFER_ENDPOINT; the default control endpoint has address 0.
        EXPECT_EQ(0, packet[12]) << c.Name;
    }
}

TEST_F(ControlEndpoint, VendorRequestB0AssemblesLittleEndianAndZeroFillsShortAnswers) {
    SCRIPT script;
    Open(script);
    EXPECT_EQ(0xFFFFFFFFu, m_control->ReadVendorRequestB0());
    // Two of the four requested bytes arrive. The first is the lowest, so 0x01, 0x02 become 0x0201
    // and the two absent bytes count as zero.
    script.VendorAnswer = {0x01, 0x02};
    Open(script);
    EXPECT_EQ(0x0201u, m_control->ReadVendorRequestB0());
}

// Index selects the string, and DeviceSends caps how many bytes the device returns, whatever
// length the descriptor declares; 0xFFFFFFFF leaves it uncapped in practice.
struct STRING_CASE {
    const char* Name;
    uint8_t Index;
    BYTES Descriptor;  // empty: neither cache nor device has it
    uint32_t DeviceSends;
    std::string Text;
};

TEST_F(ControlEndpoint, StringDescriptors) {
    // The text ends at the declared length, at the bytes received or at a zero low byte, whichever
    // comes first. In the last case "Camera" declares 14 bytes and 7 arrive: the header, two full
    // characters and the low byte of the third, which is enough for "Cam".
    const STRING_CASE cases[] = {
        {"plain", 3, StringDescriptor("Cam"), 0xFFFFFFFF, "Cam"},
        {"only a header", 3, {2, 3}, 0xFFFFFFFF, ""},
        {"empty length", 3, {0, 3}, 0xFFFFFFFF, ""},
        {"zero low byte ends the text", 3, {10, 3, 'A', 0, 0, 0, 'B', 0, 'C', 0}, 0xFFFFFFFF, "A"},
        {"high bytes dropped", 3, {6, 3, 'X', 0x30, 'Y', 0x04}, 0xFFFFFFFF, "XY"},
        {"device sends less than it declares", 3, StringDescriptor("Camera"), 7, "Cam"},
    };
    for (const STRING_CASE& c : cases) {
        SCRIPT script;
        script.Descriptors[{3, c.Index}] = c.Descriptor;
        script.MaxAnswer = c.DeviceSends;
        Open(script);
        EXPECT_EQ(c.Text, m_control->GetStringDescriptor(c.Index)) << c.Name;
    }
}

TEST_F(ControlEndpoint, StringIndexZeroAsksNobody) {
    Open(SCRIPT());
    // Index 0 means in USB that there is no such string, so the answer is empty without any
    // request.
    EXPECT_EQ("", m_control->GetStringDescriptor(0));
    EXPECT_TRUE(m_device->Requests().empty());
}

TEST_F(ControlEndpoint, StringComesFromTheCacheFirst) {
    SCRIPT script;
    script.Descriptors[{3, 5}] = StringDescriptor("Cached");
    script.CacheAnswers = true;
    Open(script);
    EXPECT_EQ("Cached", m_control->GetStringDescriptor(5));
    EXPECT_TRUE(m_device->Requests(IOCTL_CONTROL_TRANSFER).empty());
    // A string found in the cache takes two cache requests and no transfer to the camera, whereas
    // the failing lookup in the next test asks the cache once.
    EXPECT_EQ(2u, m_device->Requests(IOCTL_GET_CACHED_DESCRIPTOR).size());
}

TEST_F(ControlEndpoint, FailureOfCacheAndDeviceIsTheDevicesFailure) {
    Open(SCRIPT());
    // The device has the last word: once the cache has missed, the error reported is the one from
    // the control transfer, -1010, which is GC_ERR_IO.
    EXPECT_TL_ERROR(m_control->GetStringDescriptor(7), -1010, "IO error. 0x1f");
    EXPECT_EQ(1u, m_device->Requests(IOCTL_GET_CACHED_DESCRIPTOR).size());
    EXPECT_EQ(1u, m_device->Requests(IOCTL_CONTROL_TRANSFER).size());
}

TEST_F(ControlEndpoint, DataWithoutABufferIsRefusedAndNotCopied) {
    SCRIPT script;
    script.Descriptors[{1, 0}] = DeviceDescriptor();
    Open(script);
    uint32_t length = 18;
    EXPECT_TL_ERROR(m_control->GetDescriptorByRequest(1, 0, nullptr, &length), -1009,
                    "invalid user buffer pointer or buffer length.");
    // The refused call must leave the caller's length as it was.
    EXPECT_EQ(18u, length);
}

// Length is the value passed by pointer and is independent of the size of Name, so the range check
// and the cut at 64 characters can be tried separately.
struct USER_NAME_CASE {
    std::string Name;
    size_t Length;
    BYTES Sent;  // empty: refused before anything is sent
};

TEST(UserNameCache, StringDescriptorHandedToTheDriver) {
    const std::string longest(64, 'n');
    // 64 characters make 2 + 2 * 64 = 130 bytes. The name with an extra "x" must give the same
    // bytes, because reading stops after 64 characters.
    BYTES longestSent = StringDescriptor(longest);
    const USER_NAME_CASE cases[] = {
        {"Cam", 10, {0x08, 0x03, 0x43, 0x00, 0x61, 0x00, 0x6D, 0x00}},
        {longest, 64, longestSent},
        {longest + "x", 64, longestSent},
        {"Cam", 65, {}},
        {"Cam", 0, {}},
    };
    for (const USER_NAME_CASE& c : cases) {
        // A new device for each case starts with an empty log, so the count of one request below
        // belongs to this call. The full camera script is needed because the CUSBAPI constructor
        // parses all descriptors.
        CScriptedDevice device(CameraScript());
        CUSBAPI usb(SCRIPTED_PATH);
        size_t length = c.Length;
        if (c.Sent.empty()) {
            EXPECT_TL_ERROR(usb.ReUpdateCacheUserDefineName(c.Name.c_str(), &length), -1009, "Invalid parameter.");
            EXPECT_TRUE(device.Requests(IOCTL_SET_CACHED_USER_NAME).empty());
        } else {
            usb.ReUpdateCacheUserDefineName(c.Name.c_str(), &length);
            const auto sent = device.Requests(IOCTL_SET_CACHED_USER_NAME);
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(c.Sent, sent[0].Input);
        }
    }
    CScriptedDevice device(CameraScript());
    CUSBAPI usb(SCRIPTED_PATH);
    // Null pointers cannot be expressed in the table, so they are tried here, each with the other
    // argument valid or harmless.
    EXPECT_TL_ERROR(usb.ReUpdateCacheUserDefineName("Cam", nullptr), -1009, "Invalid parameter.");
    size_t length = 3;
    EXPECT_TL_ERROR(usb.ReUpdateCacheUserDefineName(nullptr, &length), -1009, "Invalid parameter.");
}

}  // namespace
