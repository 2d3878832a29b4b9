// End to end against the USB3 Vision producer's streams: frames reach the capture callback and
// the polling caller through the client's own buffers, and a settings file round trip on the
// simulated camera restores every value. Skipped while the producer has no streams.
#include "RealProducerFixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "TLClassFeature/DeviceSettingsFile.h"
#include "TLClassMain/DataStream.h"
#include "TLClassMain/ZvException.h"

namespace {

// Shared by the capture callback and the test body. Records may be touched by both, hence Lock;
// Count is atomic so that WaitForFrames can poll it without taking the lock.
struct FRAMES {
    std::mutex Lock;
    std::vector<BUFFER_MODULE_INFO> Records;
    std::atomic<size_t> Count{0};
};

class CFrameCallback : public INewBufferCallback {
public:
    explicit CFrameCallback(FRAMES& frames) : m_Frames(frames) {}
    // The copy refers to the same FRAMES, so frames land in one place whichever copy is called.
    // FRAMES has to outlive the copies, and the caller owns the object returned.
    IEventCallback* Clone() const override { return new CFrameCallback(m_Frames); }
    void OnNewBuffer(const BUFFER_MODULE_INFO* info) override {
        std::lock_guard<std::mutex> lock(m_Frames.Lock);
        // Copies the description of the buffer, not the image that its Base points to. The record
        // goes in before Count rises, so a count of 5 means that at least five records are there.
        m_Frames.Records.push_back(*info);
        ++m_Frames.Count;
    }

private:
    FRAMES& m_Frames;
};

class RealProducerStreamTest : public CRealProducerTest {
protected:
    // Set in the constructor because the base SetUp plugs the cameras in from these values. A 256
    // x 128 frame at one byte a pixel is 32768 bytes, the size the tests below expect.
    RealProducerStreamTest() {
        m_CameraCount = 1;
        m_Identity.ModelName = "ZvSim Mono 2000";
        m_Identity.SensorWidth = 256;
        m_Identity.SensorHeight = 128;
    }

    // False (and the test skipped) while the producer cannot open streams.
    bool OpenCameraAndStream() {
        const std::vector<std::shared_ptr<IDevice>> devices = AllDevices();
        // Any other number of cameras fails the test here; the false returned then merely ends it,
        // since a recorded failure outweighs the skip.
        EXPECT_EQ(1u, devices.size());
        if (devices.size() != 1) {
            return false;
        }
        m_Camera = devices[0];
        m_Camera->DoOpenDevice(DEVICE_ACCESS_CONTROL);
        m_Stream = std::dynamic_pointer_cast<CDataStream>(m_Camera->GetDataStreams().at(0));
        // Just CNotImplementedError leads to a skip. Any other exception leaves the method and
        // fails the test.
        try {
            m_Stream->DoOpenDataStream();
        } catch (const CNotImplementedError&) {
            return false;
        }
        return true;
    }
    void TearDown() override {
        // m_Camera is empty when the test ended before a camera was found. The device is closed
        // before the base class shuts the manager down; ClosedStreamsRefuseSettingsFiles has
        // closed it already, so a second close has to be harmless.
        if (m_Camera) {
            m_Camera->DoCloseDevice();
        }
        CRealProducerTest::TearDown();
    }

    IFeatureControl& Remote() { return *m_Camera->GetRemoteFeatureControl(); }

    // Reads the payload size from the camera at each start, so a Width changed between two runs is
    // taken up: 256 x 128 gives 32768 bytes, 128 x 128 gives 16384.
    TLClass::CBufferInitInfo InitInfo() {
        TLClass::CBufferInitInfo info;
        info.SetPayloadSize(Remote().DoGetInt("PayloadSize"));
        return info;
    }
    // The receiving side starts before the camera sends, so the first frames find a stream that is
    // already running. Stop goes the other way round.
    void Start() {
        m_Stream->DoStartDataStreamAcqusition(InitInfo());
        Remote().DoSendCommand("AcquisitionStart");
    }
    void Stop() {
        Remote().DoSendCommand("AcquisitionStop");
        m_Stream->DoStopDataStreamAcquisition();
    }
    bool WaitForFrames(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Frames.Count < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Counts once more after the loop, so frames that arrive right at the ten second deadline
        // still make the wait succeed.
        return m_Frames.Count >= count;
    }

