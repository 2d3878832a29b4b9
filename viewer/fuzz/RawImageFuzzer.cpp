// Any file handed to the raw image reader loads whole or not at all, and a loaded image saves
// back to the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "childwindow/RawImage.h"

namespace {

// One unlinked file of this process each way, reached through /proc, so nothing is left behind.
int UnlinkedFile(const char* prefix) {
    std::string name = std::string("/tmp/") + prefix + "_XXXXXX";
    const int file = mkstemp(name.data());
    if (file >= 0)
        unlink(name.c_str());
    return file;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int input = UnlinkedFile("zv_rawimage_fuzz_in");
    static const int output = UnlinkedFile("zv_rawimage_fuzz_out");
    if (input < 0 || output < 0 || ftruncate(input, 0) != 0 || pwrite(input, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const char previous[] = "previous";
    CRawImage image(previous, sizeof previous);
    std::string error;
    if (!image.Load(ProcPath(input), error))
        std::abort();  // a regular file under the size cap always loads
    if (image.GetSize() != static_cast<int64_t>(size) || (size > 0 && std::memcmp(image.GetData(), data, size) != 0))
        std::abort();
    if (size == 0)
        return 0;  // an empty image has nothing to save
    if (ftruncate(output, 0) != 0 || !image.Save(ProcPath(output), error))
        std::abort();
    std::string back(size, '\0');
    if (pread(output, back.data(), size, 0) != static_cast<ssize_t>(size) || std::memcmp(back.data(), data, size) != 0)
        std::abort();
    return 0;
}
