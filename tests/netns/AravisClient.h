// Aravis's own streaming client (arv-camera-test-0.8, Debian's aravis-tools-cli) as a test peer:
// its default receiver is a packet tap, so it sees the datagrams exactly as they are on the wire.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NetNamespace.h"

namespace ZvTest {

// Empty when the client can run here, else why not (for the skip message).
std::string AravisClientUnavailableReason();

struct ARAVIS_CLIENT_RESULT {
    int Status = -1;  // the wait status
    uint64_t Completed = 0, Failures = 0, MissingPackets = 0, ResendRequests = 0;
    // What the client could not place: buffers whose data did not fit, packets with an error status
    // or that it ignored, and block ids that never came.
    uint64_t SizeMismatches = 0, ErrorPackets = 0, IgnoredPackets = 0, MissingFrames = 0;
    // Frames that found no free buffer of the client's.
    uint64_t Underruns = 0;
    std::string Output;
};

// Runs the client with these arguments in the namespace until it ends; every line it prints
// goes to onLine as it comes, with the client's process id (to sample its CPU time). As an
// ordinary user the client runs as uid nobody (no capabilities, the system's receive buffer
// ceiling) and takes its socket receiver. `program`: another client that takes the same
// arguments and prints the same lines, in place of Aravis's own.
ARAVIS_CLIENT_RESULT RunAravisClient(const CNetnsPair& pair, const std::string& ns, const std::vector<std::string>& args,
                                     const std::function<void(pid_t, const std::string&)>& onLine = {},
                                     bool asOrdinaryUser = false, const std::string& program = std::string());

}  // namespace ZvTest
