// Any file handed to the translation-file reader ends in a result, never a crash or a hang.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "translation/TransFileReader.h"

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The reader takes a path: every input goes through one file of this process.
const std::string& InputPath() {
    static const std::string path = [] {
        char name[] = "/tmp/zv_transfile_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        std::atexit([] { std::remove(InputPath().c_str()); });
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qInstallMessageHandler(Quiet);
    FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    CTransFileReader reader;
    std::string error;
    const bool ok = reader.ReadFile(InputPath(), error);
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    for (const TRANS_ENTRY& entry : entries)
        if (entry.feature_name.empty() || entry.simplified_Chinese.empty())
            std::abort();  // a pair always holds both texts
    if (!ok && error.empty())
        std::abort();  // a failure always says why
    return 0;
}
