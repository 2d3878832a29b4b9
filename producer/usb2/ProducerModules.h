// The USB2 producer's module classes, for the shared exports.
#pragma once

#include "DataStream/BufferInfo.h"
#include "DataStream/DataStream.h"
#include "Device.h"
#include "DevicePort.h"
#include "Interface.h"
#include "System/TL.h"
