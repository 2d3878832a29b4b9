// Image helpers of the viewer that its plug-ins use as well (libZvViewerShared.so).
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>

#include "shared/ViewerShared.h"

namespace MainSpace {

// 0, 1 and 2 give themselves; any other channel is logged and gives 0 (red in RGB888).
ZV_VIEWER_SHARED_EXPORT int GetChannelIndex(int channel);
// An 8-bit grey image (indexed, 256 grey entries); null for an empty size.
ZV_VIEWER_SHARED_EXPORT QImage CreateGrayImage(const QSize& size);
// One byte channel of an RGB32 or RGB888 image as a grey image; null for any other format.
ZV_VIEWER_SHARED_EXPORT QImage ExtractChannelImage(const QImage& source, int channel);
// True for the mono pixel formats Mono8 to Mono16: the low 16 bits lie in 1 to 7.
ZV_VIEWER_SHARED_EXPORT bool IsInRange1To7(uint32_t pixelFormat);

}  // namespace MainSpace

// Mirrored vertically with red and blue exchanged: turns the drawing layout (bottom-up BGR) into
// file layout and back, so applying it twice gives the image again.
ZV_VIEWER_SHARED_EXPORT QImage FlipAndSwapRgb(const QImage& image);
