// An Aravis client whose consumer is a thread of its own, as a GenTL consumer's is: it pops each
// filled buffer from Aravis's output queue with a time-out and pushes it straight back, touching
// nothing else. Aravis's stream thread fills the buffers (its default receiver). It takes the
// arguments of arv-camera-test-0.8 that the stream bench gives (-n -w -h -i -f --duration) and
// prints as that client does: "<n> frames/s" every second and at its end the stream's figures as
// "name = value" lines. SIGINT ends it early. The library is opened at run time: Debian's
// libaravis-0.8-0, no headers.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct GERROR {
    uint32_t Domain;
    int Code;
    char* Message;
};
using ARV = void;

// The library's entry points this client calls, as they are exported.
#define ZV_ARAVIS_FUNCTIONS(X)                                                             \
    X(arv_camera_new, ARV*, (const char*, GERROR**))                                       \
    X(arv_camera_set_region, void, (ARV*, int, int, int, int, GERROR**))                   \
    X(arv_camera_set_frame_rate, void, (ARV*, double, GERROR**))                           \
    X(arv_camera_gv_set_packet_size, void, (ARV*, int, GERROR**))                          \
    X(arv_camera_get_payload, unsigned, (ARV*, GERROR**))                                  \
    X(arv_camera_create_stream, ARV*, (ARV*, void*, void*, GERROR**))                      \
    X(arv_camera_start_acquisition, void, (ARV*, GERROR**))                                \
    X(arv_camera_stop_acquisition, void, (ARV*, GERROR**))                                 \
    X(arv_buffer_new_allocate, ARV*, (size_t))                                             \
    X(arv_buffer_get_status, int, (ARV*))                                                  \
    X(arv_stream_push_buffer, void, (ARV*, ARV*))                                          \
    X(arv_stream_timeout_pop_buffer, ARV*, (ARV*, uint64_t))                               \
    X(arv_stream_get_n_infos, unsigned, (ARV*))                                            \
    X(arv_stream_get_info_name, const char*, (ARV*, unsigned))                             \
    X(arv_stream_get_info_type, size_t, (ARV*, unsigned))                                  \
    X(arv_stream_get_info_uint64, uint64_t, (ARV*, unsigned))                              \
    X(g_object_unref, void, (void*))

struct ARAVIS_API {
#define ZV_ARAVIS_POINTER(name, result, args) result(*name) args = nullptr;
    ZV_ARAVIS_FUNCTIONS(ZV_ARAVIS_POINTER)
#undef ZV_ARAVIS_POINTER
};

constexpr int ARV_BUFFER_STATUS_SUCCESS = 0;
constexpr size_t G_TYPE_UINT64 = 11 << 2;
constexpr size_t BUFFERS = 10;  // as many as the bench gives our receiver
constexpr uint64_t POP_TIMEOUT_US = 200000;

