// Network namespaces joined by a veth pair, so that tests can broadcast and run cameras
// without ever reaching the machine's own network.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ZvTest {

// Empty when namespaces can be made here, else why not (for the skip message).
std::string NamespaceUnavailableReason();

// Skips the current test when namespaces cannot be made.
#define ZV_REQUIRE_NETNS()                                                      \
    do {                                                                        \
        const std::string zvNetnsWhy = ::ZvTest::NamespaceUnavailableReason();  \
        if (!zvNetnsWhy.empty()) GTEST_SKIP() << zvNetnsWhy;                    \
    } while (0)

struct NETNS_PAIR_OPTIONS {
    std::string HostAddress = "192.168.77.1/24";
    std::vector<std::string> CameraAddresses = {"192.168.77.2/24"};
    // A second adapter in the host namespace (empty: none), joined to a third namespace.
    std::string SecondHostAddress;
    std::vector<std::string> SecondCameraAddresses;
};

class CNetnsPair {
public:
    // Throws std::runtime_error when a step fails; whatever was made is removed first.
    explicit CNetnsPair(const NETNS_PAIR_OPTIONS& options = NETNS_PAIR_OPTIONS());
    ~CNetnsPair();
    CNetnsPair(const CNetnsPair&) = delete;
    CNetnsPair& operator=(const CNetnsPair&) = delete;

    const std::string& HostNamespace() const { return m_hostNs; }
    const std::string& CameraNamespace() const { return m_cameraNs; }
    const std::string& HostInterface() const { return m_hostIf; }
    const std::string& CameraInterface() const { return m_cameraIf; }
    // The second link, when the options asked for one.
    const std::string& SecondNamespace() const { return m_secondNs; }
    const std::string& SecondHostInterface() const { return m_secondHostIf; }
    const std::string& SecondCameraInterface() const { return m_secondCameraIf; }

    // Runs the body on a thread that entered the namespace and waits for it; an exception
    // of the body is thrown again here.
    void RunIn(const std::string& ns, const std::function<void()>& body) const;
    // Runs a shell command in the namespace; returns its exit status, output in *output.
    int Exec(const std::string& ns, const std::string& command, std::string* output = nullptr) const;
    // Starts a program in the namespace (no shell); returns its process id.
    pid_t Spawn(const std::string& ns, const std::vector<std::string>& argv);
    // Ends a program started by Spawn (SIGTERM, then waits); returns its wait status.
    int Stop(pid_t pid);
    void AddAddress(const std::string& ns, const std::string& interface, const std::string& cidr) const;

private:
    void __Create(const NETNS_PAIR_OPTIONS& options);
    void __Remove();

    std::string m_hostNs;
    std::string m_cameraNs;
    std::string m_hostIf;
    std::string m_cameraIf;
    std::string m_secondNs;
    std::string m_secondHostIf;
    std::string m_secondCameraIf;
    std::vector<pid_t> m_children;
};

}  // namespace ZvTest
