// The adapter in-process, over base libraries built beside this test program (the adapter looks
// in its own module's folder) and simulated USB2 cameras this test sets up and faults.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceInfo.h"
#include "VirtualFG/Device.h"
#include "VirtualFG/Interface.h"
#include "VirtualFG/System.h"
#include "sim/SimCameraRegisters.h"
#include "sim/USB2Sim.h"

using namespace VirtualFG;
using namespace ZvSim;
using GenICam::Client::DEVICE_NAME_FIELDS;
using GenICam::Client::ExtractTaggedText;

namespace {

// The number, not the tags found, sets the length: <NUM>2</NUM> with one pair gives two names, and
// <NUM>0</NUM> gives none although a pair follows. The order comes from the tag numbers, so B
// written before A still comes out as A, B.
TEST(LibraryList, ParsesTheResourceText) {
    struct CASE {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"<NUM>1</NUM><1>RkUSBBase</1>", {"RkUSBBase"}},
        {"<NUM>2</NUM><2>B</2><1>A</1>", {"A", "B"}},
        {"<NUM>2</NUM><1>A</1>", {"A", ""}},  // a missing tag pair still adds a name
        {"<NUM>0</NUM><1>A</1>", {}},
        {"<NUM>-3</NUM>", {}},
        {"", {}},
    };
    for (const CASE& c : cases) EXPECT_EQ(ParseLibraryList(c.text), c.names) << c.text;
}

// A field that is missing, unclosed or written in another case must come out as an empty string
// and not as an error, and one bad field must not spoil its neighbours.
TEST(TaggedText, TakesEachFieldOnItsOwn) {
    struct CASE {
        const char* text;
        const char* model;
        const char* serial;
    } cases[] = {
        {"<SN>123</SN><MODEL>M1</MODEL>", "M1", "123"},
        {"</MODEL>x<MODEL>M1", "", ""},                 // the end tag stands before the start tag
        {"</MODEL><MODEL>M1</MODEL>", "M1", ""},        // the end tag after the start tag counts
        {"<MODEL>A</MODEL><MODEL>B</MODEL>", "A", ""},  // the first pair only
        {"<MODEL>open ended", "", ""},
        {"<model>lower</model>", "", ""},
    };
    for (const CASE& c : cases) {
        const DEVICE_NAME_FIELDS fields = DEVICE_NAME_FIELDS::FromTaggedText(c.text);
        EXPECT_EQ(fields.Model, c.model) << c.text;
        EXPECT_EQ(fields.SerialNumber, c.serial) << c.text;
        // The whole input is kept as it came, even when no field could be taken from it.
        EXPECT_EQ(fields.FullName, c.text);
    }
    // The serial number stands first in the text, yet the ID is built as the model with the serial
    // number in parentheses.
    EXPECT_EQ(GenICam::Client::CDeviceInfo(DEVICE_NAME_FIELDS::FromTaggedText("<SN>123</SN><MODEL>M1</MODEL>")).GetID(),
              "M1(123)");
}

// Simulated cameras and injected faults are reached through free functions and not through the
// fixture, so they would carry over from one test to the next if both ends did not clear them. A
// test releases the interfaces, devices and streams it opens; TearDown gives back only the
// fixture's own system reference.
class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        USB2RemoveAllCameras();
        USB2ResetControl();
        system = CreateSystem();
    }
    void TearDown() override {
        system->Release();
        USB2RemoveAllCameras();
        USB2ResetControl();
    }

    // A failure is recorded but does not end the test, so the result can be null. Opening alone
    // does not prove that the library can be loaded; that shows at the first UpdateDeviceList.
    IInterface* Open(const char* name) {
        IInterface* iface = nullptr;
        EXPECT_EQ(system->OpenInterface(name, &iface), VFG_OK) << name;
        return iface;
    }

    // Reads the device list by index without updating it, so it shows what the last
    // UpdateDeviceList left behind.
    std::vector<std::string> Names(IInterface* iface) {
        int32_t count = 0;
        iface->GetNumDevices(&count);
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i) {
            std::vector<char> text(2048, '\0');
            // Set anew for each name, because the call takes the size by pointer and may change
            // it.
            size_t size = text.size();
            EXPECT_EQ(iface->GetDeviceName(static_cast<uint32_t>(i), text.data(), &size), VFG_OK);
            names.emplace_back(text.data());
        }
        return names;
    }

    // The camera's record text goes in as the base name, the form in which the device list holds
    // it. The "id" argument is the same for every camera and cannot tell them apart.
    // UpdateDeviceList has to run first, since a name that was not listed is refused.
    IDevice* OpenDevice(IInterface* iface, const std::shared_ptr<CUSB2SimCamera>& camera, uint32_t access = 3) {
        IDevice* device = nullptr;
        EXPECT_EQ(iface->OpenDevice("id", &device, access, camera->RecordText().c_str()), VFG_OK);
        return device;
    }

    ISystem* system = nullptr;
};

