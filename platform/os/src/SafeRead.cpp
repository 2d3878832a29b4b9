#include "SafeRead.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/uio.h>
#include <unistd.h>

namespace ZvOS {

namespace {

// Where process_vm_readv is forbidden: the kernel refuses to copy an unreadable
// buffer into a pipe instead of faulting.
bool ReadThroughPipe(const void* address, void* copy, size_t size) {
    static std::mutex mutex;
    static int pipeEnds[2] = {-1, -1};
    std::lock_guard<std::mutex> lock(mutex);
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (write(pipeEnds[1], address, size) != static_cast<ssize_t>(size))
        return false;
    return read(pipeEnds[0], copy, size) == static_cast<ssize_t>(size);
}

}  // namespace

bool SafeRead(const void* address, void* copy, size_t size) {
    iovec local{copy, size};
    iovec remote{const_cast<void*>(address), size};
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (copied == static_cast<ssize_t>(size))
        return true;
    if (copied < 0 && (errno == ENOSYS || errno == EPERM))
        return ReadThroughPipe(address, copy, size);
    return false;
}

}  // namespace ZvOS
