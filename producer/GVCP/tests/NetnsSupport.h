// Discovery and camera helpers for tests inside the namespaces of a CNetnsPair.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceDiscovery.h"
#include "LoopbackPeer.h"
#include "NetNamespace.h"

namespace GvcpTest {

constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// One pass of the given mode from the host side: send, then collect for the time.
GenICam::Client::DISCOVERY_RECORD_LIST Discover(const ZvTest::CNetnsPair& pair, uint32_t mode, uint32_t hostAddress,
                                                uint32_t mask, uint32_t timeoutMs);

// zvgigesim in the camera namespace; ready once its control socket exists. Its threads run at a
// real-time priority where the process may, as a camera of its own would not wait for the host.
class CSimProgram {
public:
    CSimProgram(ZvTest::CNetnsPair& pair, const std::vector<std::string>& arguments);
    ~CSimProgram();
    CSimProgram(const CSimProgram&) = delete;
    // One line to the program's control socket ("<camera> <command> [arguments]"); its answer.
    std::string Command(const std::string& line) const;
    // For tests that stop, continue or kill the program itself.
    pid_t Pid() const { return m_pid; }
    // For programs of a test that send the commands themselves.
    const std::string& ControlPath() const { return m_controlPath; }
    CSimProgram& operator=(const CSimProgram&) = delete;

private:
    // A connected control socket, or -1.
    int __Connect() const;

    ZvTest::CNetnsPair& m_pair;
    std::string m_controlPath;
    pid_t m_pid;
};

// A host in the camera namespace that answers every discovery with the given number of devices,
// all at the given address on a /24 subnet, and never answers a control command: the worst a
// segment can do to an update (duplicate addresses, cameras rebooting, a hostile host).
class CDiscoveryFlood {
public:
    CDiscoveryFlood(const ZvTest::CNetnsPair& pair, uint32_t address, size_t devices);
    ~CDiscoveryFlood();
    CDiscoveryFlood(const CDiscoveryFlood&) = delete;
    CDiscoveryFlood& operator=(const CDiscoveryFlood&) = delete;

private:
    void __Serve();
    std::vector<uint8_t> __Answer(uint16_t id, size_t device) const;

    uint32_t m_address;
    size_t m_devices;
    std::unique_ptr<CLoopbackPeer> m_peer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace GvcpTest