bool Open(ARAVIS_API& api) {
    void* library = dlopen("libaravis-0.8.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    bool all = true;
#define ZV_ARAVIS_BIND(name, result, args) \
    all = (api.name = reinterpret_cast<result(*) args>(dlsym(library, #name))) != nullptr && all;
    ZV_ARAVIS_FUNCTIONS(ZV_ARAVIS_BIND)
#undef ZV_ARAVIS_BIND
    return all;
}

// True when the step left no error; else prints it.
bool Done(GERROR* error, const char* step) {
    if (!error) return true;
    std::fprintf(stderr, "%s: %s\n", step, error->Message ? error->Message : "error");
    return false;
}

struct OPTIONS {
    std::string Name;
    int Width = 0, Height = 0, PacketSize = 0;
    double FrameRate = 0, Duration = 0;
};

bool Parse(int argc, char** argv, OPTIONS& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-n" && hasValue) options.Name = argv[++i];
        else if (argument == "-w" && hasValue) options.Width = std::atoi(argv[++i]);
        else if (argument == "-h" && hasValue) options.Height = std::atoi(argv[++i]);
        else if (argument == "-i" && hasValue) options.PacketSize = std::atoi(argv[++i]);
        else if (argument == "-f" && hasValue) options.FrameRate = std::atof(argv[++i]);
        else if (argument.compare(0, 11, "--duration=") == 0) options.Duration = std::atof(argument.c_str() + 11);
        else return false;
    }
    return options.Width > 0 && options.Height > 0;
}

// Sets the region, frame rate and packet size asked; false with the error printed.
bool Configure(ARAVIS_API& api, ARV* camera, const OPTIONS& options) {
    GERROR* error = nullptr;
    api.arv_camera_set_region(camera, 0, 0, options.Width, options.Height, &error);
    if (!Done(error, "arv_camera_set_region")) return false;
    if (options.FrameRate > 0) api.arv_camera_set_frame_rate(camera, options.FrameRate, &error);
    if (!Done(error, "arv_camera_set_frame_rate")) return false;
    if (options.PacketSize > 0) api.arv_camera_gv_set_packet_size(camera, options.PacketSize, &error);
    return Done(error, "arv_camera_gv_set_packet_size");
}

// The stream with its buffers, each of the payload's size; null with the error printed.
ARV* OpenStream(ARAVIS_API& api, ARV* camera) {
    GERROR* error = nullptr;
    const unsigned payload = api.arv_camera_get_payload(camera, &error);
    if (!Done(error, "arv_camera_get_payload") || !payload) return nullptr;
    ARV* stream = api.arv_camera_create_stream(camera, nullptr, nullptr, &error);
    if (!Done(error, "arv_camera_create_stream") || !stream) return nullptr;
    for (size_t i = 0; i < BUFFERS; ++i) api.arv_stream_push_buffer(stream, api.arv_buffer_new_allocate(payload));
    return stream;
}

// The consumer: pops with a time-out, so that it sees the stop, and gives the buffer back at once.
void Pop(ARAVIS_API& api, ARV* stream, const std::atomic<bool>& running, std::atomic<uint64_t>& completed) {
    while (running.load()) {
        ARV* buffer = api.arv_stream_timeout_pop_buffer(stream, POP_TIMEOUT_US);
        if (!buffer) continue;
        if (api.arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS) ++completed;
        api.arv_stream_push_buffer(stream, buffer);
    }
}

// Waits for a stop signal (blocked in every thread) until then; true when one came.
bool StopAsked(const sigset_t& stops, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        if (sigtimedwait(&stops, nullptr, &wait) > 0) return true;
    }
}

// "<n> frames/s" at every whole second from the start, until the duration or a stop signal.
void Report(const OPTIONS& options, const sigset_t& stops, const std::atomic<uint64_t>& completed) {
    auto tick = std::chrono::steady_clock::now();
    uint64_t reported = 0;
    for (int second = 1; options.Duration <= 0 || second <= options.Duration; ++second) {
        tick += std::chrono::seconds(1);
        if (StopAsked(stops, tick)) break;
        const uint64_t now = completed.load();
        std::printf("%llu frames/s\n", static_cast<unsigned long long>(now - reported));
        std::fflush(stdout);
        reported = now;
    }
}

void PrintFigures(ARAVIS_API& api, ARV* stream) {
    for (unsigned i = 0; i < api.arv_stream_get_n_infos(stream); ++i)
        if (api.arv_stream_get_info_type(stream, i) == G_TYPE_UINT64)
            std::printf("%s = %llu\n", api.arv_stream_get_info_name(stream, i),
                        static_cast<unsigned long long>(api.arv_stream_get_info_uint64(stream, i)));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    OPTIONS options;
    ARAVIS_API api;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s -n <camera> -w <width> -h <height> [-i <packet size>] [-f <Hz>] [--duration=<s>]\n",
                     argv[0]);
        return 2;
    }
    // Blocked before the library starts threads, which inherit the mask: only the report waits for them.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    if (!Open(api)) return 1;
    GERROR* error = nullptr;
    ARV* camera = api.arv_camera_new(options.Name.empty() ? nullptr : options.Name.c_str(), &error);
    if (!Done(error, "arv_camera_new") || !camera) return 1;
    ARV* stream = Configure(api, camera, options) ? OpenStream(api, camera) : nullptr;
    if (!stream) {
        api.g_object_unref(camera);
        return 1;
    }
    std::atomic<bool> running{true};
    std::atomic<uint64_t> completed{0};
    std::thread consumer(Pop, std::ref(api), stream, std::cref(running), std::ref(completed));
    api.arv_camera_start_acquisition(camera, &error);
    const bool started = Done(error, "arv_camera_start_acquisition");
    if (started) Report(options, stops, completed);
    api.arv_camera_stop_acquisition(camera, nullptr);
    running = false;
    consumer.join();
    PrintFigures(api, stream);
    api.g_object_unref(stream);
    api.g_object_unref(camera);
    return started ? 0 : 1;
}
