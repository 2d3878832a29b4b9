// Streams 2048x2048 Mono8 from zvgigesim across a veth pair with MTU 9000 (network namespaces of
// its own, root) through the producer's DS exports, at the paces a user's camera runs at, and sets
// each round against Aravis's default receiver (its own client arv-camera-test-0.8, Debian's
// aravis-tools-cli) on the same camera, whose consumer runs inside Aravis's stream thread, and
// against a second anchor: an Aravis client whose consumer is a thread of its own, as a GenTL
// consumer's is (zv_aravis_popping_client: it pops each buffer with a time-out and pushes it
// straight back, nothing else). The rounds alternate, each side first in every other pair, and
// the ratios printed are medians of the pairs' ratios; each row says whether ours holds its goals:
// at most 1.0 x arv-camera-test and 0.9 x the popping client. Per round: frames/s, CPU per frame
// of the receiving process, CPU per frame of the whole path (receiving process, camera process and
// the kernel's soft-interrupt threads: a packet-ring receiver's copy into its ring is made in the
// sender's soft interrupt, on the camera process's account, while a socket receiver's copy is made
// in its own system call; both sides counted warm, checked by the receiving process's page faults
// in the measured time), lost and incomplete frames, resend requests, datagrams the kernel
// dropped, and for our rounds the delivery latency: from the kernel's arrival time of a block's
// trailer (a tap that takes only trailers) to the new-buffer event's return in the consumer, which
// runs at the process's own priority, as the popping client's consumer does (the producer's
// receive thread keeps its real-time priority); beside it, for every round, the anchor: how late
// a bare thread at the consumer's priority wakes on this host meanwhile.
// Our receiver reads a packet ring where the process may open one (this benchmark runs as root) and
// its socket elsewhere: each pair holds a round of ours as it is and one as an ordinary user's
// program (a process of its own as uid nobody: no capabilities, the system's receive buffer ceiling,
// no real-time priority), both set against the same Aravis round (Aravis's client as root takes its
// default packet ring). Asked, a pair also holds a round of Aravis's client as the same ordinary
// user, on its socket receiver, for the two fall-backs side by side.
// Run it with `nice -n -10` on a shared machine.
#include <arpa/inet.h>
#include <linux/capability.h>
#include <signal.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AravisClient.h"
#include "BenchArguments.h"
#include "NetNamespace.h"
#include "ReceiveBuffer.h"
#include "ProcessCpu.h"
#include "gentl/GenTL.h"

namespace {

struct GVTL_API {
#define ZV_BENCH_POINTER(name, args) P##name name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_BENCH_POINTER)
#undef ZV_BENCH_POINTER
};

constexpr uint64_t FEATURE_BASE = 0x00100000;
constexpr uint64_t REG_WIDTH = FEATURE_BASE + 0x0218, REG_HEIGHT = FEATURE_BASE + 0x021C;
constexpr uint64_t REG_PAYLOAD_SIZE = FEATURE_BASE + 0x022C;
constexpr uint64_t REG_ACQUISITION_START = FEATURE_BASE + 0x024C, REG_ACQUISITION_STOP = FEATURE_BASE + 0x0250;
constexpr uint64_t REG_FRAME_RATE_ENABLE = FEATURE_BASE + 0x0258, REG_FRAME_RATE = FEATURE_BASE + 0x0260;
constexpr uint64_t REG_HEARTBEAT_TIMEOUT = 0x0938, REG_SCP0 = 0x0D00, REG_SCPS0 = 0x0D04;
// The data stream's count of its acquisition thread's wakes (not described).
constexpr uint64_t REG_ACQUISITION_WAKES = 0x348;
constexpr uint32_t SIDE = 2048;
constexpr double FRAME_RATE = 100.0;  // asked of every camera; a 1 Gb/s link carries fewer
constexpr size_t BUFFERS = 10;  // what the client library takes for 4 MiB frames
constexpr int DEFAULT_PAIRS = 3;
// A busy machine may keep the camera process from sending for a second or more: a round of ours
// measures on past its time until this many frames per camera came, within the bound.
constexpr uint64_t MEASURED_FRAMES_AT_LEAST = 3;
// Reports of Aravis's client before its measured seconds (see RunAravis), and our warm-up as long.
constexpr int ARAVIS_WARM_REPORTS = 2;
constexpr double WARM_UP_SECONDS = 2.0;
constexpr auto MEASURE_BOUND = std::chrono::seconds(30);

// A camera's pace and packet size, and how many of them stream at once.
struct ROW {
    const char* Name;
    const char* Link;  // zvgigesim -l
    uint32_t PacketSize;
    int Cameras;
};

// A buffer the consumer took: its camera, block id and time (ns, CLOCK_REALTIME).
struct DELIVERY {
    uint32_t Camera;
    uint16_t BlockId;
    int64_t Ns;
};

struct FIGURES {
    double Seconds = 0, CpuSeconds = 0, PathCpuSeconds = 0;  // path: beside CpuSeconds
    uint64_t PageFaults = 0;  // the receiving process's minor faults in the measured time
    uint64_t Frames = 0, Lost = 0, Incomplete = 0, ResendRequests = 0, KernelDrops = 0;
    std::vector<double> LatencyMs, AnchorMs;  // anchor: the bare thread's wake-up lateness
    std::vector<DELIVERY> Deliveries;
    uint64_t AcquisitionWakes = 0;  // the producer's acquisition threads', in-process rounds only
    bool Ran = false;
    std::string Failure;  // the first step that failed, when the round could not stream
};

// Keeps the first failing step of a round, with its error.
bool Succeeded(GC_ERROR status, const char* step, std::string& failure) {
    if (status == GC_ERR_SUCCESS) return true;
    if (failure.empty()) failure = std::string(step) + " " + std::to_string(status);
    return false;
}

double CpuPerFrame(const FIGURES& f) { return f.Frames ? f.CpuSeconds / double(f.Frames) : 0; }

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// The middle value; of an even count, the mean of the middle two.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// A round counts both sides warm when its measured time made the receiving process take fewer page
// faults than half a frame has pages: a buffer filled there for the first time takes one for each
// of its pages, as do packet maps or a ring first used then. Faults are the trace of a cold start
// itself and hold on a busy host, where the CPU per frame of any second, or third, of a round moves
// by 20-50 % by chance (a preempted receiver, caches shared with other builds, a report read late):
// a check on that failed rounds that were warm. Warm, both Aravis clients take none, ours a few
// tens (the benchmark's own threads' growing records).
uint64_t ColdFaultsAtLeast() { return uint64_t(SIDE) * SIDE / uint64_t(sysconf(_SC_PAGESIZE)) / 2; }
bool Warm(const FIGURES& f) { return f.PageFaults < ColdFaultsAtLeast(); }
double PathCpuPerFrame(const FIGURES& f) { return f.Frames ? (f.CpuSeconds + f.PathCpuSeconds) / double(f.Frames) : 0; }

int64_t RealtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The machine's CPU time so far, all of it and what the hypervisor took (steal), in ticks.
std::pair<uint64_t, uint64_t> MachineTicks() {
    std::ifstream stat("/proc/stat");
    std::string name;
    stat >> name;
    uint64_t total = 0, steal = 0, value = 0;
    for (int field = 0; field < 8 && stat >> value; ++field) {
        total += value;
        if (field == 7) steal = value;
    }
    return {total, steal};
}

std::string LoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five;
    loadavg >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

// Datagrams the calling thread's network namespace dropped for a full receive buffer.
uint64_t UdpReceiveBufferErrors() {
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string names, values;
    for (std::string line; std::getline(snmp, line);) {
        if (line.compare(0, 4, "Udp:") != 0) continue;
        if (names.empty()) names = line;
        else values = line;
    }
    std::istringstream nameWords(names), valueWords(values);
    std::string name, value;
    while (nameWords >> name && valueWords >> value)
        if (name == "RcvbufErrors") return std::stoull(value);
    return 0;
}

// The numeric fields of /proc/<pid>/stat by their number there (from 1; the first three, which
// are not all numbers, are left 0); empty when the process is gone.
std::vector<unsigned long long> ProcessStat(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return {};
    std::istringstream words(text.substr(end + 2));
    std::vector<unsigned long long> fields(4);
    std::string word;
    words >> word;  // the state
    for (unsigned long long value; words >> value;) fields.push_back(value);
    return fields;
}

// User and system CPU seconds a process has used so far.
double ProcessCpuSeconds(pid_t pid) {
    const std::vector<unsigned long long> fields = ProcessStat(pid);
    return fields.size() > 15 ? double(fields[14] + fields[15]) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Minor page faults: of a process so far, and of this one.
uint64_t ProcessMinorFaults(pid_t pid) {
    const std::vector<unsigned long long> fields = ProcessStat(pid);
    return fields.size() > 10 ? fields[10] : 0;
}
uint64_t OwnMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_minflt);
}

