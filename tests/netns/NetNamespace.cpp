/*
 * Builds two or three network namespaces joined by veth links with the ip program, runs code and
 * programs in them, and removes them again. The constructor clears what dead test processes left,
 * derives the names, creates the links and waits until they carry traffic; a failure on the way
 * goes through the same removal as the destructor. Code enters a namespace on a short-lived
 * thread, programs in a forked child or through ip. Spawned children are kept in a list, so that
 * removal can end them before their namespaces are deleted.
 */
#include "NetNamespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace ZvTest {

namespace {

constexpr const char* NETNS_DIR = "/var/run/netns";
// RemoveStale reads the process id from the fourth character of a name on, so its offset of 3 must
// follow the length of this prefix.
constexpr const char* PREFIX = "zvt";

// Runs a program without a shell and waits for it; output (stdout and stderr) captured.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr) {
    // Everything the child needs is made before fork: another thread may hold the heap's lock.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    // With the parent's write end closed, the read below ends once the child, and whatever
    // inherited its output, has closed the pipe.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // The output is drained before the wait: a child that filled the pipe would block, and waiting
    // for it first would never end. An interrupted read goes round again and appends nothing.
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = text;
    // -1 stands for a child ended by a signal, as for a failed pipe or fork; 127 also comes from a
    // program that could not be executed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For steps that must succeed: the exception carries the command and what it printed, which is
// otherwise dropped.
void MustRun(const std::vector<std::string>& argv) {
    std::string output;
    if (RunProgram(argv, &output) == 0) return;
    std::string line;
    for (const std::string& arg : argv) line += arg + " ";
    throw std::runtime_error("failed: " + line + ": " + output);
}

std::string NamespacePath(const std::string& ns) { return std::string(NETNS_DIR) + "/" + ns; }

// Namespaces of test processes that died without removing them.
void RemoveStale() {
    DIR* dir = opendir(NETNS_DIR);
    if (!dir) return;
    // Names are collected first and deleted after closedir, so that the directory does not change
    // while it is read.
    std::vector<std::string> stale;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(PREFIX, 0) != 0) continue;
        // strtol stops at the letter behind the digits: "zvt1234h0" gives 1234. Signal 0 sends
        // nothing and only tests for the process; a namespace goes only when the answer is ESRCH,
        // so those of test processes still running stay.
        const long pid = std::strtol(name.c_str() + 3, nullptr, 10);
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : stale) RunProgram({"ip", "netns", "del", name});
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
}

// Keeps the names of several pairs in one process apart, also when threads create them at the same
// time.
std::atomic<int> g_pairCount{0};

}  // namespace

std::string NamespaceUnavailableReason() {
    if (geteuid() != 0) return "network namespace tests need root (CI runs them as root); skipped";
    std::string output;
    if (RunProgram({"ip", "-V"}, &output) != 0) return "network namespace tests need the ip program (iproute2); skipped";
    if (access("/proc/self/ns/net", F_OK) != 0) return "this kernel has no network namespaces; skipped";
    return std::string();
}

CNetnsPair::CNetnsPair(const NETNS_PAIR_OPTIONS& options) {
    RemoveStale();
    // For process 1234 and its second pair the tag is "1234h1", which gives the namespaces
    // zvt1234h1 and zvt1234c1 and the interfaces zv1234h1 and zv1234c1. The 'h' is the only one in
    // each name, so rfind hits the right place. Linux allows 15 characters for an interface name,
    // which limits any longer prefix.
    const std::string tag = std::to_string(getpid()) + "h" + std::to_string(g_pairCount++);
    m_hostNs = PREFIX + tag;
    m_cameraNs = m_hostNs;
    m_cameraNs[m_cameraNs.rfind('h')] = 'c';
    m_hostIf = "zv" + tag;
    m_cameraIf = m_hostIf;
    m_cameraIf[m_cameraIf.rfind('h')] = 'c';
    // In the same example the third namespace is zvt1234a1, with zv1234b1 on the host side and
    // zv1234a1 in it. The names stay empty without a second link, and that is how the other
    // methods tell.
    if (!options.SecondHostAddress.empty()) {
        m_secondNs = m_hostNs;
        m_secondNs[m_secondNs.rfind('h')] = 'a';
        m_secondHostIf = m_hostIf;
        m_secondHostIf[m_secondHostIf.rfind('h')] = 'b';
        m_secondCameraIf = m_hostIf;
        m_secondCameraIf[m_secondCameraIf.rfind('h')] = 'a';
    }
    // No destructor runs for an object whose constructor threw, so a half-built pair is removed
    // here.
    try {
        __Create(options);
    } catch (...) {
        __Remove();
        throw;
    }
}

CNetnsPair::~CNetnsPair() { __Remove(); }

