#include "os/ProcessFlag.h"

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <new>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZvOS {

namespace {

const char FLAG_PREFIX[] = "ZvCamFlag.";

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

uint64_t Fnv1a(const std::string& key, uint64_t basis) {
    uint64_t hash = basis;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The abstract socket name of a key: its hex when it fits, else the hex of a
// 128-bit digest of it (abstract names hold at most 107 bytes).
std::string FlagName(const std::string& key) {
    const size_t room = sizeof(sockaddr_un::sun_path) - 1 - (sizeof(FLAG_PREFIX) - 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (key.size() * 2 <= room)
        return FLAG_PREFIX + Hex(bytes, key.size());
    const uint64_t digest[2] = {Fnv1a(key, 0xcbf29ce484222325ULL), Fnv1a(key, 0x84222325cbf29ce4ULL)};
    return FLAG_PREFIX + std::string("~") + Hex(reinterpret_cast<const unsigned char*>(digest), sizeof(digest));
}

socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());  // sun_path[0] stays 0: the abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The flags of the process scope.
struct PROCESS_FLAGS {
    std::mutex lock;
    std::set<std::string> held;
};

// Never destroyed, since flags may outlive static destruction, and built in the module's own
// storage rather than the heap, so that unloading the module leaves no allocation behind.
PROCESS_FLAGS& ProcessFlags() {
    alignas(PROCESS_FLAGS) static unsigned char storage[sizeof(PROCESS_FLAGS)];
    static PROCESS_FLAGS* flags = new (storage) PROCESS_FLAGS;
    return *flags;
}

}  // namespace

CProcessFlag::CProcessFlag(const std::string& key, FLAG_SCOPE scope)
    : m_name(FlagName(key)), m_scope(scope), m_socket(-1) {}

CProcessFlag::~CProcessFlag() {
    Release();
}

bool CProcessFlag::TryAcquire() {
    if (IsHeld())
        return true;
    if (m_scope == FLAG_SCOPE_PROCESS) {
        PROCESS_FLAGS& flags = ProcessFlags();
        std::lock_guard<std::mutex> guard(flags.lock);
        m_heldInProcess = flags.held.insert(m_name).second;
        return m_heldInProcess;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

void CProcessFlag::Release() {
    if (m_socket >= 0)
        close(m_socket);
    m_socket = -1;
    if (m_heldInProcess) {
        PROCESS_FLAGS& flags = ProcessFlags();
        std::lock_guard<std::mutex> guard(flags.lock);
        flags.held.erase(m_name);
    }
    m_heldInProcess = false;
}

bool CProcessFlag::IsHeld() const {
    return m_socket >= 0 || m_heldInProcess;
}

// A connect probe, unlike a trial bind, never holds the name even for a moment.
bool CProcessFlag::IsHeldAnywhere(const std::string& key, FLAG_SCOPE scope) {
    if (scope == FLAG_SCOPE_PROCESS) {
        PROCESS_FLAGS& flags = ProcessFlags();
        std::lock_guard<std::mutex> guard(flags.lock);
        return flags.held.count(FlagName(key)) != 0;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = AbstractAddress(FlagName(key), address);
    const bool held = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return held;
}

}  // namespace ZvOS
