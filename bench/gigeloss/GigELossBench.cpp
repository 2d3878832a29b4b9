// Frames of a lossy link: zvgigesim (its own process, paced to 1 GbE) across a veth pair whose
// camera end drops packets at random with nftables netdev rules, camera to host only (stream
// packets on egress) or both ways (the host's GVCP requests on ingress too). Each row is run in
// alternated rounds by our C API (capture callback, the buffers it announces: 10 for 1 MiB frames)
// and by Aravis's own client (arv-camera-test-0.8, a black-box peer), each in a fresh namespace
// pair. Per round it prints the frames the camera sent, the complete ones, incomplete plus lost as
// a share of the frames sent, the packets the rule dropped and the packets asked for again (and
// their ratio); per row the sums and whether ours stays within Aravis's share + 1 % and asks for at
// most 1.5 times the packets lost.
// Usage: zv_gigeloss_bench [seconds per round] (default 10); ZV_BENCH_ROUNDS rounds per side
// (default 2); ZV_BENCH_ROWS a comma-separated list of row numbers or "all" (default: rows 0, 3, 5,
// 10 and 11, one of each kind, some four minutes). It exits 0 once it measured, whatever the
// verdicts; 1 when it could not measure.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AravisClient.h"
#include "BenchArguments.h"
#include "NetNamespace.h"
#include "ZvIAPI.h"

namespace {

constexpr uint64_t REG_FRAME_RATE_ENABLE = 0x00100258;
constexpr uint64_t REG_FRAME_RATE = 0x00100260;
constexpr const char* CAMERA_ADDRESS = "192.168.77.2";

struct ROW {
    uint32_t Width, Height, PacketSize;
    double FramesPerSecond;
    uint32_t LossPerMille;
    bool BothWays;
};

// One of each kind: 1 % one way, 5 % both ways, 5 % at 100 frames/s, jumbo packets at 1 % and 5 % both ways.
const size_t DEFAULT_ROWS[] = {0, 3, 5, 10, 11};

const ROW ROWS[] = {
    {1024, 1024, 1500, 60, 10, false},  {1024, 1024, 1500, 60, 50, false},  {1024, 1024, 1500, 60, 10, true},
    {1024, 1024, 1500, 60, 50, true},   {1024, 1024, 1500, 100, 10, false}, {1024, 1024, 1500, 100, 50, false},
    {1024, 1024, 1500, 100, 10, true},  {1024, 1024, 1500, 100, 50, true},  {512, 512, 9000, 280, 10, false},
    {512, 512, 9000, 280, 50, false},   {512, 512, 9000, 280, 10, true},    {512, 512, 9000, 280, 50, true},
};

struct ROUND {
    uint64_t Sent = 0, Complete = 0, Dropped = 0, Requested = 0;
    double Bad() const { return Sent ? double(Sent - std::min(Sent, Complete)) / double(Sent) : 0; }
    void Add(const ROUND& other) {
        Sent += other.Sent;
        Complete += other.Complete;
        Dropped += other.Dropped;
        Requested += other.Requested;
    }
};

// The camera end of the pair drops the share of stream packets (and, both ways, of the GVCP
// requests coming in), counting what it dropped.
void AddLoss(const ZvTest::CNetnsPair& pair, const ROW& row) {
    const std::string device = pair.CameraInterface();
    const std::string rule = " numgen random mod 1000 \\< " + std::to_string(row.LossPerMille) + " counter drop";
    std::string script = "nft add table netdev zvloss && nft add chain netdev zvloss out '{ type filter hook egress device " +
                         device + " priority 0; }' && nft add rule netdev zvloss out udp sport != 3956" + rule;
    if (row.BothWays)
        script += " && nft add chain netdev zvloss in '{ type filter hook ingress device " + device +
                  " priority 0; }' && nft add rule netdev zvloss in udp dport 3956" + rule;
    std::string output;
    if (pair.Exec(pair.CameraNamespace(), script, &output) != 0)
        throw std::runtime_error("nftables rules failed (is nftables installed?): " + output);
}

// Stream packets the camera-to-host rule dropped.
uint64_t DroppedStreamPackets(const ZvTest::CNetnsPair& pair) {
    std::string output;
    pair.Exec(pair.CameraNamespace(), "nft list chain netdev zvloss out", &output);
    const size_t at = output.find("packets ");
    return at == std::string::npos ? 0 : std::strtoull(output.c_str() + at + 8, nullptr, 10);
}

pid_t StartCamera(ZvTest::CNetnsPair& pair, const ROW& row) {
    if (row.PacketSize > 1500) {
        pair.Exec(pair.HostNamespace(), "ip link set " + pair.HostInterface() + " mtu 9000");
        pair.Exec(pair.CameraNamespace(), "ip link set " + pair.CameraInterface() + " mtu 9000");
    }
    return pair.Spawn(pair.CameraNamespace(), {ZV_GIGESIM_PATH, "-i", pair.CameraInterface(), "-a", "192.168.77.2/24"});
}

struct FRAMES {
    std::mutex Lock;
    uint64_t First = 0, Last = 0, Complete = 0;
    bool Any = false;
    static void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame) {
        FRAMES& frames = *static_cast<FRAMES*>(frame->pUserData);
        std::lock_guard<std::mutex> guard(frames.Lock);
        if (frame->frameID != ~uint64_t(0)) {
            if (!frames.Any) frames.First = frame->frameID;
            frames.Any = true;
            frames.Last = std::max(frames.Last, frame->frameID);
        }
        if (frame->status == 0) ++frames.Complete;
    }
};

