// zvgigesim: simulated GigE Vision cameras on one network interface.
//
//   zvgigesim -i <interface> -a <address>/<prefix> [-a ...] [-n <count>] [-s <stream channels>] [-l <link>]
//             [-c <control socket>]
//
// Each -a is one camera; with a single -a, -n makes that many on consecutive addresses. The stream
// is paced to a 1 Gb/s link unless -l names another speed in Mbit/s, or "unpaced".
// The control socket (a filesystem Unix socket, so it works across network namespaces)
// takes lines "<camera> <command> [arguments]" and answers each with "ok ..." or "error ...";
// commands are listed in sim/gige/README.md. SIGTERM or SIGINT ends the program.
#include <arpa/inet.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/GigESim.h"

using namespace ZvSim;

namespace {

using CAMERAS = std::vector<std::unique_ptr<CGigESimCamera>>;

// Returns the address in host byte order, so the code can mask it and count upwards; AddressText
// turns it back. The throw here, like those of the other parsers, ends as an "error ..." reply
// under Answer or as exit code 1 under main.
uint32_t ParseAddress(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) throw std::runtime_error("not an address: " + text);
    return ntohl(address.s_addr);
}

// "a.b.c.d/n" to address and mask.
std::pair<uint32_t, uint32_t> ParseCidr(const std::string& text) {
    // Without a slash the prefix is 24, and substr(0, npos) below still yields the whole text as
    // the address.
    const size_t slash = text.find('/');
    const uint32_t prefix = slash == std::string::npos ? 24 : uint32_t(std::stoul(text.substr(slash + 1)));
    if (prefix == 0 || prefix > 32) throw std::runtime_error("bad prefix: " + text);
    // For /24, ~0u >> 24 is 0xFF and its inverse 0xFFFFFF00. /32 has its own branch because
    // shifting a 32-bit value by 32 is undefined.
    return {ParseAddress(text.substr(0, slash)), prefix == 32 ? ~0u : ~(~0u >> prefix)};
}

std::string AddressText(uint32_t address) {
    in_addr wire{htonl(address)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &wire, text, sizeof(text));
}

// "unpaced" or a speed in Mbit/s; false when the text is neither.
bool ParseLink(const std::string& text, uint32_t& mbps) {
    if (text == "unpaced") {
        mbps = GIGE_UNPACED;
        return true;
    }
    // The text must be used up to its end, so "1000x" fails. Empty text would pass that test,
    // hence the separate check. The range is tested on the wide value, before narrowing can hide
    // an overflow; mbps is written even when the result is false.
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    mbps = uint32_t(value);
    return !text.empty() && *end == 0 && value > 0 && value <= 1000000;
}

// Throws on anything else, so a missing argument becomes an error reply instead of counting as
// "off".
bool ParseSwitch(const std::string& text) {
    if (text == "on") return true;
    if (text == "off") return false;
    throw std::runtime_error("expected on or off: " + text);
}

// Execute searches this table before its own verbs. "answer-status" is an entry here, while plain
// "status" is a separate verb that faults one register address.
const std::pair<const char*, ANSWER_FAULT> ANSWER_FAULTS[] = {
    {"drop", ANSWER_FAULT::Drop},          {"delay", ANSWER_FAULT::Delay},
    {"foreign-id", ANSWER_FAULT::ForeignId}, {"wrong-code", ANSWER_FAULT::WrongCode},
    {"short", ANSWER_FAULT::Short},        {"oversized", ANSWER_FAULT::Oversized},
    {"answer-status", ANSWER_FAULT::Status}, {"answer-status-first", ANSWER_FAULT::StatusFirst},
};

