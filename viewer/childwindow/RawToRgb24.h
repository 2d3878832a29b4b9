// Turns one raw camera frame into the bottom-up blue-green-red frame that the drawing side shows,
// through the QmImageProc library. 10- and 12-bit samples go through an 8-bit staging image.
#pragma once

#include <cstdint>
#include <string>

#include "common/FrameData.h"

class CRawToRgb24 {
public:
    CRawToRgb24() = default;

    bool ConverImage(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    const std::string& GetErrorText() const { return m_errorText; }
    uint64_t GetStagingSize() const { return m_stagingSize; }

    int m_validBits = 4;  // bits v to v + 7 of a 10- or 12-bit sample; set before every frame

private:
    bool _CheckTwoImage(const WN_FRAME_DATA* raw, const WN_FRAME_DATA* rgb, const char* method);
    bool _ConvertMono8ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    bool _ConvertMono10ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    bool _ConvertMono12ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    bool _ConvertBayer8ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    bool _ConvertBayer10ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    bool _ConvertBayer12ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb);
    void _EnsureStagingBuffer(uint64_t size);

    bool __ConvertMonoWide(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb, const char* method);
    bool __ConvertBayerWide(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb, int depth, const char* bayerText, const char* method);
    bool __Fail(const std::string& text, const char* method);

    std::string m_errorText;
    bool m_flip = true;
    int m_algorithm = 0;
    MainSpace::FrameBufferPtr m_staging;
    uint64_t m_stagingSize = 0;
};
