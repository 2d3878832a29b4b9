// The camera's register description kept in a file named by its SHA-1, so that a later open reads
// it from disk instead of over the control channel. Files outlive the process; one file serves
// every camera whose description has the same digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenICam {
namespace Client {

constexpr size_t SHA1_DIGEST_SIZE = 20;

class CDescriptionCache {
public:
    explicit CDescriptionCache(const uint8_t (&digest)[SHA1_DIGEST_SIZE]);

    // The folder: ZV_U3V_CACHE_DIR when set, else the producer module's own folder.
    static std::string Folder();
    std::string Path() const { return m_path; }

    // True with the file's bytes when it holds exactly expectedSize bytes of that digest; a stale or
    // damaged file is deleted.
    bool Load(size_t expectedSize, std::vector<uint8_t>& bytes) const;
    // Writes a private temporary file and renames it into place; failures are silent.
    void Store(const std::vector<uint8_t>& bytes) const;

    static bool HasDigest(const std::vector<uint8_t>& bytes, const uint8_t (&digest)[SHA1_DIGEST_SIZE]);

private:
    uint8_t m_digest[SHA1_DIGEST_SIZE];
    std::string m_path;
};

}  // namespace Client
}  // namespace GenICam