// Takes at most three words after the verb and ignores further ones. A missing word stays empty,
// which selects the default where there is one; where a number is required, stoul throws on the
// empty text and Answer reports it.
std::string Execute(CGigESimCamera& camera, const std::string& verb, std::istringstream& args) {
    std::string a, b, c;
    args >> a >> b >> c;
    for (const auto& [name, fault] : ANSWER_FAULTS)
        if (verb == name) {
            // "drop" alone passes 1 and 0; "delay 3 200" passes 3 and 200.
            camera.FaultAnswers(fault, a.empty() ? 1 : uint32_t(std::stoul(a)), b.empty() ? 0 : uint32_t(std::stoul(b)));
            return "ok";
        }
    if (verb == "status") {
        // Base 0 lets address and status be written in hex with 0x or in decimal; a leading 0
        // means octal. The optional third number is decimal.
        camera.FailAddress(uint32_t(std::stoul(a, nullptr, 0)), uint16_t(std::stoul(b, nullptr, 0)),
                           c.empty() ? 1 : uint32_t(std::stoul(c)));
    } else if (verb == "silent") {
        camera.SetSilent(ParseSwitch(a));
    } else if (verb == "reset-ccp") {
        camera.ResetControl();
    } else if (verb == "give-control") {
        camera.GiveControl(ParseAddress(a), uint16_t(std::stoul(b)), c.empty() ? 2 : uint32_t(std::stoul(c)));
    } else if (verb == "address") {
        const auto [address, mask] = ParseCidr(a);
        camera.ChangeAddress(address, mask, b.empty() ? 0 : ParseAddress(b));
    } else if (verb == "stream-loss") {
        camera.SetStreamLoss(std::stod(a));
    } else if (verb == "drop-packets") {
        // The list is one word, such as "3,4,7", since a space would end it. It is parsed
        // completely before the camera is touched, so a bad number changes nothing.
        std::vector<uint32_t> ids;
        std::istringstream list(a);
        for (std::string id; std::getline(list, id, ',');) ids.push_back(uint32_t(std::stoul(id)));
        camera.DropStreamPackets(ids);
    } else if (verb == "ignore-resends") {
        camera.IgnoreResends(ParseSwitch(a));
    } else if (verb == "event-message") {
        // Checked first, because the choice below would take any other word for EventData.
        if (a != "event" && a != "eventdata") throw std::runtime_error("expected event or eventdata");
        camera.SetEventMessage(a == "event" ? EVENT_MESSAGE::Event : EVENT_MESSAGE::EventData);
    } else if (verb == "heartbeat-expiry") {
        camera.SetHeartbeatExpiry(ParseSwitch(a));
    } else if (verb == "restart") {
        // Arguments go by position, so the third can only be given together with an address.
        // "restart 500" passes zeros for address, mask and the last number.
        const auto [address, mask] = b.empty() ? std::pair<uint32_t, uint32_t>(0, 0) : ParseCidr(b);
        camera.SetRestart(uint32_t(std::stoul(a)), address, mask, c.empty() ? 0 : uint32_t(std::stoul(c)));
    } else if (verb == "write-log") {
        // std::hex stays in force for the whole stream, so address, size and value are all hex
        // without 0x: a 4-byte write of 1500 to 0x0D04 reads " d04:4:5dc". An empty log gives just
        // "ok".
        std::ostringstream log;
        log << "ok" << std::hex;
        for (const REGISTER_WRITE& write : camera.WriteLog())
            log << " " << write.Address << ":" << write.Size << ":" << write.Value;
        return log.str();
    } else if (verb == "clear-write-log") {
        camera.ClearWriteLog();
    } else if (verb == "clear") {
        camera.ClearFaults();
    } else if (verb == "info") {
        std::ostringstream info;
        info << "ok address=" << AddressText(camera.Address()) << " mac=" << camera.MacText()
             << " ccp=" << camera.ControlPrivilege() << " expiries=" << camera.HeartbeatExpiries()
             << " commands=" << camera.CommandCount() << " resends=" << camera.ResendRequests()
             << " resent=" << camera.PacketsResent() << " events=" << camera.EventMessagesSent();
        return info.str();
    } else {
        throw std::runtime_error("unknown command " + verb);
    }
    // Shared by the verbs that only change the camera; queries have returned their own text above.
    return "ok";
}

