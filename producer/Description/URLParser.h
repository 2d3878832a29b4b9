// The version that a description file name carries, as in "Camera_V1.2.3.zip": the numbers
// between "_V" and ".zip", split at points.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GenICam {
namespace Client {

class CURLParser {
public:
    // Parses at once; throws CTLException (-1001) when either flag is missing.
    CURLParser(const char* text, size_t length);

    int32_t GetMajorVersion() const { return m_major; }
    int32_t GetMinorVersion() const { return m_minor; }
    int32_t GetSubMinorVersion() const { return m_subMinor; }

private:
    int32_t m_major = 0;
    int32_t m_minor = 0;
    int32_t m_subMinor = 0;
};

}  // namespace Client
}  // namespace GenICam