// CPU seconds of the kernel's soft-interrupt threads (ksoftirqd/N): received packets that the
// sender's own system call leaves over are processed there, on no process's account.
double SoftInterruptThreadsCpuSeconds() {
    double seconds = 0;
    DIR* processes = opendir("/proc");
    if (!processes) return 0;
    while (const dirent* entry = readdir(processes)) {
        const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0) continue;
        std::ifstream command("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(command, name) && name.compare(0, 10, "ksoftirqd/") == 0) seconds += ProcessCpuSeconds(pid);
    }
    closedir(processes);
    return seconds;
}

// What the rest of the path used: the camera process and the soft-interrupt threads.
// CPU seconds of a process's live threads, to the nanosecond (the scheduler's own count): Aravis's
// client uses a few tens of ms a second, which /proc/<pid>/stat counts in 10 ms ticks, a fifth of a
// round's figure and half of a second's. Its streaming threads live as long as the round.
double LiveThreadsCpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    DIR* directory = opendir(tasks.c_str());
    if (!directory) return 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long runNs = 0;
        if (schedstat >> runNs) seconds += double(runNs) / 1e9;
    }
    closedir(directory);
    return seconds;
}

// The CPU seconds a thread of this process has used so far; 0 once it ended.
double RunningThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec used{};
    if (!thread.joinable() || pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

double PathCpuSeconds(pid_t camera) { return ProcessCpuSeconds(camera) + SoftInterruptThreadsCpuSeconds(); }

// The kernel's arrival time of every block trailer on one interface, by camera and block id. Its
// filter passes trailers alone, so it costs the path the same small amount beside either receiver.
// Its thread lives in this process, beside our receiver: its CPU time is left out of our figure,
// as Aravis's process has no such thread.
class CTrailerTap {
public:
    CTrailerTap(const ZvTest::CNetnsPair& pair, const std::string& ns, const std::string& interface) {
        pair.RunIn(ns, [&] {
            m_socket = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
            if (m_socket < 0) return;
            // Cooked packets start at the IP header: UDP, neither port the control port, GVSP format 2.
            sock_filter code[] = {
                BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 9),
                BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),       BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3956, 6, 0), BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3956, 4, 0), BPF_STMT(BPF_LD | BPF_B | BPF_IND, 12),
                BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 2, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, 64),                BPF_STMT(BPF_RET | BPF_K, 0)};
            sock_fprog program{uint16_t(sizeof(code) / sizeof(code[0])), code};
            const int on = 1;
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_protocol = htons(ETH_P_IP);
            address.sll_ifindex = int(if_nametoindex(interface.c_str()));
            if (setsockopt(m_socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 ||
                setsockopt(m_socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) != 0 ||
                bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                close(m_socket);
                m_socket = -1;
            }
        });
        if (m_socket >= 0) m_thread = std::thread(&CTrailerTap::__Run, this);
    }
    ~CTrailerTap() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
        if (m_socket >= 0) close(m_socket);
    }
    // Arrival in ns (CLOCK_REALTIME), 0 when the trailer was not seen.
    int64_t Arrival(uint32_t camera, uint16_t blockId) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_arrivals.find((uint64_t(camera) << 16) | blockId);
        return found == m_arrivals.end() ? 0 : found->second;
    }
    // The tap's own CPU seconds so far: it is the benchmark's, not the receiver's.
    double CpuSeconds() { return RunningThreadCpuSeconds(m_thread); }
    // Trailers that reached the host between two times (ns, CLOCK_REALTIME).
    size_t ArrivalsBetween(int64_t from, int64_t to) {
        std::lock_guard<std::mutex> guard(m_lock);
        return size_t(std::count_if(m_arrivals.begin(), m_arrivals.end(),
                                    [&](const auto& arrival) { return arrival.second >= from && arrival.second < to; }));
    }

