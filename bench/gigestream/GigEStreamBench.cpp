// Streams 2048x2048 Mono8 from zvgigesim through the producer's DS exports for a fixed time per
// round and prints what the receiving process paid: payload MB/s, packets/s, CPU time per frame,
// lost and incomplete frames, resend requests, bytes moved after landing, heap allocations per
// frame, and datagrams the kernel dropped for want of receive-buffer room. Rounds: loopback in a
// namespace that has only lo, the camera free-running and at 10 GbE line rate (300 frames/s); a
// veth pair with MTU 9000 at line rate; the aravis fake camera (512x512 Mono8 at its own rate)
// across the veth pair of its namespace. Each round is paired with a memcpy of its frames into as
// many buffers for as long, taken after the stream in even rounds and before it in odd ones, and
// prints the stream's share of that bandwidth. Then Aravis's default receiver (its own client
// arv-camera-test-0.8, Debian's aravis-tools-cli) takes the same camera across the same veth at
// 100 and 300 frames/s, and the benchmark prints our CPU per frame over Aravis's at each rate,
// twice: the receiving process alone, and the whole path (receiver, camera process and the
// kernel's soft-interrupt threads). The whole path counts the kernel's receive work wherever it
// ran: a packet-ring receiver's copy into its ring is made in the sender's soft interrupt, on the
// camera process's account, while a socket receiver's copy is made in its own system call.
// Run it with `nice -n -10` on a shared machine.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "AravisClient.h"
#include "AravisFake.h"
#include "BenchArguments.h"
#include "MemcpyAnchor.h"
#include "NetNamespace.h"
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
// 10 GbE line rate in 2048x2048 Mono8 frames: 300 x 4194304 bytes = 1.258 GB/s.
constexpr double LINE_RATE_FPS = 300.0;
constexpr uint64_t REG_HEARTBEAT_TIMEOUT = 0x0938, REG_SCPS0 = 0x0D04;
constexpr size_t BUFFERS = 32;
constexpr size_t ARAVIS_PAYLOAD = 512 * 512;

struct FIGURES {
    double Seconds = 0, CpuSeconds = 0, MemcpyGBps = 0;
    double PathCpuSeconds = 0;  // the camera process and the soft-interrupt threads, beside CpuSeconds
    uint64_t Frames = 0, Bytes = 0, Allocations = 0, KernelDrops = 0;
    uint64_t Statistic[20] = {};
};

// The camera of a round: zvgigesim is set to 2048x2048 Mono8 at SCPS0 9000; the aravis fake
// streams 512x512 Mono8 as it comes, started through the register its description names.
struct CAMERA {
    std::string Address;
    bool Simulated;
    double FrameRate = 0;  // zvgigesim: 0 free-running, else frames per second
    pid_t Process = -1;    // zvgigesim's process
};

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

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system CPU seconds a process has used so far.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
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
double PathCpuSeconds(pid_t camera) { return (camera > 0 ? ProcessCpuSeconds(camera) : 0) + SoftInterruptThreadsCpuSeconds(); }

class CRound {
public:
    CRound(GVTL_API& api, const CAMERA& camera) : m_api(api), m_camera(camera) {}

