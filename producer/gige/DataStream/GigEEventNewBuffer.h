// The EVENT_NEW_BUFFER event of one GigE data stream: the framework's, with this producer's rules.
#pragma once

#include "DataStream/DataStreamEventNewBuffer.h"
