// The three frame stages over real test plug-ins: buffers change hands without copies, losses or
// double frees; frames keep their own descriptions; failing plug-ins cost only themselves.
#include "PluginImageProcess.h"
#include "PluginTestSupport.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

using namespace PluginTest;

namespace {

// A frame queue in small: records whose buffers come from the frame allocator and go back to it.
class CFramePool {
public:
    // Buffers are width * height * bytesPerPixel bytes, so 8 x 4 at 3 bytes gives 96. The pool
    // owns a buffer only while its record sits in m_free.
    CFramePool(size_t count, uint64_t width, uint64_t height, uint64_t bytesPerPixel)
    {
        for (size_t i = 0; i < count; ++i) {
            WN_FRAME_DATA frame;
            frame.Width = width;
            frame.Height = height;
            frame.ImageSize = width * height * bytesPerPixel;
            frame.PixelFormat = 0x01080001;  // Mono8
            frame.Buffer = MainSpace::AllocFrameBuffer(frame.ImageSize);
            m_free.push_back(frame);
        }
    }
    // Frees the buffers the returned records carry now, which need not be those allocated above,
    // since a stage may have exchanged them. A record taken and not given back is not freed here.
    ~CFramePool()
    {
        for (auto& frame : m_free) {
            MainSpace::FreeFrameBuffer(frame.Buffer);
        }
    }
    // The queue must not be empty: front() on an empty deque is undefined. Records leave at the
    // front and return at the back, so the buffers rotate.
    WN_FRAME_DATA Take()
    {
        WN_FRAME_DATA frame = m_free.front();
        m_free.pop_front();
        return frame;
    }
    void Give(const WN_FRAME_DATA& frame) { m_free.push_back(frame); }
    std::set<uint8_t*> Buffers() const
    {
        std::set<uint8_t*> buffers;
        for (const auto& frame : m_free) {
            buffers.insert(frame.Buffer);
        }
        return buffers;
    }

private:
    std::deque<WN_FRAME_DATA> m_free;
};

// Plugins is declared before Manager and so destroyed after it: the loader and the folder outlive
// the manager made from them. The destructor body uninitializes the plug-ins before either goes.
struct CWindow {
    CLoadedPlugins Plugins;
    std::unique_ptr<Plugin::IPluginManager> Manager;