    bool Run(double seconds, FIGURES& figures) {
        if (!Open()) return false;
        std::vector<BUFFER_HANDLE> buffers(BUFFERS);
        for (auto& buffer : buffers) m_api.DSAllocAndAnnounceBuffer(m_stream, m_payload, nullptr, &buffer);
        m_api.DSFlushQueue(m_stream, ACQ_QUEUE_ALL_TO_INPUT);
        EVENT_HANDLE event = nullptr;
        m_api.GCRegisterEvent(m_stream, EVENT_NEW_BUFFER, &event);
        if (m_api.DSStartAcquisition(m_stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS) return false;
        AcquisitionCommand(true);
        // The first frames warm the buffers; counting starts after each buffer has been filled
        // twice (its first fill sizes its packet maps and its wait, once).
        for (size_t i = 0; i < 2 * BUFFERS; ++i) Next(event, nullptr);
        const double cpu = CpuSeconds(), pathCpu = PathCpuSeconds(m_camera.Process);
        const uint64_t allocations = ZvBench::Allocations();
        const uint64_t drops = UdpReceiveBufferErrors();
        const auto start = std::chrono::steady_clock::now();
        const auto until = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) Next(event, &figures);
        figures.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.CpuSeconds = CpuSeconds() - cpu;
        figures.Allocations = ZvBench::Allocations() - allocations;
        figures.PathCpuSeconds = PathCpuSeconds(m_camera.Process) - pathCpu;
        figures.KernelDrops = UdpReceiveBufferErrors() - drops;
        AcquisitionCommand(false);
        m_api.DSStopAcquisition(m_stream, ACQ_STOP_FLAGS_DEFAULT);
        ReadStatistics(figures);
        m_api.DSClose(m_stream);
        m_api.DevClose(m_device);
        m_api.IFClose(m_iface);
        m_api.TLClose(m_tl);
        return true;
    }

private:
    bool Open() {
        bool8_t changed = 0;
        char id[64] = {};
        size_t size = sizeof(id);
        if (m_api.TLOpen(&m_tl) || m_api.TLUpdateInterfaceList(m_tl, &changed, 0) ||
            m_api.TLGetInterfaceID(m_tl, 0, id, &size) || m_api.TLOpenInterface(m_tl, id, &m_iface))
            return false;
        const std::string address = "IP::" + m_camera.Address;
        if (m_api.IFOpenDevice(m_iface, address.c_str(), DEVICE_ACCESS_CONTROL, &m_device) ||
            m_api.DevGetPort(m_device, &m_port))
            return false;
        WriteBig(REG_HEARTBEAT_TIMEOUT, 600000);
        if (m_camera.Simulated) {
            WriteLittle(m_port, REG_WIDTH, 2048);
            WriteLittle(m_port, REG_HEIGHT, 2048);
            WriteBig(REG_SCPS0, 9000);
            if (m_camera.FrameRate > 0) {
                WriteLittle(m_port, REG_FRAME_RATE_ENABLE, 1);
                size = sizeof(m_camera.FrameRate);
                m_api.GCWritePort(m_port, REG_FRAME_RATE, &m_camera.FrameRate, &size);
            }
            size = sizeof(uint32_t);
            uint32_t payload = 0;
            m_api.GCReadPort(m_port, REG_PAYLOAD_SIZE, &payload, &size);
            m_payload = payload;
        } else {
            const ZvTest::CAMERA_READ read = [&](uint64_t at, void* data, size_t length) {
                return m_api.GCReadPort(m_port, at, data, &length) == GC_ERR_SUCCESS;
            };
            m_start = ZvTest::DescribedRegisterAddress(read, "AcquisitionStart");
            m_stop = ZvTest::DescribedRegisterAddress(read, "AcquisitionStop");
            m_payload = ARAVIS_PAYLOAD;
            if (m_start == 0) return false;
        }
        return m_api.DevOpenDataStream(m_device, "DataStream0", &m_stream) == GC_ERR_SUCCESS;
    }
    void AcquisitionCommand(bool start) {
        if (m_camera.Simulated) WriteLittle(m_port, start ? REG_ACQUISITION_START : REG_ACQUISITION_STOP, 1);
        else if (start || m_stop) WriteBig(start ? m_start : m_stop, 1);
    }
    void Next(EVENT_HANDLE event, FIGURES* figures) {
        void* data[2] = {};
        size_t size = sizeof(data);
        if (m_api.EventGetData(event, data, &size, 2000) != GC_ERR_SUCCESS) return;
        if (figures) {
            size_t filled = 0;
            size_t infoSize = sizeof(filled);
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            m_api.DSGetBufferInfo(m_stream, data[0], BUFFER_INFO_SIZE_FILLED, &type, &filled, &infoSize);
            ++figures->Frames;
            figures->Bytes += filled;
        }
        m_api.DSQueueBuffer(m_stream, data[0]);
    }
    void ReadStatistics(FIGURES& figures) {
        const uint64_t addresses[20] = {0x20C, 0x214, 0x21C, 0x224, 0x22C, 0x234, 0x23C, 0x244, 0x24C, 0, 0,
                                        0x300, 0x308, 0x310, 0x318, 0x320, 0x328, 0x330, 0x338, 0x340};
        for (int i = 0; i < 20; ++i) {
            if (!addresses[i]) continue;
            size_t size = sizeof(uint64_t);
            m_api.GCReadPort(m_stream, addresses[i], &figures.Statistic[i], &size);
        }
    }
    void WriteLittle(void* module, uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        m_api.GCWritePort(module, address, &value, &size);
    }
    void WriteBig(uint64_t address, uint32_t value) {
        const uint32_t wire = htonl(value);
        size_t size = sizeof(wire);
        m_api.GCWritePort(m_port, address, &wire, &size);
    }