bool Check(ZV_STATUS status, const char* what) {
    if (status != ZV_STATUS_SUCCESS) std::fprintf(stderr, "ours: %s failed with %d\n", what, int(status));
    return status == ZV_STATUS_SUCCESS;
}

// Our C API as a customer's program takes the camera: open by address, the format, the packet
// size and the frame rate, a capture callback for the round's time.
ROUND RunOurs(const ROW& row, double seconds) {
    ZvTest::CNetnsPair pair;
    StartCamera(pair, row);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the simulator comes up
    AddLoss(pair, row);
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    ROUND round;
    pair.RunIn(pair.HostNamespace(), [&] {
        if (!Check(ZVInitLib(), "ZVInitLib")) return;
        uint32_t listed = 0;
        for (int update = 0; update < 10 && listed == 0; ++update) ZVUpdateDeviceList(&listed, 1000);
        const ZV_OPEN_PARAM open{CAMERA_ADDRESS, ZV_OPEN_IP, ZV_ACCESS_CONTROL};
        ZV_DEV_HANDLE device = nullptr;
        FRAMES frames;
        const uint32_t enable = 1;
        size_t enableSize = sizeof(enable), rateSize = sizeof(row.FramesPerSecond);
        const bool ready = Check(ZVOpenDevice(&open, &device), "open") &&
                           Check(ZVSetInt(device, ZV_FEATURE_Width, row.Width), "Width") &&
                           Check(ZVSetInt(device, ZV_FEATURE_Height, row.Height), "Height") &&
                           Check(ZVSetInt(device, ZV_FEATURE_GevSCPSPacketSize, row.PacketSize), "packet size") &&
                           Check(ZVWriteRemoteDevicePort(device, REG_FRAME_RATE_ENABLE, &enable, &enableSize), "rate on") &&
                           Check(ZVWriteRemoteDevicePort(device, REG_FRAME_RATE, &row.FramesPerSecond, &rateSize), "rate") &&
                           Check(ZVRegisterCaptureCallback(device, &frames, &FRAMES::OnFrame), "callback") &&
                           Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "start");
        if (ready) {
            const uint64_t droppedAtStart = DroppedStreamPackets(pair);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            Check(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "stop");
            int64_t requested = 0;
            Check(ZVGetInt(device, ZV_FEATURE_StreamResendPacketCount, &requested), "resend count");
            std::lock_guard<std::mutex> guard(frames.Lock);
            round.Sent = frames.Any ? frames.Last - frames.First + 1 : 0;
            round.Complete = frames.Complete;
            round.Requested = uint64_t(requested);
            round.Dropped = DroppedStreamPackets(pair) - droppedAtStart;
        }
        if (device) ZVCloseDevice(device);
        ZVCloseLib();
    });
    setenv("ZV_GIGE_ADAPTERS", "", 1);
    return round;
}

// Aravis's client with the same format, packet size and rate; the frames it reports, and what it
// could not complete (failures, frames without a buffer, frames that never came).
ROUND RunAravis(const ROW& row, double seconds) {
    ZvTest::CNetnsPair pair;
    StartCamera(pair, row);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    AddLoss(pair, row);
    const auto result = ZvTest::RunAravisClient(
        pair, pair.HostNamespace(),
        {"-n", CAMERA_ADDRESS, "-w", std::to_string(row.Width), "-h", std::to_string(row.Height), "-i",
         std::to_string(row.PacketSize), "-f", std::to_string(row.FramesPerSecond),
         "--duration=" + std::to_string(int(seconds + 0.5))});
    if (std::getenv("ZV_BENCH_ARAVIS_OUTPUT")) std::fputs(result.Output.c_str(), stdout);
    ROUND round;
    round.Complete = result.Completed;
    round.Sent = result.Completed + result.Failures + result.Underruns + result.MissingFrames;
    round.Requested = result.ResendRequests;  // packets asked for, as our StreamResendPacketCount
    round.Dropped = DroppedStreamPackets(pair);
    return round;
}

