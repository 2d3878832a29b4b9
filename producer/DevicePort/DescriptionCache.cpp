#include "DescriptionCache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <mbedtls/sha1.h>

#include "System/TLInfo.h"
#include "os/FileUtil.h"

namespace GenICam {
namespace Client {

namespace {

constexpr const char* kFolderVariable = "ZV_U3V_CACHE_DIR";

std::string HexDigest(const uint8_t* digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < SHA1_DIGEST_SIZE; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

bool ReadWhole(int fd, size_t size, std::vector<uint8_t>& bytes) {
    bytes.assign(size, 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes.data() + done, size - done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

CDescriptionCache::CDescriptionCache(const uint8_t (&digest)[SHA1_DIGEST_SIZE]) {
    std::memcpy(m_digest, digest, SHA1_DIGEST_SIZE);
    m_path = Folder() + "/" + HexDigest(m_digest) + ".cache";
}

std::string CDescriptionCache::Folder() {
    const char* folder = std::getenv(kFolderVariable);
    if (folder != nullptr && folder[0] != '\0') return folder;
    return GetFileDirectory(CTLInfo::GetTLPathName());
}

bool CDescriptionCache::HasDigest(const std::vector<uint8_t>& bytes, const uint8_t (&digest)[SHA1_DIGEST_SIZE]) {
    unsigned char actual[SHA1_DIGEST_SIZE];
    mbedtls_sha1_ret(bytes.data(), bytes.size(), actual);
    return std::memcmp(actual, digest, SHA1_DIGEST_SIZE) == 0;
}

bool CDescriptionCache::Load(size_t expectedSize, std::vector<uint8_t>& bytes) const {
    // Only a regular file is read: a link, FIFO or device planted under the cache name is a miss,
    // never read through and never waited on.
    const int fd = OpenRegularFile(m_path, false);
    if (fd < 0) {
        if (errno == EINVAL) RemoveFile(m_path);
        return false;
    }
    struct stat status {};
    const bool sizeMatches = fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) == expectedSize;
    const bool loaded = sizeMatches && ReadWhole(fd, expectedSize, bytes) && HasDigest(bytes, m_digest);
    close(fd);
    if (!loaded) RemoveFile(m_path);
    return loaded;
}

// Put in place by the replace helper, whose temporaries carry the pid: those of a killed run go at
// the next store. Earlier versions named theirs "<cache>.XXXXXX"; those of ours go too.
void CDescriptionCache::Store(const std::vector<uint8_t>& bytes) const {
    ReplaceFile(m_path, bytes.data(), bytes.size());
    const std::string folder = GetFileDirectory(m_path);
    const std::string prefix = m_path.substr(folder.size() + 1) + ".";
    DIR* listing = opendir(folder.c_str());
    while (const dirent* entry = listing ? readdir(listing) : nullptr) {
        const std::string name = entry->d_name;
        struct stat status {};
        const std::string path = folder + "/" + name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid())
            unlink(path.c_str());
    }
    if (listing) closedir(listing);
}

}  // namespace Client
}  // namespace GenICam