    GVTL_API& m_api;
    CAMERA m_camera;
    uint64_t m_start = 0, m_stop = 0;
    TL_HANDLE m_tl = nullptr;
    IF_HANDLE m_iface = nullptr;
    DEV_HANDLE m_device = nullptr;
    PORT_HANDLE m_port = nullptr;
    DS_HANDLE m_stream = nullptr;
    size_t m_payload = 0;
};

void Print(const char* name, const FIGURES& f) {
    const double frames = f.Frames ? double(f.Frames) : 1.0;
    std::printf("%-22s %8.1f MB/s %9.0f packets/s %7.3f ms CPU/frame %7.3f ms path CPU/frame  frames %" PRIu64
                "  lost %" PRIu64
                "  incomplete %" PRIu64 "  resend requests %" PRIu64 "  bytes moved %" PRIu64
                "  allocations/frame %.3f  kernel drops %" PRIu64 "  memcpy %.0f MB/s  of memcpy %.3f\n",
                name, f.Bytes / f.Seconds / 1e6, f.Statistic[4] / f.Seconds, 1e3 * f.CpuSeconds / frames,
                1e3 * (f.CpuSeconds + f.PathCpuSeconds) / frames, f.Frames, f.Statistic[1], f.Statistic[2], f.Statistic[7], f.Statistic[19], f.Allocations / frames, f.KernelDrops,
                f.MemcpyGBps * 1e3, f.Bytes / f.Seconds / 1e9 / f.MemcpyGBps);
    if (std::getenv("ZV_BENCH_STATISTICS"))
        for (int i = 0; i < 20; ++i) std::printf("  statistic %d: %" PRIu64 "\n", i, f.Statistic[i]);
}

// Both ends of a veth pair at MTU 9000 and zvgigesim on the camera's, unpaced (300 frames/s of
// 2048x2048 is 10 GbE line rate, which the host's own pace may fall short of); the simulator's pid.
pid_t StartVethCamera(ZvTest::CNetnsPair& pair) {
    pair.Exec(pair.HostNamespace(), "ip link set " + pair.HostInterface() + " mtu 9000");
    pair.Exec(pair.CameraNamespace(), "ip link set " + pair.CameraInterface() + " mtu 9000");
    return pair.Spawn(pair.CameraNamespace(),
                      {ZV_GIGESIM_PATH, "-i", pair.CameraInterface(), "-a", "192.168.77.2/24", "-l", "unpaced"});
}

