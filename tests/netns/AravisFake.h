// The aravis fake GigE camera (arv-fake-gv-camera-0.8, Debian's aravis-tools) as a test peer,
// in a namespace pair of its own. One fresh process per object: its registers persist for
// the life of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "NetNamespace.h"

namespace ZvTest {

// Empty when the fake camera can run here, else why not (for the skip message).
std::string AravisFakeUnavailableReason();

#define ZV_REQUIRE_ARAVIS_FAKE()                                                   \
    do {                                                                           \
        const std::string zvArvWhy = ::ZvTest::AravisFakeUnavailableReason();      \
        if (!zvArvWhy.empty()) GTEST_SKIP() << zvArvWhy;                           \
    } while (0)

// Reads `size` bytes of the camera's register space at `address` (GCReadPort on its port).
using CAMERA_READ = std::function<bool(uint64_t address, void* data, size_t size)>;

// The register a feature of the camera's own description stands on (the Address of the node
// its pValue names), the description read through the first URL at 0x200; 0 when not found.
uint64_t DescribedRegisterAddress(const CAMERA_READ& read, const std::string& feature);

class CAravisFake {
public:
    static constexpr const char* ADDRESS = "192.168.77.2";

    // Starts the fake on the camera side of a new pair and waits until it answers a unicast
    // discovery from the host side; throws std::runtime_error when it does not.
    explicit CAravisFake(const std::string& serial);
    ~CAravisFake();

    CNetnsPair& Pair() { return *m_pair; }
    const std::string& Serial() const { return m_serial; }

private:
    std::unique_ptr<CNetnsPair> m_pair;
    std::string m_serial;
    pid_t m_pid = -1;
};

}  // namespace ZvTest