private:
    void __Run() {
        pollfd ready{m_socket, POLLIN, 0};
        while (m_running) {
            if (poll(&ready, 1, 100) <= 0) continue;
            uint8_t packet[64];
            char control[256];
            iovec part{packet, sizeof(packet)};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            const ssize_t length = recvmsg(m_socket, &message, MSG_DONTWAIT);
            const size_t ipHeader = size_t(packet[0] & 0x0F) * 4;
            if (length < ssize_t(ipHeader + 8 + 4)) continue;
            int64_t arrival = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(c), sizeof(at));
                    arrival = int64_t(at.tv_sec) * 1000000000 + at.tv_nsec;
                }
            uint32_t source = 0;
            std::memcpy(&source, packet + 12, sizeof(source));
            const uint16_t blockId = uint16_t(packet[ipHeader + 8 + 2] << 8 | packet[ipHeader + 8 + 3]);
            std::lock_guard<std::mutex> guard(m_lock);
            m_arrivals[(uint64_t(ntohl(source)) << 16) | blockId] = arrival;
        }
    }

    int m_socket = -1;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
    std::mutex m_lock;
    std::map<uint64_t, int64_t> m_arrivals;
};


// The anchor of the latency: a bare thread at the consumer's priority (the process's own) that
// only sleeps to the next 2 ms tick and notes how late it woke. Its percentiles are what this
// host's scheduling costs the consumer's wake-up during the round; the receive thread's, at the
// producer's real-time priority, costs less. Its own CPU time is left out of the process's figure.
class CWakeAnchor {
public:
    CWakeAnchor() : m_thread(&CWakeAnchor::__Run, this) {}
    ~CWakeAnchor() { Stop(); }
    CWakeAnchor(const CWakeAnchor&) = delete;
    CWakeAnchor& operator=(const CWakeAnchor&) = delete;
    void Stop() {
        m_running = false;
        if (m_thread.joinable()) m_thread.join();
    }
    // After Stop.
    const std::vector<double>& LatenessMs() const { return m_latenessMs; }
    // So far; after Stop, in all.
    double CpuSeconds() { return m_thread.joinable() ? RunningThreadCpuSeconds(m_thread) : m_cpuSeconds; }

private:
    static constexpr long PERIOD_NS = 2000000;
    void __Run() {
        timespec tick{};
        clock_gettime(CLOCK_MONOTONIC, &tick);
        while (m_running) {
            tick.tv_nsec += PERIOD_NS;
            if (tick.tv_nsec >= 1000000000) tick.tv_sec += 1, tick.tv_nsec -= 1000000000;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            m_latenessMs.push_back(double(now.tv_sec - tick.tv_sec) * 1e3 + double(now.tv_nsec - tick.tv_nsec) / 1e6);
        }
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        m_cpuSeconds = double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9;
    }

    std::atomic<bool> m_running{true};
    std::vector<double> m_latenessMs;
    double m_cpuSeconds = 0;
    std::thread m_thread;
};

uint32_t CameraAddress(int index) { return (192u << 24) | (168u << 16) | (77u << 8) | uint32_t(2 + index); }

std::string AddressText(uint32_t address) {
    in_addr wire{htonl(address)};
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &wire, text, sizeof(text));
}

// One camera's stream through the producer, taken by a thread of its own as a consumer's event
// thread takes it.
class CStream {
public:
    CStream(GVTL_API& api, IF_HANDLE iface, uint32_t address, std::string& failure)
        : m_api(api), m_address(address), m_failure(failure) {
        const std::string id = "IP::" + AddressText(address);
        m_ok = Succeeded(m_api.IFOpenDevice(iface, id.c_str(), DEVICE_ACCESS_CONTROL, &m_device), "IFOpenDevice", m_failure) &&
               Succeeded(m_api.DevGetPort(m_device, &m_port), "DevGetPort", m_failure);
    }
    // rmemMax: the receive buffer ceiling of the system an ordinary user's round stands for, 0: this one's.
    bool Open(uint32_t packetSize, int rmemMax) {
        if (!m_ok) return false;
        WriteBig(REG_HEARTBEAT_TIMEOUT, 600000);
        WriteLittle(REG_WIDTH, SIDE);
        WriteLittle(REG_HEIGHT, SIDE);
        WriteBig(REG_SCPS0, packetSize);
        WriteLittle(REG_FRAME_RATE_ENABLE, 1);
        double rate = FRAME_RATE;
        size_t size = sizeof(rate);
        m_api.GCWritePort(m_port, REG_FRAME_RATE, &rate, &size);
        uint32_t payload = 0;
        size = sizeof(payload);
        if (!Succeeded(m_api.GCReadPort(m_port, REG_PAYLOAD_SIZE, &payload, &size), "GCReadPort PayloadSize", m_failure) ||
            !Succeeded(payload ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE, "PayloadSize 0", m_failure) ||
            !Succeeded(m_api.DevOpenDataStream(m_device, "DataStream0", &m_stream), "DevOpenDataStream", m_failure))
            return false;
        if (rmemMax > 0 &&
            !Succeeded(ZvTest::CapReceiveBuffer(uint16_t(ReadBig(REG_SCP0)), rmemMax) ? GC_ERR_SUCCESS : GC_ERR_ERROR,
                       "CapReceiveBuffer", m_failure))
            return false;
        for (size_t i = 0; i < BUFFERS; ++i) {
            BUFFER_HANDLE buffer = nullptr;
            m_api.DSAllocAndAnnounceBuffer(m_stream, payload, nullptr, &buffer);
        }
        m_api.DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT);
        m_api.GCRegisterEvent(m_stream, EVENT_NEW_BUFFER, &m_event);
        if (!Succeeded(m_api.DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition",
                       m_failure))
            return false;
        WriteLittle(REG_ACQUISITION_START, 1);
        return true;
    }
    // Frames until `measuring` is set are warm-up; then frames and their delivery times are kept,
    // and counted in `measured`, until `running` ends.
    // At the process's own priority, as the popping client's consumer: the goal compares the two
    // receivers, not what a raised consumer saves on a busy host.
    void Take(const std::atomic<bool>& measuring, const std::atomic<bool>& running, std::atomic<uint64_t>& measured) {
        while (running.load()) {
            void* data[2] = {};
            size_t size = sizeof(data);
            if (m_api.EventGetData(m_event, data, &size, 2000) != GC_ERR_SUCCESS) continue;
            const int64_t delivered = RealtimeNs();
            if (measuring.load()) {
                uint64_t frameId = 0;
                size_t infoSize = sizeof(frameId);
                INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
                m_api.DSGetBufferInfo(m_stream, data[0], BUFFER_INFO_FRAMEID, &type, &frameId, &infoSize);
                m_deliveries.push_back({uint16_t(frameId), delivered});
                ++measured;
            }
            m_api.DSQueueBuffer(m_stream, data[0]);
        }
    }
    // The channel's lost and incomplete frames and resend commands so far; the difference of two
    // counts what the measured time saw, not the frames that find no buffer once the consumer stops.
    void CountInto(FIGURES& figures, int sign) {
        if (!m_stream) return;
        figures.Lost += uint64_t(sign) * Statistic(0x214);
        figures.Incomplete += uint64_t(sign) * Statistic(0x21C);
        figures.ResendRequests += uint64_t(sign) * Statistic(0x244);
        figures.AcquisitionWakes += uint64_t(sign) * Statistic(REG_ACQUISITION_WAKES);
    }
    void Close(FIGURES& figures) {
        if (m_stream) {
            WriteLittle(REG_ACQUISITION_STOP, 1);
            m_api.DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT);
            m_api.DSClose(m_stream);
        }
        if (m_device) m_api.DevClose(m_device);
        figures.Frames += m_deliveries.size();
        for (const auto& delivery : m_deliveries) figures.Deliveries.push_back({m_address, delivery.first, delivery.second});
    }