    std::shared_ptr<IDevice> m_Camera;
    std::shared_ptr<CDataStream> m_Stream;
    FRAMES m_Frames;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and that must be the test
// body itself.
#define OPEN_OR_SKIP()                                              \
    if (!OpenCameraAndStream()) {                                   \
        GTEST_SKIP() << "the producer does not open data streams yet"; \
    }

TEST_F(RealProducerStreamTest, FramesReachTheCallbackAndRestartTakesTheNewPayload) {
    OPEN_OR_SKIP();
    // The temporary ends with this statement; Clone is what provides a lasting callback tied to
    // m_Frames.
    m_Stream->RegisterNewBufferCallback(CFrameCallback(m_Frames));
    Start();
    ASSERT_TRUE(WaitForFrames(5));
    Stop();
    {
        // The inner scope gives the lock back before the restart below; held any longer, it would
        // block OnNewBuffer and no new frame would be counted.
        std::lock_guard<std::mutex> lock(m_Frames.Lock);
        for (size_t i = 0; i < m_Frames.Records.size(); ++i) {
            const BUFFER_MODULE_INFO& record = m_Frames.Records[i];
            EXPECT_EQ(256u * 128u, record.ImageSize);
            EXPECT_EQ(256u * 128u, record.SizeFilled);
            EXPECT_EQ(256u, record.Width);
            EXPECT_EQ(128u, record.Height);
            EXPECT_TRUE(record.BaseValid && record.WidthValid && record.HeightValid && record.PixelFormatValid);
            EXPECT_FALSE(record.IsIncomplete);
            if (i > 0) {
                // Frame ids have to rise but not by exactly one, so a dropped frame is tolerated
                // while a repeated or reordered one fails.
                EXPECT_GT(record.FrameID, m_Frames.Records[i - 1].FrameID);
            }
        }
    }

    Remote().DoSetInt("Width", 128);
    // Without the reset the five or more frames of the first run would satisfy WaitForFrames(3) at
    // once, and the last record could still be an old one. No lock is taken, so this relies on
    // Stop having ended the callbacks.
    m_Frames.Count = 0;
    m_Frames.Records.clear();
    Start();
    ASSERT_TRUE(WaitForFrames(3));
    Stop();
    std::lock_guard<std::mutex> lock(m_Frames.Lock);
    EXPECT_EQ(128u * 128u, m_Frames.Records.back().SizeFilled);
    EXPECT_EQ(128u, m_Frames.Records.back().Width);
    EXPECT_EQ(450u, m_Stream->GetBufferCount());
}

TEST_F(RealProducerStreamTest, PollingCopiesTheImage) {
    OPEN_OR_SKIP();
    Start();
    // GetImage is given no buffer size, so the caller provides the room. The 16 bytes of 0xEE
    // behind the 32768 image bytes show whether the copy ran past its end.
    std::vector<uint8_t> image(256 * 128 + 16, 0xEE);
    const BUFFER_MODULE_INFO record = m_Stream->GetImage(5000, image.data());
    EXPECT_EQ(256u * 128u, record.SizeFilled);
    // Compared before Stop, while the stream's buffer behind record.Base is still in use.
    EXPECT_EQ(0, std::memcmp(record.Base, image.data(), record.SizeFilled));
    EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(image.end() - 16, image.end()));
    Stop();
}

TEST_F(RealProducerStreamTest, SettingsRoundTripRestoresEveryValue) {
    OPEN_OR_SKIP();
    Remote().DoSetInt("Width", 192);
    Remote().DoSetFloat("Gain", 6.0);
    std::ostringstream saved;
    SaveFeaturesToStream(m_Camera, saved);
    // Position 0 means that the text starts with these two lines, not merely that it contains
    // them.
    EXPECT_EQ(0u, saved.str().find("FileVersion: 1.0\nDeviceModelName: ZvSim Mono 2000\n"));
    EXPECT_NE(std::string::npos, saved.str().find("\nWidth\t192\n"));

    // Moves both features away from the saved values, so that finding 192 and 6.0 afterwards can
    // only come from loading the file.
    Remote().DoSetInt("Width", 64);
    Remote().DoSetFloat("Gain", 1.0);
    std::istringstream in(saved.str());
    EXPECT_EQ(std::vector<std::string>(), LoadFeaturesFromStream(m_Camera, in, true));
    EXPECT_EQ(192, Remote().DoGetInt("Width"));
    EXPECT_DOUBLE_EQ(6.0, Remote().DoGetFloat("Gain"));
    // Every stored value of all three node maps is back.
    std::ostringstream again;
    SaveFeaturesToStream(m_Camera, again);
    EXPECT_EQ(saved.str(), again.str());
}

TEST_F(RealProducerStreamTest, ClosedStreamsRefuseSettingsFiles) {
    OPEN_OR_SKIP();
    m_Camera->DoCloseDevice();
    std::ostringstream out;
    try {
        SaveFeaturesToStream(m_Camera, out);
        // Reached when saving did not throw; it records the failure and returns, without throwing
        // anything the catch below could take.
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("No valid stream. The device may be closed.", error.what());
    }
}

}  // namespace