// Turns one line into one reply and converts exceptions to "error ..." text, so a bad command
// leaves the connection open. "count" is the one command without a camera number.
std::string Answer(CAMERAS& cameras, const std::string& line) {
    std::istringstream words(line);
    std::string index, verb;
    words >> index >> verb;
    try {
        if (index == "count") return "ok " + std::to_string(cameras.size());
        const size_t i = std::stoul(index);
        // Cameras count from 0 in start order: with two of them, 0 and 1 are valid and 2 is
        // refused.
        if (i >= cameras.size()) return "error no camera " + index;
        return Execute(*cameras[i], verb, words);
    } catch (const std::exception& error) {
        return std::string("error ") + error.what();
    }
}

// Stays with one client until it closes or fails; others wait in the listen queue meanwhile, so
// commands never overlap.
void Serve(int client, CAMERAS& cameras) {
    std::string pending;
    char buffer[512];
    ssize_t n;
    while ((n = read(client, buffer, sizeof(buffer))) > 0) {
        pending.append(buffer, size_t(n));
        // A stream socket keeps no line borders, so one read may bring half a line or several.
        // From "0 info\n1 in" the first line is answered and "1 in" waits in pending for the rest.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string reply = Answer(cameras, pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (write(client, reply.data(), reply.size()) < 0) return;
        }
    }
}

// Bound under a temporary name and renamed once it listens: whoever sees the path can connect.
int OpenControl(const std::string& path) {
    // The temporary name lies in the same directory, as rename cannot cross filesystems; the
    // process id keeps two simulators starting on the same path apart.
    const std::string bound = path + "." + std::to_string(getpid()) + ".tmp";
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // Tests the longer temporary name, and with >= leaves room for the terminating zero that
    // strcpy writes without checking bounds.
    if (bound.size() >= sizeof(local.sun_path)) throw std::runtime_error("control socket path too long");
    std::strcpy(local.sun_path, bound.c_str());
    // bind fails on an existing name, so a leftover from an earlier process with the same id must
    // go first.
    unlink(bound.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listening =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 && listen(fd, 4) == 0;
    // rename replaces whatever socket file an earlier run left at the final path, so that one
    // needs no unlink.
    if (!listening || rename(bound.c_str(), path.c_str()) != 0) {
        unlink(bound.c_str());
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot open the control socket " + path);
    }
    return fd;
}

constexpr const char* USAGE =
    "usage: zvgigesim -i <interface> -a <address>/<prefix> [-a ...] [-n <count>] [-s <stream channels>] "
    "[-l <link>] [-f <first serial>] [-c <control socket>]\n";

// Asked for (-h, --help): the usage and what each option means, on standard output.
int Help() {
    std::printf("%s"
                "Plays GigE Vision cameras on one interface; run it inside a network namespace.\n"
                "  -i <interface>       the interface the cameras answer on\n"
                "  -a <address>/<prefix> one camera's address (repeat for more cameras)\n"
                "  -n <count>           with a single -a, that many cameras on consecutive addresses (default 1)\n"
                "  -s <stream channels> stream channels of each camera, 1 to %u (default 1)\n"
                "  -l <link>            the link the stream is paced to: Mbit/s (1000, 10000) or unpaced (default 1000)\n"
                "  -f <first serial>    the first camera's serial number is GESIM<first serial>, the next ones count on;\n"
                "                       without it each camera's is GESIM and the low 24 bits of its address in hex\n"
                "                       (GESIMA84D02 for 192.168.77.2), of its own on any one network\n"
                "  -c <control socket>  a Unix socket taking fault and query lines (see sim/gige/README.md)\n"
                "  -h, --help           this text\n",
                USAGE, unsigned(GevReg::MAX_STREAM_CHANNELS));
    return 0;
}

// Returns 2 for a bad command line, apart from the 1 main gives when cameras or control socket
// fail to start.
int Usage() {
    std::fprintf(stderr, "%s", USAGE);
    return 2;
}

}  // namespace