private:
    uint64_t Statistic(uint64_t address) {
        uint64_t value = 0;
        size_t size = sizeof(value);
        m_api.GCReadPort(m_stream, address, &value, &size);
        return value;
    }
    void WriteLittle(uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        m_api.GCWritePort(m_port, address, &value, &size);
    }
    void WriteBig(uint64_t address, uint32_t value) {
        const uint32_t wire = htonl(value);
        size_t size = sizeof(wire);
        m_api.GCWritePort(m_port, address, &wire, &size);
    }
    uint32_t ReadBig(uint64_t address) {
        uint32_t wire = 0;
        size_t size = sizeof(wire);
        m_api.GCReadPort(m_port, address, &wire, &size);
        return ntohl(wire);
    }

    GVTL_API& m_api;
    uint32_t m_address;
    std::string& m_failure;
    bool m_ok = false;
    DEV_HANDLE m_device = nullptr;
    PORT_HANDLE m_port = nullptr;
    DS_HANDLE m_stream = nullptr;
    EVENT_HANDLE m_event = nullptr;
    std::vector<std::pair<uint16_t, int64_t>> m_deliveries;
};

// zvgigesim makes its control socket once every camera answers; only a connect shows it listens.
bool CamerasAnswer(const std::string& controlPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, controlPath.c_str(), sizeof(address.sun_path) - 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listening = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) close(probe);
    return listening;
}

// The camera process of a round and the tap beside it, on a new veth pair at MTU 9000.
struct LINK {
    ZvTest::CNetnsPair Pair;
    pid_t Camera = -1;
    std::unique_ptr<CTrailerTap> Tap;
    const std::string ControlPath = "/tmp/zv_gigestream_bench-" + std::to_string(getpid()) + ".sock";

    explicit LINK(const ROW& row) {
        Pair.Exec(Pair.HostNamespace(), "ip link set " + Pair.HostInterface() + " mtu 9000");
        Pair.Exec(Pair.CameraNamespace(), "ip link set " + Pair.CameraInterface() + " mtu 9000");
        // The camera's own lines ("camera ... on ...") would break up the figures: its output goes nowhere.
        std::fflush(stdout);
        const int output = dup(STDOUT_FILENO), nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(nowhere, STDOUT_FILENO);
        unlink(ControlPath.c_str());
        Camera = Pair.Spawn(Pair.CameraNamespace(), {ZV_GIGESIM_PATH, "-i", Pair.CameraInterface(), "-a",
                                                     "192.168.77.2/24", "-n", std::to_string(row.Cameras), "-l", row.Link,
                                                     "-c", ControlPath});
        dup2(output, STDOUT_FILENO);
        close(output);
        close(nowhere);
        Tap.reset(new CTrailerTap(Pair, Pair.HostNamespace(), Pair.HostInterface()));
        // A busy machine may start the camera process late: a fixed wait left its cameras unfound.
        const auto bound = std::chrono::steady_clock::now() + MEASURE_BOUND;
        while (!CamerasAnswer(ControlPath) && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LINK() {
        Tap.reset();
        Pair.Stop(Camera);
        unlink(ControlPath.c_str());
    }
};

// --user-net-raw: the ordinary user's program holds CAP_NET_RAW, as `setcap cap_net_raw+ep` gives it.
bool g_userNetRaw = false;

// The sides of a pair: ours, ours as an ordinary user, Aravis's, Aravis's with a popping consumer
// thread, and where asked Aravis's as an ordinary user (its socket receiver).
enum class ROUND_SIDE { OURS, OURS_ORDINARY, ARAVIS, ARAVIS_POPPING, ARAVIS_ORDINARY };

const char* SideName(ROUND_SIDE side) {
    switch (side) {
    case ROUND_SIDE::OURS: return "ours";
    case ROUND_SIDE::OURS_ORDINARY: return g_userNetRaw ? "ours, user, net_raw" : "ours, ordinary user";
    case ROUND_SIDE::ARAVIS: return "aravis";
    case ROUND_SIDE::ARAVIS_POPPING: return "aravis, popping";
    default: return "aravis, ordinary user";
    }
}

bool IsOurs(ROUND_SIDE side) { return side == ROUND_SIDE::OURS || side == ROUND_SIDE::OURS_ORDINARY; }

// Our round in the calling thread's namespace, against the camera process: the stream of every
// camera through the producer, taken for the round's time after a warm-up. `foreignCpu` is the CPU
// this process spends on the benchmark's own threads (the tap), left out of the receiver's figure.
void MeasureOurs(GVTL_API& api, const ROW& row, pid_t camera, const std::function<double()>& foreignCpu, double seconds,
                 int rmemMax, FIGURES& figures) {
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    bool8_t changed = 0;
    char id[64] = {};
    size_t size = sizeof(id);
    std::string& failure = figures.Failure;
    if (!Succeeded(api.TLOpen(&tl), "TLOpen", failure) ||
        !Succeeded(api.TLUpdateInterfaceList(tl, &changed, 0), "TLUpdateInterfaceList", failure) ||
        !Succeeded(api.TLGetInterfaceID(tl, 0, id, &size), "TLGetInterfaceID", failure) ||
        !Succeeded(api.TLOpenInterface(tl, id, &iface), "TLOpenInterface", failure))
        return;
    std::vector<std::unique_ptr<CStream>> streams;
    bool opened = true;
    for (int i = 0; i < row.Cameras; ++i) {
        streams.emplace_back(new CStream(api, iface, CameraAddress(i), failure));
        opened = opened && streams.back()->Open(row.PacketSize, rmemMax);
    }
    std::atomic<bool> measuring{false}, running{true};
    std::atomic<uint64_t> measured{0};
    std::vector<std::thread> takers;
    for (auto& stream : streams) takers.emplace_back([&, s = stream.get()] { s->Take(measuring, running, measured); });
    // Warm-up: every buffer filled a few times (its first fill sizes its packet maps, once), the
    // packet ring passed through.
    std::this_thread::sleep_for(std::chrono::duration<double>(opened ? WARM_UP_SECONDS : 0));
    // The benchmark's own look-ups (the soft-interrupt threads' CPU among all processes, the
    // statistics) come before the receiver's CPU is read: they are not the receiver's.
    const double pathCpu = PathCpuSeconds(camera);
    const uint64_t drops = UdpReceiveBufferErrors();
    for (auto& stream : streams) stream->CountInto(figures, -1);
    const double cpu = ZvBench::ProcessCpuSeconds() - foreignCpu();
    const uint64_t faults = OwnMinorFaults();
    const auto start = std::chrono::steady_clock::now();
    measuring = true;
    CWakeAnchor anchor;
    std::this_thread::sleep_until(start + std::chrono::duration<double>(opened ? seconds : 0));
    while (opened && measured < MEASURED_FRAMES_AT_LEAST * uint64_t(row.Cameras) &&
           std::chrono::steady_clock::now() - start < MEASURE_BOUND)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    anchor.Stop();
    measuring = false;
    figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.CpuSeconds = ZvBench::ProcessCpuSeconds() - foreignCpu() - cpu - anchor.CpuSeconds();
    figures.PageFaults = OwnMinorFaults() - faults;
    figures.AnchorMs = anchor.LatenessMs();
    figures.PathCpuSeconds = PathCpuSeconds(camera) - pathCpu;
    figures.KernelDrops = UdpReceiveBufferErrors() - drops;
    for (auto& stream : streams) stream->CountInto(figures, 1);
    running = false;
    for (auto& taker : takers) taker.join();
    for (auto& stream : streams) stream->Close(figures);
    api.IFClose(iface);
    api.TLClose(tl);
    figures.Ran = opened && figures.Frames > 0;
}

constexpr const char* USER_ROUND = "--user-round";
constexpr uid_t NOBODY = 65534;

// In the forked child, before and after it becomes nobody: CAP_NET_RAW alone kept, and kept through
// its exec as an ambient capability.
bool KeepNetRawThroughUserChange() { return !g_userNetRaw || prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) == 0; }
bool HoldNetRawAfterUserChange() {
    if (!g_userNetRaw) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    const uint32_t bit = 1u << (CAP_NET_RAW % 32);
    data[CAP_NET_RAW / 32].effective = data[CAP_NET_RAW / 32].permitted = data[CAP_NET_RAW / 32].inheritable = bit;
    return syscall(SYS_capset, &header, data) == 0 && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) == 0;
}