TEST_F(AdapterTest, SystemListsTheNamedLibraries) {
    int32_t count = 0;
    system->GetNumInterfaces(&count);
    ASSERT_EQ(count, 4);
    char name[64];
    size_t size = sizeof(name);
    EXPECT_EQ(system->GetInterfaceName(1, name, &size), VFG_OK);
    EXPECT_STREQ(name, "zv_usb2_no_image");
    // Four names have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(system->GetInterfaceName(4, name, &size), VFG_UNSUPPORTED);
    IInterface* iface = nullptr;
    // A name outside the list is refused here, while a listed name opens even when its library
    // cannot be used, as MissingLibrariesAndFunctions shows.
    EXPECT_EQ(system->OpenInterface("NotListed", &iface), VFG_UNSUPPORTED);
    EXPECT_EQ(system->SetParam(0, nullptr, nullptr), VFG_UNSUPPORTED);
}

TEST_F(AdapterTest, EnumerationEdges) {
    IInterface* iface = Open("RkUSBBase");
    // An empty bus is an answer and not a failure: the update returns a code instead of throwing.
    EXPECT_EQ(iface->UpdateDeviceList(100), VFG_NOTHING_FOUND) << "no camera";
    EXPECT_TRUE(Names(iface).empty());

    auto first = USB2AddCamera(USB2Identity("U2SIM0001"));
    auto second = USB2AddCamera(USB2Identity("U2SIM0002"));
    second->SetRecordText(std::string(900, 'r'));  // fills its record without a terminator
    USB2GrowNextEnumeration(3);                     // the data call reports five records
    // Enumeration takes a size query and then a data call. The buffer is sized for two records,
    // but the data call reports 2 + 3 = 5, so trusting that count would read past the buffer.
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    const std::vector<std::string> names = Names(iface);
    ASSERT_EQ(names.size(), 2u) << "only the records the buffer was sized for";
    EXPECT_EQ(names[0], first->RecordText());
    // With no zero to stop at, a plain string read would run past the record, so the name has to
    // end after WN_RECORD_SIZE characters.
    EXPECT_EQ(names[1], std::string(WN_RECORD_SIZE, 'r')) << "bounded to its record";

    USB2FailCalls(USB2_CALL::Enumerate, WN_ERR_TIMEOUT, 1, 1);  // the size query goes through
    try {
        iface->UpdateDeviceList(100);
        ADD_FAILURE() << "no exception";
    } catch (const VFGExceptionVendorError& error) {
        // The message carries the status number in brackets and then the library's own text for
        // it.
        EXPECT_STREQ(error.what(), "Base DLL error: [5] Timeout");
    }
    iface->Release();
}

// A library that is missing and one without the enumeration function give the same message.
// Opening the interface succeeds for all three names, so the failure comes only when the function
// is needed.
TEST_F(AdapterTest, MissingLibrariesAndFunctions) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    struct CASE {
        const char* name;
        const char* updateError;  // null: the update works
    } cases[] = {
        {"zv_usb2_missing", "Base DLL do not support TL_WNEnumerate"},
        {"zv_usb2_no_enumerate", "Base DLL do not support TL_WNEnumerate"},
        {"zv_usb2_no_image", nullptr},
    };
    for (const CASE& c : cases) {
        IInterface* iface = Open(c.name);
        ASSERT_NE(iface, nullptr);
        if (c.updateError != nullptr) {
            try {
                iface->UpdateDeviceList(100);
                ADD_FAILURE() << c.name;
            } catch (const VFGExceptionVendorError& error) {
                EXPECT_STREQ(error.what(), c.updateError) << c.name;
            }
        } else {
            ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
            IDevice* device = OpenDevice(iface, camera);
            IStream* stream = nullptr;
            ASSERT_EQ(device->OpenStream(0, &stream), VFG_OK);
            std::vector<uint8_t> image(64);
            WNFrameRecord record{};
            record.image = reinterpret_cast<uintptr_t>(image.data());
            record.bufferSize = image.size();
            char text[STREAM_TEXT_SIZE] = "untouched";
            // With this library the stream answers as if no frame had come and leaves the status
            // text alone, while the device's own GetImage throws in the same situation.
            EXPECT_EQ(stream->GetImage(&record, 10, text), VFG_NOTHING_FOUND);
            EXPECT_STREQ(text, "untouched");
            EXPECT_THROW(device->GetImage(&record, 10), VFGExceptionVendorError);
            stream->Release();
            device->Release();
        }
        iface->Release();
    }
}

