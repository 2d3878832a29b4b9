/*
 * Runs the enabled plug-ins of a list over one frame. The raw and RGB stages share
 * __ProcessInPlace: it matches a work record to the frame, lets each plug-in read the frame and
 * write the work buffer, and swaps the two buffers when the output counts. ConvertRaw2RGB needs no
 * work record, because its input and output are already separate frames. The work buffers live in
 * the object between frames and are allocated again only when the image size changes.
 */
#include "PluginImageProcess.h"

#include "PluginCall.h"

#include <cstring>
#include <utility>

namespace Plugin {

namespace {

// Copies no pixels: ImageBuffer points at the frame's own buffer. Fields not set below reach the
// plug-in as zero.
PLUGIN_IMAGE_INFO Describe(const WN_FRAME_DATA& frame)
{
    PLUGIN_IMAGE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.PixelFormat = static_cast<int32_t>(frame.PixelFormat);
    info.Width = static_cast<int32_t>(frame.Width);
    info.Height = static_cast<int32_t>(frame.Height);
    info.ImageSize = static_cast<int32_t>(frame.ImageSize);
    info.ImageBuffer = frame.Buffer;
    return info;
}

// One ProcessImage call; true when the plug-in returned with OutputValid set.
bool RunPlugin(const CPluginAgency& agency, const WN_FRAME_DATA& in, const WN_FRAME_DATA& out, int32_t stage,
               const char* method)
{
    const PLUGIN_IMAGE_INFO inInfo = Describe(in);
    PLUGIN_IMAGE_INFO outInfo = Describe(out);
    PLUGIN_PROCESS_RESULT result;
    // Zeroed first, so a plug-in that returns without touching the result counts as having given
    // no output.
    std::memset(&result, 0, sizeof result);
    const bool returned =
        CallPlugin(method, [&] { agency.GetPlugin()->ProcessImage(&inInfo, &outInfo, stage, &result); });
    return returned && result.OutputValid;
}

}  // namespace

CPluginImageProcess::~CPluginImageProcess()
{
    // After an odd number of swaps this is a buffer that came in with a frame, so frames passed to
    // the in-place stages must use buffers that FreeFrameBuffer can release.
    MainSpace::FreeFrameBuffer(m_rawWork.Buffer);
    MainSpace::FreeFrameBuffer(m_rgbWork.Buffer);
}

void CPluginImageProcess::ProcessRawImage(const PluginAgencyList& agencies, WN_FRAME_DATA& raw)
{
    __ProcessInPlace(agencies, raw, m_rawWork, PLUGIN_STAGE_RAW, "Plugin::CPluginImageProcess::ProcessRawImage");
}

void CPluginImageProcess::ProcessRGBImage(const PluginAgencyList& agencies, WN_FRAME_DATA& rgb)
{
    __ProcessInPlace(agencies, rgb, m_rgbWork, PLUGIN_STAGE_RGB, "Plugin::CPluginImageProcess::ProcessRGBImage");
}

void CPluginImageProcess::ConvertRaw2RGB(const PluginAgencyList& agencies, const WN_FRAME_DATA& raw,
                                         WN_FRAME_DATA& rgb, bool& converted)
{
    // Set before the loop, so an empty list or one without an enabled converter reports false.
    converted = false;
    for (const CPluginAgency& agency : agencies) {
        if (agency.IsEnabled() &&
            RunPlugin(agency, raw, rgb, PLUGIN_STAGE_RAW2RGB, "Plugin::CPluginImageProcess::ConvertRaw2RGB")) {
            converted = true;  // the first converter wins
            return;
        }
    }
}

void CPluginImageProcess::__ProcessInPlace(const PluginAgencyList& agencies, WN_FRAME_DATA& frame,
                                           WN_FRAME_DATA& work, int32_t stage, const char* method)
{
    // Once per frame is enough, since the swaps below exchange buffers of equal size. With frame
    // buffer A and work buffer B, the first plug-in reads A and writes B; after the swap the
    // second reads B and writes A, so results chain.
    __UpdateImage(frame, work);
    for (const CPluginAgency& agency : agencies) {
        // A plug-in given no out buffer may not claim output; a hostile one is ignored.
        if (agency.IsEnabled() && RunPlugin(agency, frame, work, stage, method) && work.Buffer != nullptr) {
            // Only the buffers change hands: each record keeps describing its own frame.
            std::swap(frame.Buffer, work.Buffer);
        }
    }
}

void CPluginImageProcess::__UpdateImage(const WN_FRAME_DATA& source, WN_FRAME_DATA& work)
{
    if (work.ImageSize != source.ImageSize) {
        // The pointer is cleared before the new allocation, so a failed one leaves null here and
        // not a freed address.
        MainSpace::FreeFrameBuffer(std::exchange(work.Buffer, nullptr));
        work.ImageSize = source.ImageSize;
        CallPlugin("Plugin::CPluginImageProcess::__UpdateImage",
                   [&] { work.Buffer = MainSpace::AllocFrameBuffer(source.ImageSize); });
    }
    // The work record must keep its own buffer through the copy; otherwise both records would
    // point at one buffer, and a plug-in would write over its input.
    uint8_t* buffer = work.Buffer;
    work = source;
    work.Buffer = buffer;
}

}  // namespace Plugin
