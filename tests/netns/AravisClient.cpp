/*
 * Runs a streaming client as a child process inside a network namespace, collects everything it
 * prints and turns its closing report into counters. The child is forked from the thread that
 * RunIn has put in the namespace, its output is read line by line until end of file, and it is
 * reaped before the report is parsed. The counters thus come from the complete text, and a client
 * that could not start shows in the wait status, with the counters at 0.
 */
#include "AravisClient.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace ZvTest {

namespace {

constexpr const char* PROGRAM = "arv-camera-test-0.8";

// A summary line "name = value" of the client's closing report; 0 when absent.
uint64_t SummaryValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // The name must open the line and be followed by a space, so that one name does not match
        // a longer one it begins: "n_failures" passes over "n_failures_x = 3".
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() || line[name.size()] != ' ') continue;
        const size_t equals = line.find('=');
        // strtoull skips the blank after '=' and stops at the first character that is no digit:
        // "n_underruns = 12" gives 12.
        if (equals != std::string::npos) return std::strtoull(line.c_str() + equals + 1, nullptr, 10);
    }
    return 0;
}

}  // namespace

std::string AravisClientUnavailableReason() {
    const std::string why = NamespaceUnavailableReason();
    if (!why.empty()) return why;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + PROGRAM).c_str(), X_OK) == 0) return std::string();
    return std::string(PROGRAM) + " is not installed (package aravis-tools-cli); skipped";
}

ARAVIS_CLIENT_RESULT RunAravisClient(const CNetnsPair& pair, const std::string& ns, const std::vector<std::string>& args,
                                     const std::function<void(pid_t, const std::string&)>& onLine,
                                     bool asOrdinaryUser, const std::string& program) {
    // Line-buffered, so that each report comes when it is printed and not when the client ends.
    std::vector<std::string> argv = {"stdbuf", "-oL", "-eL", program.empty() ? PROGRAM : program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers lead into the strings of argv, which must not change from here until the
    // exec.
    for (std::string& arg : argv) raw.push_back(&arg[0]);
    raw.push_back(nullptr);
    ARAVIS_CLIENT_RESULT result;
    // Forked from a thread inside the namespace, the client starts there.
    pair.RunIn(ns, [&] {
        int out[2];
        // The exec closes both pipe ends in the client; the dup2 copies on stdout and stderr do
        // not inherit the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        // The groups go first and the user id last, because nobody may no longer change groups.
        // Exit status 126 means that this step failed, 127 that the exec did.
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            // An ordinary user (nobody): no capabilities, the system's receive buffer ceiling.
            if (asOrdinaryUser && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                                         setresuid(65534, 65534, 65534) != 0))
                _exit(126);
            execvp(raw[0], raw.data());
            _exit(127);
        }
        // While the parent held its own write end, fgets would never see end of file.
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        char line[512];
        // A line of more than 511 characters comes in pieces, and onLine is called for each piece.
        while (stream && std::fgets(line, sizeof(line), stream)) {
            result.Output += line;
            if (onLine) onLine(pid, line);
        }
        if (stream) std::fclose(stream);
        else close(out[0]);
        while (waitpid(pid, &result.Status, 0) < 0 && errno == EINTR) {}
    });
    result.Completed = SummaryValue(result.Output, "n_completed_buffers");
    result.Failures = SummaryValue(result.Output, "n_failures");
    result.MissingPackets = SummaryValue(result.Output, "n_missing_packets");
    result.ResendRequests = SummaryValue(result.Output, "n_resend_requests");
    result.SizeMismatches = SummaryValue(result.Output, "n_size_mismatch_errors");
    result.ErrorPackets = SummaryValue(result.Output, "n_error_packets");
    result.IgnoredPackets = SummaryValue(result.Output, "n_ignored_packets");
    result.MissingFrames = SummaryValue(result.Output, "n_missing_frames");
    result.Underruns = SummaryValue(result.Output, "n_underruns");
    return result;
}

}  // namespace ZvTest