// An ordinary user's round, in a process of its own: this program again, as uid nobody in the host
// namespace (forked from a thread inside it), measuring MeasureOurs and printing its figures.
bool RunOursAsUser(const ROW& row, pid_t camera, double seconds, int rmemMax, FIGURES& figures) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) return false;
    std::vector<std::string> argv = {std::string(self), USER_ROUND, std::to_string(row.PacketSize), std::to_string(row.Cameras),
                                     std::to_string(seconds), std::to_string(camera), std::to_string(rmemMax)};
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(&arg[0]);
    raw.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (!KeepNetRawThroughUserChange() || setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            setresuid(NOBODY, NOBODY, NOBODY) != 0 || !HoldNetRawAfterUserChange())
            _exit(126);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof(chunk))) != 0;)
        if (n > 0) output.append(chunk, size_t(n));
        else if (errno != EINTR) break;
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "figures") {
            words >> figures.Seconds >> figures.CpuSeconds >> figures.PathCpuSeconds >> figures.Frames >> figures.Lost >>
                figures.Incomplete >> figures.ResendRequests >> figures.KernelDrops >> figures.Ran;
        } else if (kind == "anchor") {
            for (double value; words >> value;) figures.AnchorMs.push_back(value);
        } else if (kind == "delivery") {
            DELIVERY delivery{};
            words >> delivery.Camera >> delivery.BlockId >> delivery.Ns;
            figures.Deliveries.push_back(delivery);
        } else if (kind == "faults") {
            words >> figures.PageFaults;
        } else if (kind == "failure") {
            std::getline(words >> std::ws, figures.Failure);
        }
    }
    if (!figures.Ran && figures.Failure.empty())
        figures.Failure = "the round as uid " + std::to_string(NOBODY) + " ended with status " + std::to_string(status);
    return true;
}

// The child's side of RunOursAsUser: arguments packet size, cameras, seconds, camera process,
// receive buffer ceiling.
int UserRound(int argc, char** argv) {
    if (argc != 7) return 2;
    void* library = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("failure dlopen %s\n", dlerror());
        return 1;
    }
    GVTL_API api;
#define ZV_BENCH_BIND(name, args) api.name = reinterpret_cast<P##name>(dlsym(library, #name));
    ZV_GENTL_FUNCTIONS(ZV_BENCH_BIND)
#undef ZV_BENCH_BIND
    const ROW row{"", "", uint32_t(std::strtoul(argv[2], nullptr, 10)), int(std::strtol(argv[3], nullptr, 10))};
    FIGURES figures;
    api.GCInitLib();
    MeasureOurs(api, row, pid_t(std::strtol(argv[5], nullptr, 10)), [] { return 0.0; }, std::strtod(argv[4], nullptr),
                int(std::strtol(argv[6], nullptr, 10)), figures);
    api.GCCloseLib();
    std::printf("figures %.9f %.9f %.9f %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %d\n",
                figures.Seconds, figures.CpuSeconds, figures.PathCpuSeconds, figures.Frames, figures.Lost,
                figures.Incomplete, figures.ResendRequests, figures.KernelDrops, int(figures.Ran));
    std::printf("anchor");
    for (double value : figures.AnchorMs) std::printf(" %.4f", value);
    std::printf("\n");
    for (const DELIVERY& delivery : figures.Deliveries)
        std::printf("delivery %u %u %" PRId64 "\n", delivery.Camera, unsigned(delivery.BlockId), delivery.Ns);
    std::printf("faults %" PRIu64 "\n", figures.PageFaults);
    if (!figures.Failure.empty()) std::printf("failure %s\n", figures.Failure.c_str());
    return 0;
}