void CNetnsPair::__Create(const NETNS_PAIR_OPTIONS& options) {
    MustRun({"ip", "netns", "add", m_hostNs});
    MustRun({"ip", "netns", "add", m_cameraNs});
    // Both ends are created directly in their namespaces and never appear among the machine's own
    // interfaces.
    MustRun({"ip", "link", "add", m_hostIf, "netns", m_hostNs, "type", "veth", "peer", "name", m_cameraIf, "netns",
             m_cameraNs});
    MustRun({"ip", "-n", m_hostNs, "addr", "add", options.HostAddress, "dev", m_hostIf});
    for (const std::string& address : options.CameraAddresses) AddAddress(m_cameraNs, m_cameraIf, address);
    std::vector<std::pair<std::string, std::string>> links = {{m_hostNs, m_hostIf}, {m_cameraNs, m_cameraIf}};
    if (!m_secondNs.empty()) {
        MustRun({"ip", "netns", "add", m_secondNs});
        MustRun({"ip", "link", "add", m_secondHostIf, "netns", m_hostNs, "type", "veth", "peer", "name",
                 m_secondCameraIf, "netns", m_secondNs});
        AddAddress(m_hostNs, m_secondHostIf, options.SecondHostAddress);
        for (const std::string& address : options.SecondCameraAddresses)
            AddAddress(m_secondNs, m_secondCameraIf, address);
        links.push_back({m_hostNs, m_secondHostIf});
        links.push_back({m_secondNs, m_secondCameraIf});
    }
    // With a second link the host namespace comes up twice; setting lo up and writing the filters
    // again changes nothing.
    for (const auto& [ns, interface] : links) {
        MustRun({"ip", "-n", ns, "link", "set", "lo", "up"});
        MustRun({"ip", "-n", ns, "link", "set", interface, "up"});
        // Answers of a camera outside the host's subnet come from an address with no route back.
        RunIn(ns, [&] {
            // /proc/sys/net shows the namespace of the calling thread, hence RunIn. Linux applies
            // the higher of the "all" and the interface value, so both must be 0.
            for (const std::string& conf : {std::string("all"), std::string("default"), interface})
                WriteFile("/proc/sys/net/ipv4/conf/" + conf + "/rp_filter", "0");
        });
    }
    // Both ends up: the carrier follows at once, but wait for it rather than race the first datagram.
    for (const std::string& hostIf : {m_hostIf, m_secondHostIf}) {
        if (hostIf.empty()) continue;
        bool carrier = false;
        // Up to 200 looks with 10 ms between them, about 2 seconds plus the time ip itself takes.
        for (int i = 0; i < 200 && !carrier; ++i) {
            std::string output;
            RunProgram({"ip", "-n", m_hostNs, "link", "show", hostIf}, &output);
            carrier = output.find("LOWER_UP") != std::string::npos;
            if (!carrier) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!carrier) throw std::runtime_error("veth " + hostIf + " has no carrier");
    }
}

void CNetnsPair::__Remove() {
    // Loops over a copy, because Stop erases from m_children.
    for (pid_t pid : std::vector<pid_t>(m_children)) Stop(pid);
    // Removing a namespace removes its end of the veth pair, and with it the other end.
    RunProgram({"ip", "netns", "del", m_hostNs});
    // Results are ignored here, since after a failed construction some of these namespaces may not
    // exist.
    RunProgram({"ip", "netns", "del", m_cameraNs});
    if (!m_secondNs.empty()) RunProgram({"ip", "netns", "del", m_secondNs});
}

void CNetnsPair::AddAddress(const std::string& ns, const std::string& interface, const std::string& cidr) const {
    MustRun({"ip", "-n", ns, "addr", "add", cidr, "dev", interface});
}

void CNetnsPair::RunIn(const std::string& ns, const std::function<void()>& body) const {
    std::exception_ptr failure;
    // The thread is new for each call and ends with it, so no thread has to find its way back to
    // the former namespace. The join below keeps the captured references valid.
    std::thread worker([&] {
        try {
            const int fd = open(NamespacePath(ns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw std::runtime_error("no namespace " + ns);
            // Only this thread enters the namespace; the rest of the process stays where it is.
            const int entered = setns(fd, CLONE_NEWNET);
            close(fd);
            if (entered != 0) throw std::runtime_error("setns " + ns + ": " + std::strerror(errno));
            body();
        } catch (...) {
            // An exception that left the thread's function would terminate the process, so it is
            // carried over to the caller's thread.
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

int CNetnsPair::Exec(const std::string& ns, const std::string& command, std::string* output) const {
    // Returns only when the output is closed: a program the command leaves in the background holds
    // the call up unless its output is redirected.
    return RunProgram({"ip", "netns", "exec", ns, "sh", "-c", command}, output);
}

pid_t CNetnsPair::Spawn(const std::string& ns, const std::vector<std::string>& argv) {
    // The path and the argument pointers are made before the fork, so the child allocates nothing.
    const std::string path = NamespacePath(ns);
    std::vector<char*> raw;
    for (const std::string& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDONLY);
        // The caller gets a process id even when the start fails; the failure shows only in the
        // wait status, as 126 for the namespace and 127 for the program.
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    m_children.push_back(pid);
    return pid;
}

int CNetnsPair::Stop(pid_t pid) {
    const auto it = std::find(m_children.begin(), m_children.end(), pid);
    // A process that is not in the list, such as one already stopped, gives -1 and gets no signal.
    // This matters because the system may reuse the id of a reaped process.
    if (it == m_children.end()) return -1;
    m_children.erase(it);
    kill(pid, SIGTERM);
    int status = 0;
    // Allows 500 × 10 ms, about 5 seconds, for an orderly end before SIGKILL, which cannot be
    // ignored; the wait after it can therefore block.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace ZvTest
