// Raw image files through load, copy and save, against whatever the names stand for.
// Input: [plan byte][image bytes]. The plan's bits 0-1 say what the loaded name is (a regular
// file holding the image bytes, a folder, a FIFO nobody writes, nothing), bits 2-3 what the saved
// name is (nothing, a longer file, a folder, a FIFO nobody reads), bit 4 whether the image held
// something before the load, bit 5 whether the save goes through a copy or an assignment.
// A regular file under the size cap always loads whole; anything else fails and keeps the image;
// a save writes exactly the image's bytes or fails and leaves the name as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "childwindow/RawImage.h"

namespace {

enum NAME_KIND { KIND_FILE, KIND_FOLDER, KIND_FIFO, KIND_NOTHING };

void Remove(const std::string& path);

// One private folder for the run, removed with what is in it when the run ends.
const std::string& Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zv_rawimage_fuzz_XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "");
    }();
    static const bool cleanup = std::atexit([] {
        Remove(folder + "/in.raw");
        Remove(folder + "/out.raw");
        Remove(folder);
    }) == 0;
    (void)cleanup;
    return folder;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

void Remove(const std::string& path) {
    if (rmdir(path.c_str()) != 0) unlink(path.c_str());
}

// Makes the name stand for the kind; a file gets the bytes.
void Make(const std::string& path, NAME_KIND kind, const uint8_t* data, size_t size) {
    Remove(path);
    if (kind == KIND_FOLDER) Check(mkdir(path.c_str(), 0700) == 0);
    if (kind == KIND_FIFO) Check(mkfifo(path.c_str(), 0600) == 0);
    if (kind != KIND_FILE) return;
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0);
}

std::string Contents(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    char chunk[4096];
    size_t got = 0;
    while (file && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    if (file) std::fclose(file);
    return bytes;
}

bool Holds(const CRawImage& image, const void* data, size_t size) {
    return image.GetSize() == static_cast<int64_t>(size) &&
           (size == 0 || (image.GetData() && std::memcmp(image.GetData(), data, size) == 0));
}

NAME_KIND KindOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return KIND_NOTHING;
    if (S_ISDIR(status.st_mode)) return KIND_FOLDER;
    return S_ISFIFO(status.st_mode) ? KIND_FIFO : KIND_FILE;
}

void LoadAs(CRawImage& image, NAME_KIND kind, const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/in.raw";
    Make(path, kind, data, size);
    const std::string before(image.GetData() ? image.GetData() : "", static_cast<size_t>(image.GetSize()));
    std::string error;
    const bool loaded = image.Load(path, error);
    Check(loaded == (kind == KIND_FILE));
    if (loaded) {
        Check(Holds(image, data, size));
    } else {
        Check(error == "Failed to open file: " + path && Holds(image, before.data(), before.size()));
    }
}

void SaveAs(CRawImage& image, NAME_KIND kind) {
    const std::string path = Folder() + "/out.raw";
    static const uint8_t longer[8192] = {1};
    Make(path, kind, longer, sizeof longer);
    std::string error;
    const bool saved = image.Save(path, error);
    const bool empty = image.GetSize() == 0;
    Check(saved == (!empty && (kind == KIND_FILE || kind == KIND_NOTHING)));
    if (saved) {
        Check(Contents(path) == std::string(image.GetData(), static_cast<size_t>(image.GetSize())));
    } else {
        Check(empty ? error == "Invalid image data or size" : error.rfind("Failed to create file: " + path + ": ", 0) == 0);
        Check(KindOf(path) == kind);
        if (kind == KIND_FILE) Check(Contents(path) == std::string(reinterpret_cast<const char*>(longer), sizeof longer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || Folder().empty()) return 0;
    const uint8_t plan = data[0];
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    const char previous[] = "previous";
    CRawImage image = (plan & 0x10) ? CRawImage(previous, sizeof previous) : CRawImage();
    LoadAs(image, static_cast<NAME_KIND>(plan & 3), bytes, length);
    if (plan & 0x20) {
        CRawImage copy(image);
        Check(Holds(copy, image.GetData(), static_cast<size_t>(image.GetSize())));
        SaveAs(copy, static_cast<NAME_KIND>((plan >> 2) & 3));
    } else {
        // An assignment from an empty image keeps what the target held.
        CRawImage target(previous, sizeof previous);
        target = image;
        if (image.GetSize() == 0) {
            Check(Holds(target, previous, sizeof previous));
        } else {
            Check(Holds(target, image.GetData(), static_cast<size_t>(image.GetSize())));
        }
        SaveAs(image, static_cast<NAME_KIND>((plan >> 2) & 3));
    }
    return 0;
}
