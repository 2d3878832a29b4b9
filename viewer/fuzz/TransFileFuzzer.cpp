// Any file handed to the translation-file reader ends in a result, never a crash or a hang.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "translation/TransFileReader.h"

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The reader takes a path: every input goes through one unlinked file of this process, reached
// through /proc, so nothing is left behind however the run ends.
int InputFile() {
    static const int fd = [] {
        char name[] = "/tmp/zv_transfile_fuzz_XXXXXX";
        const int file = mkstemp(name);
        if (file >= 0)
            unlink(name);
        return file;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qInstallMessageHandler(Quiet);
    const int fd = InputFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CTransFileReader reader;
    std::string error;
    const bool ok = reader.ReadFile(path, error);
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    for (const TRANS_ENTRY& entry : entries)
        if (entry.feature_name.empty() || entry.simplified_Chinese.empty())
            std::abort();  // a pair always holds both texts
    if (!ok && error.empty())
        std::abort();  // a failure always says why
    return 0;
}