void RunOurs(GVTL_API& api, const ROW& row, bool ordinary, double seconds, int rmemMax, FIGURES& figures) {
    LINK link(row);
    setenv("ZV_GIGE_ADAPTERS", link.Pair.HostInterface().c_str(), 1);
    const int64_t startNs = RealtimeNs();
    link.Pair.RunIn(link.Pair.HostNamespace(), [&] {
        if (ordinary) RunOursAsUser(row, link.Camera, seconds, rmemMax, figures);
        else MeasureOurs(api, row, link.Camera, [&] { return link.Tap->CpuSeconds(); }, seconds, 0, figures);
    });
    for (const DELIVERY& delivery : figures.Deliveries)
        if (const int64_t arrival = link.Tap->Arrival(delivery.Camera, delivery.BlockId))
            figures.LatencyMs.push_back(double(delivery.Ns - arrival) / 1e6);
    if (!figures.Ran && figures.Failure.empty())
        figures.Failure = "no frame in " + std::to_string(figures.Seconds) + " s, while " +
                          std::to_string(link.Tap->ArrivalsBetween(startNs, RealtimeNs())) + " trailers reached the host";
}

// Aravis's client for each camera at once, each reporting the frames of every second; its threads'
// CPU is sampled at each report, and the first two seconds are left out: start-up, description, first
// frames, and the first pass through its buffer pool, whose pages it touches then for the first
// time (at 1 Gb/s some 70 MB in the second second, twice the CPU per frame of the later ones).
// Like ours, a client measures on past the round's time until its camera's first frames came, and
// is then interrupted (it prints its summary), within the bound. `program`: the popping client in
// place of arv-camera-test; it reports alike.
void RunAravis(const ROW& row, bool ordinary, double seconds, FIGURES& figures, const std::string& program = std::string()) {
    LINK link(row);
    CWakeAnchor anchor;
    std::mutex lock;
    std::vector<std::thread> clients;
    std::vector<pid_t> pids(size_t(row.Cameras), -1);
    std::atomic<int> started{0};
    double pathStart = 0, pathEnd = 0;
    std::vector<double> cpuStart(size_t(row.Cameras)), cpuEnd(size_t(row.Cameras));
    std::vector<uint64_t> faultsStart(size_t(row.Cameras)), faultsEnd(size_t(row.Cameras));
    const int reportsWanted = int(seconds + 0.999);
    for (int i = 0; i < row.Cameras; ++i) {
        clients.emplace_back([&, i] {
            int reports = 0;
            uint64_t frames = 0;
            const auto result = ZvTest::RunAravisClient(
                link.Pair, link.Pair.HostNamespace(),
                {"-n", AddressText(CameraAddress(i)), "-w", std::to_string(SIDE), "-h", std::to_string(SIDE), "-i",
                 std::to_string(row.PacketSize), "-f", std::to_string(FRAME_RATE),
                 "--duration=" + std::to_string(std::chrono::seconds(MEASURE_BOUND).count())},
                [&](pid_t pid, const std::string& line) {
                    if (line.find("frames/s") == std::string::npos) return;
                    const double cpu = LiveThreadsCpuSeconds(pid);
                    const uint64_t faults = ProcessMinorFaults(pid);
                    std::lock_guard<std::mutex> guard(lock);
                    if (reports < ARAVIS_WARM_REPORTS) {
                        cpuStart[size_t(i)] = cpuEnd[size_t(i)] = cpu;
                        faultsStart[size_t(i)] = faultsEnd[size_t(i)] = faults;
                        if (reports + 1 == ARAVIS_WARM_REPORTS && started.fetch_add(1) == 0)
                            pathStart = PathCpuSeconds(link.Camera);
                    } else if (reports < reportsWanted + ARAVIS_WARM_REPORTS || frames < MEASURED_FRAMES_AT_LEAST) {
                        const uint64_t reported = std::strtoull(line.c_str(), nullptr, 10);
                        const size_t second = size_t(reports - ARAVIS_WARM_REPORTS);
                        cpuEnd[size_t(i)] = cpu;
                        faultsEnd[size_t(i)] = faults;
                        frames += reported;
                        figures.Frames += reported;
                        // Any camera's reports time the round: a starved camera's client may report
                        // later than the others, or not at all.
                        figures.Seconds = std::max(figures.Seconds, double(second + 1));
                        pathEnd = PathCpuSeconds(link.Camera);
                        if (int(second) + 1 >= reportsWanted && frames >= MEASURED_FRAMES_AT_LEAST) kill(pid, SIGINT);
                    }
                    ++reports;
                },
                ordinary, program);
            std::lock_guard<std::mutex> guard(lock);
            figures.Lost += result.Failures;
            figures.ResendRequests += result.ResendRequests;
            figures.Ran = figures.Ran || (reports > 1 && result.Completed > 0);
        });
    }
    for (auto& client : clients) client.join();
    anchor.Stop();
    figures.AnchorMs = anchor.LatenessMs();
    for (int i = 0; i < row.Cameras; ++i) {
        figures.CpuSeconds += cpuEnd[size_t(i)] - cpuStart[size_t(i)];
        figures.PageFaults += faultsEnd[size_t(i)] - faultsStart[size_t(i)];
    }
    figures.PathCpuSeconds = pathEnd - pathStart;
}