// Aravis's client takes 2048x2048 Mono8 at SCPS 9000 and the frame rate. It reports the frames of
// each second; the CPU it used is sampled at each report, and the first second (start-up,
// description, first frames) is left out, as our rounds leave out their first frames.
bool RunAravisRound(double frameRate, double seconds, FIGURES& figures) {
    ZvTest::CNetnsPair pair;
    const pid_t sim = StartVethCamera(pair);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a start-up wait, not a measurement
    const std::string rate = std::to_string(frameRate);
    const std::string duration = "--duration=" + std::to_string(int(seconds) + 2);
    int reports = 0;
    double firstCpu = 0, lastCpu = 0, firstPathCpu = 0, lastPathCpu = 0;
    const auto result = ZvTest::RunAravisClient(
        pair, pair.HostNamespace(), {"-w", "2048", "-h", "2048", "-i", "9000", "-f", rate, duration},
        [&](pid_t pid, const std::string& line) {
            const size_t at = line.find("frames/s");
            if (at == std::string::npos) return;
            const double cpu = ProcessCpuSeconds(pid), pathCpu = PathCpuSeconds(sim);
            if (reports++ == 0) {
                firstCpu = cpu;
                firstPathCpu = pathCpu;
                return;
            }
            lastCpu = cpu;
            lastPathCpu = pathCpu;
            figures.Frames += std::strtoull(line.c_str(), nullptr, 10);
            figures.Seconds += 1;
        });
    pair.Stop(sim);
    figures.CpuSeconds = lastCpu - firstCpu;
    figures.PathCpuSeconds = lastPathCpu - firstPathCpu;
    figures.Statistic[1] = result.Failures;
    figures.Statistic[7] = result.ResendRequests;
    figures.Bytes = figures.Frames * 2048 * 2048;
    return reports > 1 && result.Completed > 0;
}

void PrintAravis(const char* name, const FIGURES& f) {
    const double frames = f.Frames ? double(f.Frames) : 1.0;
    std::printf("%-22s %8.1f MB/s %7.3f ms CPU/frame %7.3f ms path CPU/frame  frames %" PRIu64 "  failures %" PRIu64
                "  resend requests %" PRIu64 "\n",
                name, f.Bytes / (f.Seconds > 0 ? f.Seconds : 1.0) / 1e6, 1e3 * f.CpuSeconds / frames,
                1e3 * (f.CpuSeconds + f.PathCpuSeconds) / frames, f.Frames, f.Statistic[1], f.Statistic[7]);
}

double CpuPerFrame(const FIGURES& f) { return f.Frames ? f.CpuSeconds / double(f.Frames) : 0; }
double PathCpuPerFrame(const FIGURES& f) { return f.Frames ? (f.CpuSeconds + f.PathCpuSeconds) / double(f.Frames) : 0; }