void PrintRound(const char* who, const ROUND& r) {
    std::printf("    %-6s sent %6" PRIu64 "  complete %6" PRIu64 "  incomplete+lost %6.2f %%  dropped %7" PRIu64
                "  asked again %7" PRIu64 "  asked/dropped %.2f\n",
                who, r.Sent, r.Complete, 100 * r.Bad(), r.Dropped, r.Requested,
                r.Dropped ? double(r.Requested) / double(r.Dropped) : 0.0);
    std::fflush(stdout);
}

std::vector<size_t> ChosenRows() {
    std::vector<size_t> rows;
    const char* list = std::getenv("ZV_BENCH_ROWS");
    if (!list || !*list) return std::vector<size_t>(std::begin(DEFAULT_ROWS), std::end(DEFAULT_ROWS));
    if (std::string(list) == "all") {
        for (size_t i = 0; i < sizeof(ROWS) / sizeof(ROWS[0]); ++i) rows.push_back(i);
        return rows;
    }
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        const size_t index = std::strtoul(item.c_str(), nullptr, 10);
        if (index < sizeof(ROWS) / sizeof(ROWS[0])) rows.push_back(index);
    }
    return rows;
}

void SetUpLibraryEnvironment(const std::string& folder) {
    setenv("GENICAM_GENTL64_PATH", ZV_PRODUCER_DIR, 1);
    setenv("ZV_U3V_USB", "0", 1);
    setenv("ZV_U3V_CACHE_DIR", folder.c_str(), 1);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"})
        setenv(name, folder.c_str(), 1);
}

// Each chosen row in alternated rounds of both sides; returns the rows outside the verdict.
int MeasureRows(double seconds, int rounds) {
    int outside = 0;
    for (size_t index : ChosenRows()) {
        const ROW& row = ROWS[index];
        std::printf("row %zu: %ux%u @ %.0f fps, packet %u, %.0f %% loss %s\n", index, row.Width, row.Height,
                    row.FramesPerSecond, row.PacketSize, row.LossPerMille / 10.0,
                    row.BothWays ? "both ways" : "camera to host");
        ROUND ours, aravis;
        for (int round = 0; round < rounds; ++round) {
            // Alternated: the side that goes first changes every round.
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (round % 2 == 0);
                const ROUND result = oursNow ? RunOurs(row, seconds) : RunAravis(row, seconds);
                PrintRound(oursNow ? "ours" : "aravis", result);
                (oursNow ? ours : aravis).Add(result);
            }
        }
        const bool frames = ours.Bad() <= aravis.Bad() + 0.01;
        const bool asks = ours.Requested <= 1.5 * double(ours.Dropped);
        std::printf("  sum: ours %.2f %% (aravis %.2f %%), ours asked %.2f x the dropped packets: %s\n", 100 * ours.Bad(),
                    100 * aravis.Bad(), ours.Dropped ? double(ours.Requested) / double(ours.Dropped) : 0.0,
                    frames && asks ? "within" : "OUTSIDE");
        std::fflush(stdout);
        outside += !(frames && asks);
    }
    return outside;
}

}  // namespace

int main(int argc, char** argv) {
    const ZvBench::USAGE usage{
        "[seconds per round]",
        "Frames of a lossy veth link (nftables drops on the camera's end), our C API against Aravis's client\n"
        "in alternated rounds: per round frames sent, complete, incomplete+lost share, packets dropped and\n"
        "asked again; per row the sums and the verdict. Needs root, nftables and aravis-tools-cli.\n"
        "ZV_BENCH_ROUNDS rounds per side (default 2), ZV_BENCH_ROWS row numbers or all (default 0,3,5,10,11).\n"
        "Exits 0 once it measured (the verdicts are in the output), 1 when it could not.\n"};
    const double seconds = ZvBench::TakeSeconds(argc, argv, 10.0, usage);
    const std::string why = ZvTest::AravisClientUnavailableReason();
    if (!why.empty()) {
        std::printf("skipped: %s\n", why.c_str());
        return 0;
    }
    const char* roundsText = std::getenv("ZV_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 2;
    char folder[] = "/tmp/zv_gigeloss_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    SetUpLibraryEnvironment(folder);
    int outside = 0;
    try {
        outside = MeasureRows(seconds, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zv_gigeloss_bench: %s\n", error.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::printf("%d row(s) outside\n", outside);
    std::filesystem::remove_all(folder);
    return 0;
}

