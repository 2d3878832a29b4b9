// One hostile INF through the reader, the installer's INF parser and the store's copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "InfFileParser.h"
#include "InstallerPlatform.h"
#include "driverstore/DriverStore.h"
#include "driverstore/InfReader.h"

namespace {

// A private folder with the INF file and a driver root, made once per process.
struct FUZZ_PLACE {
    std::string folder;
    std::string inf;
    std::unique_ptr<ZvDriverStore::IDriverStore> store;

    FUZZ_PLACE() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/zv-inf-fuzz-XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        folder = pattern;
        inf = folder + "/case.inf";
        const std::string root = folder + "/root";
        std::string reason;
        // The root must exist before the store is opened on it; the || skips opening when mkdir
        // failed.
        if (::mkdir(root.c_str(), 0755) != 0 || !(store = ZvDriverStore::OpenFolderDriverStore(root, reason)))
            std::abort();
        SetInstallerPlace(folder + "/", store.get());
    }
    ~FUZZ_PLACE() {
        // Withdraws the raw store pointer handed out by the constructor before the folder is
        // deleted and the store member destroyed.
        SetInstallerPlace(std::string(), nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void WriteInf(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        std::abort();
    // An empty input skips the write and leaves a truncated, empty file; a short write counts as a
    // failure.
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FUZZ_PLACE place;
    ZvDriverStore::CInfReader reader;
    if (reader.Parse(std::string(reinterpret_cast<const char*>(data), size))) {
        for (const std::string& name : reader.SectionNames()) {
            const std::vector<ZvDriverStore::INF_LINE>* lines = reader.FindSection(name);
            // FindSection's result is checked for null, and the caps bound the work for one
            // section to 64 lines of 8 fields.
            for (size_t l = 0; lines && l < lines->size() && l < 64; ++l) {
                std::string text;
                for (size_t f = 0; f < 8; ++f)
                    reader.GetStringField((*lines)[l], f, 260, text);
            }
        }
    }
    // Written even when the reader refused the bytes, so the parser and the store meet malformed
    // files too.
    WriteInf(place.inf, data, size);
    for (unsigned architecture : {PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL,
                                  PROCESSOR_ARCHITECTURE_IA64}) {
        const CInfFileParser parser("case.inf", place.inf, architecture);
        if (parser.HardwareIds().size() > size)
            std::abort();  // every id comes from at least one byte of the file
    }
    std::string path, name;
    // A refused copy is an accepted outcome, but a copy that succeeded must be removable under the
    // name it returned. The removal also keeps packages from piling up in the store that all cases
    // share.
    if (place.store->CopyOemInf(place.inf, 0, path, name) == 0 &&
        place.store->UninstallOemInf(name, ZvDriverStore::SUOI_FORCEDELETE) != 0)
        std::abort();
    return 0;
}