void PrintRound(const ROW& row, ROUND_SIDE side, const FIGURES& f) {
    if (!f.Ran) {
        std::printf("  %-21s could not stream%s%s\n", SideName(side), f.Failure.empty() ? "" : ": ", f.Failure.c_str());
    } else {
        const double frames = double(f.Frames);
        std::printf("  %-21s %6.1f frames/s %7.3f ms CPU/frame %7.3f ms path CPU/frame  lost %" PRIu64
                    "  incomplete %" PRIu64 "  resend requests %" PRIu64,
                    SideName(side), frames / f.Seconds / row.Cameras, 1e3 * f.CpuSeconds / frames,
                    1e3 * (f.CpuSeconds + f.PathCpuSeconds) / frames, f.Lost, f.Incomplete, f.ResendRequests);
        if (IsOurs(side))
            std::printf("  kernel drops %" PRIu64 "  latency p50 %.2f p99 %.2f max %.2f ms (%zu)", f.KernelDrops,
                        Percentile(f.LatencyMs, 0.5), Percentile(f.LatencyMs, 0.99), Percentile(f.LatencyMs, 1.0),
                        f.LatencyMs.size());
        std::printf("  anchor wake-up p50 %.2f p99 %.2f ms", Percentile(f.AnchorMs, 0.5), Percentile(f.AnchorMs, 0.99));
        std::printf("  warm: %" PRIu64 " page faults, %s\n", f.PageFaults, Warm(f) ? "ok" : "NOT WARM");
    }
    std::fflush(stdout);
}

// The hand-off's cost: how often the producer's acquisition thread woke for the frames it delivered.
void PrintAcquisitionWakes(const FIGURES& f) {
    if (!f.Ran) return;
    std::printf("  %-21s acquisition-thread wakes per frame %.2f\n", "", double(f.AcquisitionWakes) / double(f.Frames));
    std::fflush(stdout);
}

// Our side's ratios to Aravis's over the pairs.
struct RATIOS {
    std::vector<double> Process, Path;
    std::vector<double> LatencyMs, AnchorMs;
    uint64_t Incomplete = 0, Lost = 0;
    int Rounds = 0, NotWarm = 0;  // of both sides
    void Add(const FIGURES& ours, const FIGURES& aravis) {
        Incomplete += ours.Incomplete;
        Lost += ours.Lost;
        for (const FIGURES* side : {&ours, &aravis}) {
            Rounds += side->Ran;
            NotWarm += side->Ran && !Warm(*side);
        }
        LatencyMs.insert(LatencyMs.end(), ours.LatencyMs.begin(), ours.LatencyMs.end());
        AnchorMs.insert(AnchorMs.end(), ours.AnchorMs.begin(), ours.AnchorMs.end());
        if (!ours.Ran || !aravis.Ran || CpuPerFrame(aravis) <= 0) return;
        Process.push_back(CpuPerFrame(ours) / CpuPerFrame(aravis));
        Path.push_back(PathCpuPerFrame(ours) / PathCpuPerFrame(aravis));
    }
    void Print(const ROW& row, ROUND_SIDE side, const char* against = "arv-camera-test") const {
        std::printf("%-30s %-19s our/%s CPU per frame: receiving process %.2f, whole path %.2f (medians of %zu pairs)"
                    "  incomplete %" PRIu64 "  lost %" PRIu64 "  latency p50 %.2f p99 %.2f ms  anchor p99 %.2f ms"
                    "  warm check: %s (%d of %d rounds not warm)\n",
                    row.Name, SideName(side), against, Median(Process), Median(Path), Process.size(), Incomplete, Lost,
                    Percentile(LatencyMs, 0.5), Percentile(LatencyMs, 0.99), Percentile(AnchorMs, 0.99),
                    NotWarm ? "FAILED" : "ok", NotWarm, Rounds);
        std::fflush(stdout);
    }
};

// Our receiver's CPU per frame against both anchors (medians of the pairs), held to its goals.
constexpr double GOAL_AGAINST_ARAVIS = 1.0, GOAL_AGAINST_POPPING = 0.9;
void PrintGoals(const ROW& row, const RATIOS& aravis, const RATIOS& popping) {
    const auto verdict = [](const RATIOS& ratios, double goal) {
        return ratios.Process.empty() ? "not measured" : Median(ratios.Process) <= goal ? "met" : "NOT MET";
    };
    std::printf("%-30s %-19s goals: %.2f x arv-camera-test (<= %.2f: %s), %.2f x popping client (<= %.2f: %s)\n",
                row.Name, SideName(ROUND_SIDE::OURS), Median(aravis.Process), GOAL_AGAINST_ARAVIS,
                verdict(aravis, GOAL_AGAINST_ARAVIS), Median(popping.Process), GOAL_AGAINST_POPPING,
                verdict(popping, GOAL_AGAINST_POPPING));
    std::fflush(stdout);
}

void RunRow(GVTL_API& api, const ROW& row, int pairs, double seconds, bool aravisSocket, int rmemMax) {
    std::printf("%s, %d camera%s\n", row.Name, row.Cameras, row.Cameras > 1 ? "s" : "");
    std::fflush(stdout);
    RATIOS ratios[2], poppingRatios[2], socketRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        FIGURES aravis[2], ours[2], popping;
        auto runAravis = [&] {
            for (int ordinary = 0; ordinary < (aravisSocket ? 2 : 1); ++ordinary) {
                RunAravis(row, ordinary == 1, seconds, aravis[ordinary]);
                PrintRound(row, ordinary ? ROUND_SIDE::ARAVIS_ORDINARY : ROUND_SIDE::ARAVIS, aravis[ordinary]);
            }
            RunAravis(row, false, seconds, popping, ZV_POPPING_CLIENT_PATH);
            PrintRound(row, ROUND_SIDE::ARAVIS_POPPING, popping);
        };
        if (pair % 2 == 1) runAravis();
        for (int ordinary = 0; ordinary < 2; ++ordinary) {
            RunOurs(api, row, ordinary == 1, seconds, rmemMax, ours[ordinary]);
            PrintRound(row, ordinary ? ROUND_SIDE::OURS_ORDINARY : ROUND_SIDE::OURS, ours[ordinary]);
            if (!ordinary) PrintAcquisitionWakes(ours[ordinary]);
        }
        if (pair % 2 == 0) runAravis();
        for (int ordinary = 0; ordinary < 2; ++ordinary) {
            ratios[ordinary].Add(ours[ordinary], aravis[0]);
            poppingRatios[ordinary].Add(ours[ordinary], popping);
        }
        if (aravisSocket) socketRatios.Add(ours[1], aravis[1]);
    }
    for (int ordinary = 0; ordinary < 2; ++ordinary) {
        const ROUND_SIDE side = ordinary ? ROUND_SIDE::OURS_ORDINARY : ROUND_SIDE::OURS;
        ratios[ordinary].Print(row, side);
        poppingRatios[ordinary].Print(row, side, "popping client");
    }
    if (aravisSocket) socketRatios.Print(row, ROUND_SIDE::OURS_ORDINARY, "Aravis's socket receiver");
    PrintGoals(row, ratios[0], poppingRatios[0]);
}