// A name that could leave the producer's folder is never loaded.
TEST_F(AdapterTest, NamesOutsideTheFolderAreRefused) {
    // Both names are put on this system's own list, so OpenInterface accepts them and the refusal
    // has to come from the load inside UpdateDeviceList.
    CSystem* own = new CSystem({"../tests/RkUSBBase", "sub/RkUSBBase"});
    for (const char* name : {"../tests/RkUSBBase", "sub/RkUSBBase"}) {
        IInterface* iface = nullptr;
        ASSERT_EQ(own->OpenInterface(name, &iface), VFG_OK);
        EXPECT_THROW(iface->UpdateDeviceList(100), VFGExceptionVendorError) << name;
        iface->Release();
    }
    // CSystem starts with a count of 1 and has a private destructor, so the creator ends it by
    // giving back that first reference.
    own->Release();
}

// Both faults strike inside OpenDevice, but at different depths: the first when the camera is
// opened, the second when a parameter is read from it. After the second a handle already exists
// and has to be closed on the way out, so the handle count must be 0 in both cases.
TEST_F(AdapterTest, OpenFailuresCloseTheCameraAndCarryTheLibraryText) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    IInterface* iface = Open("RkUSBBase");
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    struct CASE {
        USB2_CALL call;
        int32_t status;
        const char* text;
    } cases[] = {
        {USB2_CALL::Open, WN_ERR_DEVICE_BUSY, "Base DLL error: [4] Device is opened by another user"},
        {USB2_CALL::GetParam, WN_ERR_DISCONNECTED, "Base DLL error: [6] Device disconnected"},
    };
    for (const CASE& c : cases) {
        USB2FailCalls(c.call, c.status);
        IDevice* device = nullptr;
        try {
            iface->OpenDevice("id", &device, 3, camera->RecordText().c_str());
            ADD_FAILURE() << c.text;
        } catch (const VFGExceptionVendorError& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_EQ(USB2OpenHandleCount(), 0u) << c.text;
    }
    iface->Release();
}

TEST_F(AdapterTest, CountsAndCloseOrder) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    IInterface* iface = Open("RkUSBBase");
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    IDevice* device = OpenDevice(iface, camera);
    EXPECT_EQ(device->GetXMLSize(), camera->Camera().DescriptionXml().size());
    bool open = false;
    EXPECT_EQ(iface->IsDeviceOpen("not listed", &open), VFG_UNSUPPORTED);

    IStream* stream = nullptr;
    IStream* again = nullptr;
    ASSERT_EQ(device->OpenStream(0, &stream), VFG_OK);
    // The second open of index 0 hands out the same object with one more reference, so two
    // releases are due: the first answers 1 and the second 0.
    ASSERT_EQ(device->OpenStream(0, &again), VFG_OK);
    EXPECT_EQ(stream, again);
    EXPECT_EQ(device->OpenStream(1, &again), VFG_UNSUPPORTED);

    // The interface's owner goes first; the open device keeps the library loaded, the stream
    // keeps the camera open.
    iface->Release();
    // Zero here does not mean that the camera is closed: one handle stays open until the stream's
    // last reference goes.
    EXPECT_EQ(device->Release(), 0);
    EXPECT_EQ(USB2OpenHandleCount(), 1u);
    EXPECT_EQ(stream->Release(), 1);
    EXPECT_EQ(USB2OpenHandleCount(), 1u);
    EXPECT_EQ(stream->Release(), 0);
    EXPECT_EQ(USB2OpenHandleCount(), 0u);
}

TEST_F(AdapterTest, AFailingCloseIsOnlyTraced) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    IInterface* iface = Open("RkUSBBase");
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    IDevice* device = OpenDevice(iface, camera);
    // Noted before the release, because the device object cannot be asked for it afterwards.
    const uint64_t handle = reinterpret_cast<uintptr_t>(static_cast<CDevice*>(device)->GetHandle());
    USB2FailCalls(USB2_CALL::Close, WN_ERR_DISCONNECTED);
    EXPECT_EQ(device->Release(), 0);
    // Starts as true, so a query that writes nothing would fail the check below. Although the
    // close failed, the interface must no longer count the device as open.
    bool open = true;
    EXPECT_EQ(iface->IsDeviceOpen(camera->RecordText().c_str(), &open), VFG_OK);
    EXPECT_FALSE(open);
    // The failed close left the handle in the library; closing it here keeps it from outliving the
    // test.
    EXPECT_TRUE(USB2CloseHandle(handle)) << "the library still held it";
    iface->Release();
}