// The order matters: options are checked before anything starts, signals are blocked before
// threads exist, and link speeds are set before the control socket announces readiness. After that
// the loop serves control clients until a signal arrives.
int main(int argc, char** argv) {
    std::string interface, controlPath;
    std::vector<std::string> addresses;
    size_t count = 1;
    unsigned long firstSerial = 0;  // serials from the addresses
    // Tells "-f 0", or text that strtoul reads as 0, from no -f at all: the first is refused
    // below, the second means serials from the addresses.
    bool numbered = false;
    unsigned long streamChannels = 1;
    uint32_t linkSpeed = GIGE_LINK_1G;
    static const option LONG_OPTIONS[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    for (int opt; (opt = getopt_long(argc, argv, "i:a:n:s:l:f:c:h", LONG_OPTIONS, nullptr)) != -1;) {
        switch (opt) {
        case 'h': return Help();
        case 'i': interface = optarg; break;
        case 'a': addresses.push_back(optarg); break;
        case 'n': count = std::strtoul(optarg, nullptr, 10); break;
        case 's': streamChannels = std::strtoul(optarg, nullptr, 10); break;
        case 'l':
            if (!ParseLink(optarg, linkSpeed)) return Usage();
            break;
        case 'f':
            firstSerial = std::strtoul(optarg, nullptr, 10);
            numbered = true;
            break;
        case 'c': controlPath = optarg; break;
        default: return Usage();
        }
    }
    if (interface.empty() || addresses.empty() || count == 0 || (numbered && firstSerial == 0) || streamChannels == 0 ||
        streamChannels > GevReg::MAX_STREAM_CHANNELS)
        return Usage();
    // Every thread made from here on leaves these signals to the signalfd.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // signalfd reports only signals that are blocked; unblocked, SIGTERM would end the process at
    // once and leave the control socket's file behind.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    CAMERAS cameras;
    int control = -1;
    try {
        // The count applies only here; with several -a each address gets exactly one camera.
        if (addresses.size() == 1) {
            const auto [address, mask] = ParseCidr(addresses[0]);
            cameras = StartGigECameras(interface, address, mask, count, firstSerial, uint32_t(streamChannels));
        } else {
            for (size_t i = 0; i < addresses.size(); ++i) {
                const auto [address, mask] = ParseCidr(addresses[i]);
                // With "-f 100" and three addresses the serials are 100, 101 and 102. Without -f
                // each call must get 0, not i, or the second camera would be numbered 1. The call
                // returns a vector of one, whose owner is moved out.
                cameras.push_back(
                    std::move(StartGigECameras(interface, address, mask, 1, numbered ? firstSerial + i : 0, uint32_t(streamChannels))[0]));
            }
        }
        for (const auto& camera : cameras) camera->SetLinkSpeed(linkSpeed);
        // The control socket appears once every camera answers: tests wait for it.
        if (!controlPath.empty()) control = OpenControl(controlPath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zvgigesim: %s\n", error.what());
        return 1;
    }
    for (const auto& camera : cameras)
        std::printf("camera %s %s on %s\n", AddressText(camera->Address()).c_str(), camera->MacText().c_str(),
                    interface.c_str());
    // Output to a pipe or file is buffered, and the loop below does not return for a long time;
    // without the flush a reader would not see the camera lines.
    std::fflush(stdout);

    for (;;) {
        pollfd entries[2] = {{signalFd, POLLIN, 0}, {control, POLLIN, 0}};
        // Without a control socket only the signal entry is passed. An interrupted poll leaves no
        // usable results, so it starts over.
        if (poll(entries, control >= 0 ? 2 : 1, -1) < 0) continue;
        // Looked at before the control socket, so a pending signal wins over a waiting client.
        if (entries[0].revents & POLLIN) break;
        if (control >= 0 && (entries[1].revents & POLLIN)) {
            const int client = accept4(control, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Serve(client, cameras);
                close(client);
            }
        }
    }
    // Closing a Unix socket does not remove its file. The cameras go only when main returns, after
    // the path has disappeared.
    if (control >= 0) {
        close(control);
        unlink(controlPath.c_str());
    }
    return 0;
}