constexpr const char* DESCRIPTION =
    "Streams 2048x2048 Mono8 from zvgigesim across a veth pair with MTU 9000, in network namespaces of its own\n"
    "(root), through ZvGVTL.cti, at a 1 Gb/s link with packets of 1500 and 8192 bytes, a 10 Gb/s link and an\n"
    "unpaced camera with 8192, and four 1 Gb/s cameras with 1500 in one process, 100 frames/s asked of each.\n"
    "Each of our rounds is paired with a round of Aravis's default receiver (arv-camera-test-0.8, whose consumer runs\n"
    "inside Aravis's stream thread) and one of an Aravis client whose consumer is a thread of its own, as a GenTL\n"
    "consumer's is (zv_aravis_popping_client: it pops each buffer with a 200 ms time-out and pushes it straight\n"
    "back), on the same camera, alternating which goes first; per round it prints frames/s, CPU per frame of the\n"
    "receiving process and of the whole path (receiver, camera process, the kernel's soft-interrupt threads), lost\n"
    "and incomplete frames, resend requests, and for ours the delivery latency from a block's trailer reaching the\n"
    "host to the consumer's new-buffer event; for every round the anchor: how late a bare thread at the consumer's\n"
    "priority wakes from a 2 ms sleep meanwhile. Both clients' consumers run at the process's own priority (the\n"
    "producer's receive thread keeps its real-time one): the goals compare the receivers, each with a plain\n"
    "consumer thread. Per row: our CPU per frame over each Aravis\n"
    "client's, medians of the pairs, and whether ours meets its goals: at most 1.0 x arv-camera-test and 0.9 x the\n"
    "popping client. Both sides are counted warm (ours after two seconds of warm-up, Aravis's from its third\n"
    "report on, past the first pass through its buffer pool); each round prints the page faults the receiving\n"
    "process took in its measured time and is \"NOT WARM\" at half a frame's pages or more (a buffer filled for\n"
    "the first time takes one a page); each row says how many were.\n"
    "Each pair holds a second round of ours as an ordinary user's program: a process of its\n"
    "own as uid nobody (no capabilities, the system's receive buffer ceiling, no real-time priority; our socket\n"
    "fall-back).\n"
    "It also prints the load average and the hypervisor's share of the machine's CPU time over the run.\n"
    "Default: 3 pairs of 3-second rounds per row, under 8 minutes. A third argument runs only the rows whose\n"
    "name begins with it (\"1 Gb/s, packet 1500\", \"4 cameras\").\n"
    "  --aravis-socket: each pair also holds a round of Aravis's client as the same ordinary user, so that it takes\n"
    "  its socket receiver, and each row prints our socket fall-back over that receiver too.\n"
    "  --rmem-max=BYTES: our ordinary user's round takes the receive buffer a system whose net.core.rmem_max is this\n"
    "  gives such a user (212992 on many; a network namespace cannot lower it, so the round sets its stream socket's\n"
    "  buffer to it); Aravis's rounds keep this system's.\n"
    "  --user-net-raw: our ordinary user's program holds CAP_NET_RAW (and nothing else), as `setcap cap_net_raw+ep`\n"
    "  gives it.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], USER_ROUND) == 0) return UserRound(argc, argv);
    const ZvBench::USAGE usage{"[--aravis-socket] [--rmem-max=BYTES] [--user-net-raw] [seconds per round, default 3] [pairs per row, default 3] [rows whose name "
                               "begins with this]",
                               DESCRIPTION};
    ZvBench::AnswerHelp(argc, argv, usage);
    bool aravisSocket = false;
    int rmemMax = 0;
    const char* const RMEM_MAX = "--rmem-max=";
    const auto switchEnd = std::remove_if(argv + 1, argv + argc, [&](const char* argument) {
        if (std::strcmp(argument, "--aravis-socket") == 0) return aravisSocket = true;
        if (std::strcmp(argument, "--user-net-raw") == 0) return g_userNetRaw = true;
        if (std::strncmp(argument, RMEM_MAX, std::strlen(RMEM_MAX)) != 0) return false;
        char* end = nullptr;
        rmemMax = int(std::strtol(argument + std::strlen(RMEM_MAX), &end, 10));
        if (*end || rmemMax <= 0) ZvBench::RefuseArguments(argv, usage);
        return true;
    });
    argc = int(switchEnd - argv);
    if (argc > 4) ZvBench::RefuseArguments(argv, usage);
    const char* rows = argc > 3 ? argv[3] : "";
    double seconds = 3;
    int pairs = DEFAULT_PAIRS;
    char* end = nullptr;
    if (argc > 1 && (seconds = std::strtod(argv[1], &end), end == argv[1] || *end || !(seconds > 0)))
        ZvBench::RefuseArguments(argv, usage);
    if (argc > 2 && (pairs = int(std::strtol(argv[2], &end, 10)), end == argv[2] || *end || pairs < 1))
        ZvBench::RefuseArguments(argv, usage);
    if (!ZvTest::AravisClientUnavailableReason().empty()) {
        std::printf("skipped: %s\n", ZvTest::AravisClientUnavailableReason().c_str());
        return 0;
    }
    void* library = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    GVTL_API api;
#define ZV_BENCH_BIND(name, args) api.name = reinterpret_cast<P##name>(dlsym(library, #name));
    ZV_GENTL_FUNCTIONS(ZV_BENCH_BIND)
#undef ZV_BENCH_BIND
    api.GCInitLib();
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
    const auto ticks = MachineTicks();
    for (const ROW& row : {ROW{"1 Gb/s, packet 1500", "1000", 1500, 1}, ROW{"1 Gb/s, packet 8192", "1000", 8192, 1},
                           ROW{"10 Gb/s, packet 8192", "10000", 8192, 1}, ROW{"unpaced, packet 8192", "unpaced", 8192, 1},
                           ROW{"4 cameras 1 Gb/s, packet 1500", "1000", 1500, 4}})
        if (std::strncmp(row.Name, rows, std::strlen(rows)) == 0) RunRow(api, row, pairs, seconds, aravisSocket, rmemMax);
    const auto endTicks = MachineTicks();
    std::printf("load average at the end: %s; the hypervisor took %.1f %% of the machine's CPU time\n",
                LoadAverage().c_str(),
                100.0 * double(endTicks.second - ticks.second) / double(std::max<uint64_t>(1, endTicks.first - ticks.first)));
    api.GCCloseLib();
    return 0;
}
