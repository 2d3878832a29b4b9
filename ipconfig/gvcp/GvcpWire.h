// The standard GVCP header and acknowledge layouts, shared with the producer's channel library
// (its source is compiled into this library; its folder is not on the include path, so that its
// classes of the same names never mix with the tool's).
#pragma once

#include "../../producer/GVCP/GvcpProtocol.h"
