// The USB3 Vision producer's module classes, for the shared exports.
#pragma once

#include "Buffer/BufferInfo.h"
#include "DataStream/DataStream.h"
#include "Device/Device.h"
#include "DevicePort/DevicePort.h"
#include "Interface/Interface.h"
#include "System/TL.h"