// Runs a stream round beside its memcpy round; returns memcpy's GB/s.
template <class Stream>
double BesideMemcpy(int round, size_t frameBytes, double seconds, Stream stream) {
    ZvBench::CMemcpyAnchor anchor(frameBytes, BUFFERS);
    const bool memcpyFirst = round % 2 == 1;
    const double first = memcpyFirst ? anchor.GBps(seconds) : 0;
    stream();
    return memcpyFirst ? first : anchor.GBps(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = ZvBench::TakeSeconds(
        argc, argv, 10.0,
        {"[seconds per round, default 10]",
         "Streams 2048x2048 Mono8 from zvgigesim through ZvGVTL.cti over loopback (free-running and at 300 frames/s)\n"
         "and a veth pair with MTU 9000, and 512x512 Mono8 from the aravis fake camera, in network namespaces of its\n"
         "own (root). Each round is paired with memcpy of its frames. Aravis's own client then takes the same camera\n"
         "across the veth at 100 and 300 frames/s, and our CPU per frame over Aravis's is printed for each rate.\n"
         "ZV_BENCH_STATISTICS=1 also prints every channel statistic of each round.\n"});
    int pairedRounds = 0;
    if (!ZvTest::NamespaceUnavailableReason().empty()) {
        std::printf("skipped: %s\n", ZvTest::NamespaceUnavailableReason().c_str());
        return 0;
    }
    void* library = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return 1;
    GVTL_API api;
#define ZV_BENCH_BIND(name, args) api.name = reinterpret_cast<P##name>(dlsym(library, #name));
    ZV_GENTL_FUNCTIONS(ZV_BENCH_BIND)
#undef ZV_BENCH_BIND
    api.GCInitLib();

    struct ROUND {
        const char* Name;
        bool Loopback;
        double FrameRate;
    };
    constexpr double LOW_RATE_FPS = 100.0;
    FIGURES vethFigures[2];  // ours at 100 and 300 frames/s, against Aravis's below
    for (const ROUND& round : {ROUND{"loopback free-running", true, 0}, ROUND{"loopback 300 fps", true, LINE_RATE_FPS},
                               ROUND{"veth MTU 9000 100 fps", false, LOW_RATE_FPS},
                               ROUND{"veth MTU 9000 300 fps", false, LINE_RATE_FPS}}) {
        ZvTest::CNetnsPair pair;
        std::string ns = pair.HostNamespace();
        std::string camera = "192.168.77.2";
        std::string adapter = pair.HostInterface();
        pid_t sim = -1;
        if (round.Loopback) {
            // Host and camera share the camera namespace, whose veth end is removed: only lo is left.
            pair.Exec(pair.CameraNamespace(), "ip link del " + pair.CameraInterface());
            ns = pair.CameraNamespace();
            camera = "127.0.0.2";
            adapter = "lo";
            sim = pair.Spawn(pair.CameraNamespace(), {ZV_GIGESIM_PATH, "-i", "lo", "-a", "127.0.0.2/8", "-l", "unpaced"});
        } else {
            sim = StartVethCamera(pair);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a start-up wait, not a measurement
        setenv("ZV_GIGE_ADAPTERS", adapter.c_str(), 1);
        FIGURES figures;
        bool ran = false;
        figures.MemcpyGBps = BesideMemcpy(pairedRounds++, 2048 * 2048, seconds, [&] {
            pair.RunIn(ns, [&] { ran = CRound(api, CAMERA{camera, true, round.FrameRate, sim}).Run(seconds, figures); });
        });
        pair.Stop(sim);
        if (ran) Print(round.Name, figures);
        else std::printf("%-22s could not stream\n", round.Name);
        if (!round.Loopback) vethFigures[round.FrameRate == LOW_RATE_FPS ? 0 : 1] = figures;
    }
    if (ZvTest::AravisClientUnavailableReason().empty()) {
        const double rates[2] = {LOW_RATE_FPS, LINE_RATE_FPS};
        FIGURES aravis[2];
        for (int i = 0; i < 2; ++i) {
            const std::string name = "aravis veth " + std::to_string(int(rates[i])) + " fps";
            if (RunAravisRound(rates[i], seconds, aravis[i])) PrintAravis(name.c_str(), aravis[i]);
            else std::printf("%-22s could not stream\n", name.c_str());
        }
        for (int i = 0; i < 2; ++i)
            if (CpuPerFrame(aravis[i]) > 0)
                std::printf("our/Aravis CPU per frame at %d fps: %.2f receiving process, %.2f whole path\n",
                            int(rates[i]), CpuPerFrame(vethFigures[i]) / CpuPerFrame(aravis[i]),
                            PathCpuPerFrame(vethFigures[i]) / PathCpuPerFrame(aravis[i]));
    } else {
        std::printf("%-22s skipped: %s\n", "aravis veth", ZvTest::AravisClientUnavailableReason().c_str());
    }
    if (ZvTest::AravisFakeUnavailableReason().empty()) {
        ZvTest::CAravisFake fake("ZVBENCH01");
        setenv("ZV_GIGE_ADAPTERS", fake.Pair().HostInterface().c_str(), 1);
        FIGURES figures;
        bool ran = false;
        figures.MemcpyGBps = BesideMemcpy(pairedRounds++, ARAVIS_PAYLOAD, seconds, [&] {
            fake.Pair().RunIn(fake.Pair().HostNamespace(), [&] {
                ran = CRound(api, CAMERA{ZvTest::CAravisFake::ADDRESS, false}).Run(seconds, figures);
            });
        });
        if (ran) Print("aravis fake (veth)", figures);
        else std::printf("%-22s could not stream\n", "aravis fake (veth)");
    } else {
        std::printf("%-22s skipped: %s\n", "aravis fake (veth)", ZvTest::AravisFakeUnavailableReason().c_str());
    }
    api.GCCloseLib();
    return 0;
}
