// The frame record handed to the viewer for every delivered buffer. It lives only for the call
// of the new-frame function; the image it points to goes back to the producer right after.
#pragma once

#include <cstdint>

struct WN_FRAME_DATA {
    uint64_t ImageSize = 0;  // the delivered buffer's size in bytes
    uint64_t Width = 0;
    uint64_t Height = 0;
    uint32_t PixelFormat = 0;  // low 32 bits of the producer's value
    bool Incomplete = false;
    void* pImgBuffer = nullptr;
    void* pUserParam = nullptr;
    int64_t FrameNumber = 0;  // process-wide, the first frame is 1
};

typedef void (*NEW_FRAME_FUNCTION)(WN_FRAME_DATA* frame);
