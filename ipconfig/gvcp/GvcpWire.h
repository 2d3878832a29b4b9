// The standard GVCP layouts, the discovery record, the UDP socket steps and the default gateways,
// shared with the producer through its library zv_gvcp_wire. Its folder is not on the include
// path, so that the producer's channel classes of the same names never mix with the tool's.
#pragma once

#include "../../producer/GVCP/DiscoveryRecord.h"
#include "../../producer/GVCP/GvcpProtocol.h"
#include "../../producer/GVCP/RouteTable.h"
#include "../../producer/GVCP/UdpSocket.h"
