// The frame record handed to the viewer for every delivered buffer. It lives only for the call
// of the new-frame function; the image it points to goes back to the producer right after. The
// record is the one the image windows' frame queues are made of.
#pragma once

#include "common/FrameData.h"

typedef void (*NEW_FRAME_FUNCTION)(WN_FRAME_DATA* frame);