    explicit CWindow(const std::vector<std::string>& kinds) : Plugins(kinds)
    {
        Manager.reset(Plugins.Loader.CreatePluginManager({}));
        std::list<std::string> errors;
        Manager->DoInitAllPlugins(nullptr, errors);
    }
    ~CWindow() { Manager->DoUninitAllPlugins(); }
};

void Fill(WN_FRAME_DATA& frame, uint8_t value)
{
    std::memset(frame.Buffer, value, frame.ImageSize);
}

bool AllBytes(const WN_FRAME_DATA& frame, uint8_t value)
{
    for (uint64_t i = 0; i < frame.ImageSize; ++i) {
        if (frame.Buffer[i] != value) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The inverter writes at stages 1 and 3, the converter at stage 2. For n = 1 the raw bytes go from
// 0x01 to 0xFE, the converter fills the RGB frame with 0xFE, and the last stage turns that into
// 0x01. Fill values wrap at 256, so frame 300 uses 44.
TEST(PluginStageTest, ThousandFramesRotateBuffersAndKeepTheirOwnDescriptions)
{
    CWindow window({"inverter", "converter"});
    CFramePool raws(3, 8, 4, 1);
    CFramePool rgbs(3, 8, 4, 3);
    const std::set<uint8_t*> initialRaw = raws.Buffers();
    const std::set<uint8_t*> initialRgb = rgbs.Buffers();
    {
        Plugin::CPluginImageProcess process;
        int userTag = 0;
        uint64_t allocationsAfterFirst = 0;
        for (int64_t n = 0; n < 1000; ++n) {
            WN_FRAME_DATA raw = raws.Take();
            WN_FRAME_DATA rgb = rgbs.Take();
            raw.FrameNumber = n;
            raw.IsIncomplete = n % 2;
            raw.UserPointer = &userTag;
            // Same byte size, another geometry, every tenth frame.
            raw.Width = n % 10 == 0 ? 4 : 8;
            // 4 x 8 and 8 x 4 both make 32 bytes, so a work buffer fits either and only the
            // description differs. Records return with these changes in them, hence both fields
            // are set for each frame.
            raw.Height = n % 10 == 0 ? 8 : 4;
            Fill(raw, static_cast<uint8_t>(n));

            const Plugin::PluginAgencyList agencies = window.Manager->GetAllPluginAgencies();
            process.ProcessRawImage(agencies, raw);
            bool converted = false;
            process.ConvertRaw2RGB(agencies, raw, rgb, converted);
            process.ProcessRGBImage(window.Manager->GetAllPluginAgencies(), rgb);

            ASSERT_TRUE(converted);
            ASSERT_TRUE(AllBytes(raw, static_cast<uint8_t>(~n)));  // inverted once
            ASSERT_TRUE(AllBytes(rgb, static_cast<uint8_t>(n)));   // converted, then inverted back
            EXPECT_EQ(raw.FrameNumber, n);
            EXPECT_EQ(raw.IsIncomplete, n % 2);
            EXPECT_EQ(raw.UserPointer, &userTag);
            EXPECT_EQ(raw.Width, n % 10 == 0 ? 4u : 8u);
            // On every tenth frame the raw width is 4, so a raw description carried over to the
            // RGB frame would be recorded as 4.
            EXPECT_EQ(window.Plugins.RecordOf(1).LastOutWidth, 8);  // the RGB frame's own width
            raws.Give(raw);
            rgbs.Give(rgb);
            // The first frame may allocate work buffers; after it the count must stay put, or
            // later frames are allocating instead of exchanging.
            if (n == 0) {
                allocationsAfterFirst = MainSpace::GetFrameBufferAllocations();
            }
        }
        EXPECT_EQ(MainSpace::GetFrameBufferAllocations(), allocationsAfterFirst);
        // Every buffer is held exactly once: by a queue or by a work frame.
        std::set<uint8_t*> raw = raws.Buffers();
        std::set<uint8_t*> rgb = rgbs.Buffers();
        // A set drops duplicates, so 3 and 3 show that neither queue holds a buffer twice, and the
        // union of 6 that no buffer is in both.
        EXPECT_EQ(raw.size(), 3u);
        EXPECT_EQ(rgb.size(), 3u);
        raw.insert(rgb.begin(), rgb.end());
        EXPECT_EQ(raw.size(), 6u);
    }
    // The inverter is called at the conversion stage too but leaves OutputValid alone there, so
    // the converter behind it still gets its turn and both counts reach 1000.
    EXPECT_EQ(window.Plugins.RecordOf(0).Processed[PLUGIN_STAGE_RAW], 1000);
    EXPECT_EQ(window.Plugins.RecordOf(0).Processed[PLUGIN_STAGE_RAW2RGB], 1000);
    EXPECT_EQ(window.Plugins.RecordOf(1).Processed[PLUGIN_STAGE_RAW2RGB], 1000);
    (void)initialRaw;
    (void)initialRgb;
}

// One process object sees raw frames of 32, 256, 16 and 256 bytes, and RGB frames three times as
// large. A 16-byte work buffer handed to a 256-byte frame would make AllBytes read past its end.
TEST(PluginStageTest, AFrameOfAnotherSizeNeverMeetsAWorkBufferOfTheOldSize)
{
    CWindow window({"inverter"});
    Plugin::CPluginImageProcess process;
    for (const uint64_t width : {8u, 64u, 4u, 64u}) {
        CFramePool raws(2, width, 4, 1);
        CFramePool rgbs(2, width, 4, 3);
        for (int n = 0; n < 3; ++n) {
            WN_FRAME_DATA raw = raws.Take();
            WN_FRAME_DATA rgb = rgbs.Take();
            Fill(raw, 0x5A);
            Fill(rgb, 0x00);
            process.ProcessRawImage(window.Manager->GetAllPluginAgencies(), raw);
            process.ProcessRGBImage(window.Manager->GetAllPluginAgencies(), rgb);
            EXPECT_TRUE(AllBytes(raw, 0xA5)) << width;
            EXPECT_TRUE(AllBytes(rgb, 0xFF)) << width;
            EXPECT_EQ(window.Plugins.RecordOf(0).LastOutWidth, static_cast<int32_t>(width));
            raws.Give(raw);
            rgbs.Give(rgb);
        }
    }  // every pool frees the buffers it holds at the end, whichever the stages gave it
}

TEST(PluginStageTest, SkippedDisabledAndThrowingPluginsCostOnlyTheirOwnContribution)
{
    struct {
        const char* Name;
        std::vector<std::string> Kinds;
        std::vector<bool> Enabled;
        bool RawInverted;
        bool Converted;
    } const cases[] = {
        {"nobody converts", {"observer"}, {true}, false, false},
        {"disabled inverter and converter", {"inverter", "converter"}, {false, false}, false, false},
        {"throwing before the others", {"throw_std", "throw_other", "inverter", "converter"}, {true, true, true, true},
         true, true},
        {"throwing after the others", {"inverter", "converter", "throw_other", "throw_std"}, {true, true, true, true},
         true, true},
    };
    for (const auto& c : cases) {
        CWindow window(c.Kinds);
        Plugin::PluginAgencyList agencies = window.Manager->GetAllPluginAgencies();
        // Enabled is matched to the agencies by position, which relies on the manager listing them
        // in load order. The choice stays pending until ApplyEnableStates, so both steps precede
        // the stage calls.
        for (size_t i = 0; i < agencies.size(); ++i) {
            agencies[i].SetPendingEnabled(c.Enabled[i]);
        }
        window.Manager->ApplyEnableStates();
        CWarningCapture warnings;
        // The captured lines are static and outlast the object; without this, a message from an
        // earlier case could satisfy the checks below.
        CWarningCapture::Clear();
        CFramePool raws(1, 4, 2, 1);
        CFramePool rgbs(1, 4, 2, 3);
        WN_FRAME_DATA raw = raws.Take();
        WN_FRAME_DATA rgb = rgbs.Take();
        Fill(raw, 0x0F);
        Fill(rgb, 0x00);
        {
            Plugin::CPluginImageProcess process;
            bool converted = false;
            process.ProcessRawImage(agencies, raw);
            process.ConvertRaw2RGB(agencies, raw, rgb, converted);
            EXPECT_EQ(converted, c.Converted) << c.Name;
            EXPECT_TRUE(AllBytes(raw, c.RawInverted ? 0xF0 : 0x0F)) << c.Name;
        }
        // A disabled plug-in must not even be called: the test plug-in counts a call before it can
        // throw or return, so a failed call would show here too.
        for (size_t i = 0; i < agencies.size(); ++i) {
            if (!c.Enabled[i]) {
                EXPECT_EQ(window.Plugins.RecordOf(i).Processed[PLUGIN_STAGE_RAW], 0) << c.Name;
            }
        }
        const QString lines = CWarningCapture::Lines().join('\n');
        for (const auto& kind : c.Kinds) {
            if (kind == "throw_std") {
                EXPECT_TRUE(lines.contains("test plug-in failure")) << c.Name;
            }
            if (kind == "throw_other") {
                EXPECT_TRUE(lines.contains("Unknown exception")) << c.Name;
            }
        }
        raws.Give(raw);
        rgbs.Give(rgb);
    }
}

// The pools and the process object belong to the worker thread; the threads share the window and
// the two atomics. The list is fetched anew for each stage, so a change may fall between two
// stages of one frame.
TEST(PluginStageTest, FramesKeepFlowingWhilePluginsAreEnabledDisabledAndReordered)
{
    CWindow window({"inverter", "observer", "converter"});
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread processing([&] {
        CFramePool raws(2, 16, 16, 1);
        CFramePool rgbs(2, 16, 16, 3);
        Plugin::CPluginImageProcess process;
        for (int n = 0; n < 1000; ++n) {
            WN_FRAME_DATA raw = raws.Take();
            WN_FRAME_DATA rgb = rgbs.Take();
            Fill(raw, 0x11);
            process.ProcessRawImage(window.Manager->GetAllPluginAgencies(), raw);
            bool converted = false;
            process.ConvertRaw2RGB(window.Manager->GetAllPluginAgencies(), raw, rgb, converted);
            // Inverted once or not at all, never torn.
            if (!AllBytes(raw, 0x11) && !AllBytes(raw, 0xEE)) {
                ++wrong;
            }
            raws.Give(raw);
            rgbs.Give(rgb);
        }
        stop = true;
    });
    bool enabled = true;
    // Runs without pause until the worker has finished its 1000 frames. The flag is flipped first,
    // so the first pass asks for the front plug-in to be disabled.
    while (!stop) {
        enabled = !enabled;
        Plugin::PluginAgencyList agencies = window.Manager->GetAllPluginAgencies();
        agencies.front().SetPendingEnabled(enabled);
        window.Manager->DecreasePriority(agencies.front(), false);
        window.Manager->ApplyEnableStates();
    }
    // The worker must end before the window does, because its stages use the manager.
    processing.join();
    EXPECT_EQ(wrong, 0);
}
