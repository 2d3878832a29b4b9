// The GigE Vision producer's module classes, for the shared exports.
#pragma once

#include "DataStream/GigEBufferInfo.h"
#include "DataStream/GigEDataStream.h"
#include "Device.h"
#include "DevicePort.h"
#include "Interface.h"
#include "System/TL.h"
