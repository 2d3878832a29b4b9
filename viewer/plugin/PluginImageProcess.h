// The enabled plug-ins of one acquisition window on every frame, in three stages: on the raw
// frame, as the raw-to-RGB conversion and on the RGB frame. One object per processing-thread run;
// it trades buffers with the frames instead of copying images.
#pragma once

#include "PluginManager.h"
#include "common/FrameData.h"

namespace Plugin {

class CPluginImageProcess {
public:
    CPluginImageProcess() = default;
    ~CPluginImageProcess();
    CPluginImageProcess(const CPluginImageProcess&) = delete;
    CPluginImageProcess& operator=(const CPluginImageProcess&) = delete;

    void ProcessRawImage(const PluginAgencyList& agencies, WN_FRAME_DATA& raw);
    // converted: true when a plug-in wrote the RGB frame (the built-in conversion is then skipped).
    void ConvertRaw2RGB(const PluginAgencyList& agencies, const WN_FRAME_DATA& raw, WN_FRAME_DATA& rgb,
                        bool& converted);
    void ProcessRGBImage(const PluginAgencyList& agencies, WN_FRAME_DATA& rgb);

private:
    // Stages 1 and 3: a plug-in that set OutputValid hands its output buffer to the frame.
    void __ProcessInPlace(const PluginAgencyList& agencies, WN_FRAME_DATA& frame, WN_FRAME_DATA& work, int32_t stage,
                          const char* method);
    // Keeps the work frame as large as its source and describing the same image.
    static void __UpdateImage(const WN_FRAME_DATA& source, WN_FRAME_DATA& work);

    WN_FRAME_DATA m_rawWork;
    WN_FRAME_DATA m_rgbWork;
};

}  // namespace Plugin