TEST_F(AdapterTest, StreamFramesAndParameters) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    IInterface* iface = Open("RkUSBBase");
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    IDevice* device = OpenDevice(iface, camera);
    uint32_t start = 1, size = 4;
    // Frames are taken further down after stream->Stop, so this register is what makes them flow,
    // not the stream's Start and Stop, which show here only in parameter 7.
    ASSERT_EQ(device->WriteParam(CSimCamera::FEATURE_BASE + Reg::ACQUISITION_START, &start, &size), VFG_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(device->OpenStream(0, &stream), VFG_OK);

    // 9 is neither of the expected answers, so a call that writes nothing is noticed.
    uint8_t running = 9;
    EXPECT_EQ(stream->Start(0), VFG_OK);
    EXPECT_EQ(stream->GetParam(7, &running), VFG_OK);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(stream->Stop(0), VFG_OK);
    EXPECT_EQ(stream->GetParam(7, &running), VFG_OK);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(stream->GetParam(8, &running), VFG_UNSUPPORTED);

    std::vector<uint8_t> image(camera->Camera().PayloadSize());
    WNFrameRecord record{};
    record.image = reinterpret_cast<uintptr_t>(image.data());
    record.bufferSize = image.size();
    char text[STREAM_TEXT_SIZE] = "";
    camera->MarkIncompleteFrames(WN_ERR_INCOMPLETE_FRAME, 1);
    // An incomplete frame still counts as delivered: the call returns VFG_OK, the record holds the
    // status and the text area its wording. The mark covers one frame, so the next one has status
    // 0.
    ASSERT_EQ(stream->GetImage(&record, 2000, text), VFG_OK);
    EXPECT_EQ(record.status, static_cast<uint32_t>(WN_ERR_INCOMPLETE_FRAME));
    EXPECT_STREQ(text, "Base DLL error: [8] Incomplete frame");
    ASSERT_EQ(stream->GetImage(&record, 2000, text), VFG_OK);
    EXPECT_EQ(record.status, 0u);

    stream->Release();
    device->Release();
    iface->Release();
}

// The port's register access runs on other threads while the acquisition thread waits for a
// frame of a slow camera on the same handle.
TEST_F(AdapterTest, RegisterAccessDuringAFrameWait) {
    auto camera = USB2AddCamera(USB2Identity("U2SIM0001"));
    IInterface* iface = Open("RkUSBBase");
    ASSERT_EQ(iface->UpdateDeviceList(100), VFG_OK);
    IDevice* device = OpenDevice(iface, camera);
    IStream* stream = nullptr;
    ASSERT_EQ(device->OpenStream(0, &stream), VFG_OK);
    // Without frames each GetImage runs into its 20 ms limit, which keeps the other thread waiting
    // on the handle almost without a break.
    camera->WithholdFrames(true);

    std::atomic<bool> stop{false};
    std::thread acquisition([&] {
        std::vector<uint8_t> image(4096);
        WNFrameRecord record{};
        record.image = reinterpret_cast<uintptr_t>(image.data());
        record.bufferSize = image.size();
        char text[STREAM_TEXT_SIZE];
        while (!stop) {
            EXPECT_EQ(stream->GetImage(&record, 20, text), VFG_NOTHING_FOUND);
        }
    });
    while (USB2CallCount(USB2_CALL::GetImage) == 0) std::this_thread::yield();  // the wait has begun
    // From 64 to 640 in steps of 32 makes 19 writes, each read back and compared while the other
    // thread waits.
    for (uint32_t width = 64; width <= 640; width += 32) {
        uint32_t size = 4;
        ASSERT_EQ(device->WriteParam(CSimCamera::FEATURE_BASE + Reg::WIDTH, &width, &size), VFG_OK);
        uint32_t value = 0;
        ASSERT_EQ(device->ReadParam(CSimCamera::FEATURE_BASE + Reg::WIDTH, &value, &size), VFG_OK);
        EXPECT_EQ(value, width);
    }
    stop = true;
    // The thread uses the stream, so it has to end before the stream is released.
    acquisition.join();
    stream->Release();
    device->Release();
    iface->Release();
}

}  // namespace
