// ZIP archives and zlib streams built in the test with zlib, with any header field overridable.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include <zlib.h>

// Describes one entry for ZipLocalEntry. The defaults give a consistent deflated entry; the
// override fields change only what the header claims, while the name, extra and data bytes stay as
// they are.
struct ZIP_ENTRY {
    std::string Name = "Device.xml";
    std::string Content;
    std::string Extra;
    uint16_t Method = 8;
    bool SizesInDescriptor = false;
    // Added to the true compressed size, so 1 claims one byte more than is there.
    int64_t CompressedSizeDelta = 0;
    // Any negative value means the true size is written; 0 is a real override.
    int64_t UncompressedSizeOverride = -1;
    // Zero means the true name length is written.
    uint16_t NameLengthOverride = 0;
};

inline std::string RawDeflate(const std::string& content) {
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    // Negative window bits give a raw deflate stream without zlib header and checksum, the form
    // ZIP entries hold.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // With deflateBound bytes of room, the single Z_FINISH call below can complete the stream; the
    // string is then cut to total_out.
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string ZlibCompress(const std::string& content) {
    uLongf size = compressBound(content.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(), 9);
    out.resize(size);
    return out;
}

// Lowest byte first: 0x04034B50 in 4 bytes becomes 50 4B 03 04. Higher bits that do not fit are
// dropped.
inline void PutLE(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

inline std::string ZipLocalEntry(const ZIP_ENTRY& entry) {
    const std::string data = entry.Method == 8 ? RawDeflate(entry.Content) : entry.Content;
    const uint64_t compressed = entry.SizesInDescriptor ? 0 : data.size() + entry.CompressedSizeDelta;
    const uint64_t uncompressed = entry.SizesInDescriptor ? 0
                                  : entry.UncompressedSizeOverride >= 0 ? static_cast<uint64_t>(entry.UncompressedSizeOverride)
                                                                        : entry.Content.size();
    std::string out;
    PutLE(out, 0x04034B50u, 4);
    PutLE(out, 20, 2);
    // Flag value 8 is bit 3, which says the sizes follow the data; both size fields are then 0.
    PutLE(out, entry.SizesInDescriptor ? 8 : 0, 2);
    PutLE(out, entry.Method, 2);
    PutLE(out, 0, 4);
    PutLE(out, crc32(0, reinterpret_cast<const Bytef*>(entry.Content.data()), entry.Content.size()), 4);
    PutLE(out, compressed, 4);
    PutLE(out, uncompressed, 4);
    PutLE(out, entry.NameLengthOverride ? entry.NameLengthOverride : entry.Name.size(), 2);
    PutLE(out, entry.Extra.size(), 2);
    return out + entry.Name + entry.Extra + data;
}
