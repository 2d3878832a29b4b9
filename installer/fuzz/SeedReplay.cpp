// Runs the fuzz entry once over every file of the folders given, without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* folder = ::opendir(argv[i]);
        if (!folder) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        while (dirent* entry = ::readdir(folder)) {
            const std::string path = std::string(argv[i]) + "/" + entry->d_name;
            struct stat info {};
            // stat follows links, so a link to a regular file is replayed; ".", ".." and
            // subfolders are skipped, without descending into them.
            if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            std::ifstream file(path, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            // The result needs no check: a failed expectation in the entry aborts the process, so
            // reaching the next file means this one passed.
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++replayed;
        }
        ::closedir(folder);
    }
    std::printf("%d seeds replayed\n", replayed);
    // Zero seeds is a failure, so empty folders or a call without arguments cannot pass unnoticed.
    return replayed > 0 ? 0 : 1;
}
