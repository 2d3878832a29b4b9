// The device module over the client library's fake producer, where single GenTL calls can be
// made to fail: the undo of a failed open and of a failed start, in the order the producer saw
// the calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeProducer.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassFeature/IFeatureControl.h"
#include "ZorvinViewDeviceModule/GcManager.h"
#include "mainwindow/MainSpace.h"

namespace {

// The calls of a log that open or close devices and streams, or start or stop streams, in order.
std::string Steps(const std::string& log) {
    static const std::vector<std::string> steps = {"DevOpenDataStream", "DSClose", "DevClose", "DSStartAcquisition",
                                                   "DSStopAcquisition"};
    return KeepCalls(log, steps);
}

class DeviceModuleFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/viewer_devfake_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_Folder = folder;
        setenv("GENICAM_GENTL64_PATH", std::filesystem::path(ZV_FAKE_TL_PATH).parent_path().c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
            setenv(name, m_Folder.c_str(), 1);
        }
        m_Fake.AddInterface("if0", "U3V", "");
        m_Fake.SetDevices("if0", "camA");
        m_Fake.SetStreamCount(2);
        std::string error;
        ASSERT_TRUE(Manager()->Init(MainSpace::GetProducerFileNames(), error)) << error;
        bool changed = false;
        Manager()->UpdateDeviceList(1000, changed);
        ASSERT_EQ(1u, CGcManager::CollectCurrentDevices().size());
        m_Device = CGcManager::CollectCurrentDevices().front();
        Manager()->SetCurrentGcObject(m_Device);
    }
    void TearDown() override {
        m_Device.reset();
        Manager()->CloseAllDevices();
        Manager()->SetCurrentGcObject(nullptr);
        std::filesystem::remove_all(m_Folder);
    }
    static CGcManager* Manager() { return CGcManager::GetInstance(); }

    int64_t TLParamsLocked() const { return m_Device->GetRemoteFeatureControl()->DoGetInt("TLParamsLocked"); }

    CFakeProducer m_Fake{ZV_FAKE_TL_PATH, false};
    std::string m_Folder;
    CDevicePointer m_Device;
};

// A stream that fails to open undoes the open: the stream opened before it closes again, then
// the device.
TEST_F(DeviceModuleFakeTest, StreamThatFailsToOpenUndoesTheOpen) {
    m_Fake.SetResultAfter("DevOpenDataStream", 1, GC_ERR_RESOURCE_IN_USE, "stream busy");
    m_Fake.CallLog();
    std::string error;
    EXPECT_FALSE(Manager()->OpenDevice(3, error));
    EXPECT_NE(std::string::npos, error.find("stream busy")) << error;
    EXPECT_EQ("DevOpenDataStream,DevOpenDataStream,DSClose,DevClose", Steps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Device->IsOpen());
    for (const CDataStreamPointer& stream : m_Device->GetDataStreams()) {
        EXPECT_FALSE(stream->IsOpen());
    }
    m_Fake.ClearResult("DevOpenDataStream");
    EXPECT_TRUE(Manager()->OpenDevice(3, error)) << error;
}

// A start on the fake camera, which has no ChunkModeActive: it goes on without chunk data. A
// stream that refuses to start takes back what came before: the callback and the lock.
TEST_F(DeviceModuleFakeTest, StartWithoutChunkModeAndARefusedStreamStart) {
    struct CASE {
        const char* name;
        bool refuseStream;
        bool started;
        int64_t locked;
    };
    const CASE cases[] = {
        {"no ChunkModeActive", false, true, 1},
        {"stream start refused", true, false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(Manager()->OpenDevice(3, error)) << error;
        const CDataStreamPointer stream = m_Device->GetDataStreams().front();
        if (c.refuseStream) {
            m_Fake.SetResult("DSStartAcquisition", GC_ERR_RESOURCE_IN_USE, "stream refused");
        }
        m_Fake.CallLog();
        EXPECT_EQ(c.started, Manager()->StartAcquisition([](WN_FRAME_DATA*) {}, nullptr, error)) << error;
        m_Fake.ClearResult("DSStartAcquisition");
        EXPECT_EQ(c.started, error.empty()) << error;
        EXPECT_EQ("DSStartAcquisition", Steps(m_Fake.CallLog()));
        EXPECT_EQ(c.started, stream->IsAcquiring());
        EXPECT_EQ(c.started, stream->IsNewBufferCallbackRegistered());
        EXPECT_EQ(c.locked, TLParamsLocked());
        std::vector<CDataStreamPointer> closed;
        Manager()->CloseDevice(closed);
    }
}

}  // namespace
