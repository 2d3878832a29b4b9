/*
 * Unpacks compressed description data with zlib, choosing the method by content and not by name.
 * UncompressXMLText sends data that starts with the ZIP signature to UnzipFirstEntry, which reads
 * the local header and gives the packed bytes to InflateRaw; anything else is tried as a zlib
 * stream. Data that fails to unpack is logged and left as it was. Both ways hold the output to
 * MAX_XML_DESCRIPTION_SIZE, so a small input cannot claim unbounded memory.
 */
#include "TLClassXML/XMLUncompress.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <zlib.h>

#include "TLClassMain/Logger.h"

namespace {

const uint32_t kZipLocalHeaderSignature = 0x04034B50u;
const size_t kZipLocalHeaderSize = 30;
const uint16_t kZipMethodDeflate = 8;

uint32_t ReadLE32(const std::string& data, size_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + offset;
    // Assembled byte by byte, so host byte order and alignment do not matter: 50 4B 03 04 reads as
    // 0x04034B50. The caller must have checked that the bytes exist.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t ReadLE16(const std::string& data, size_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data()) + offset;
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

bool IsZipArchive(const std::string& data) { return data.size() >= 4 && ReadLE32(data, 0) == kZipLocalHeaderSignature; }

// A zlib stream of any ratio, the output growing as needed up to the description limit.
bool InflateZlibStream(const std::string& input, std::string& output) {
    if (input.size() > std::numeric_limits<uInt>::max()) {
        return false;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    // An input of 10000 bytes starts with a buffer of 65536, since four times the input is less;
    // each refill below doubles it, up to the limit.
    std::vector<unsigned char> buffer(std::min(MAX_XML_DESCRIPTION_SIZE, std::max<size_t>(input.size() * 4, 64 * 1024)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    for (;;) {
        // Set anew each round, since resize may move the buffer; total_out is how far the earlier
        // rounds got.
        stream.next_out = buffer.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(buffer.size() - stream.total_out);
        result = inflate(&stream, Z_NO_FLUSH);
        // Z_OK with room left over means the input ran out before the stream ended; the
        // Z_STREAM_END test below then refuses it.
        if (result != Z_OK || stream.avail_out != 0) {
            break;
        }
        if (buffer.size() >= MAX_XML_DESCRIPTION_SIZE) {
            result = Z_BUF_ERROR;
            break;
        }
        buffer.resize(std::min(MAX_XML_DESCRIPTION_SIZE, buffer.size() * 2));
    }
    const size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(buffer.data());
    output.assign(text, strnlen(text, produced));
    return true;
}

}  // namespace

int InflateRaw(unsigned char* output, size_t& capacity, const unsigned char* input, size_t inputLength) {
    if (capacity > std::numeric_limits<uInt>::max() || inputLength > std::numeric_limits<uInt>::max()) {
        return Z_BUF_ERROR;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(inputLength);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(capacity);
    // Negative window bits select raw deflate, without the zlib header and checksum, which is how
    // ZIP stores an entry.
    int result = inflateInit2(&stream, -MAX_WBITS);
    if (result != Z_OK) {
        return result;
    }
    result = inflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) {
        capacity = stream.total_out;
        inflateEnd(&stream);
        return Z_OK;
    }
    inflateEnd(&stream);
    // Input used up without an end is damaged data; input left over with the buffer full means the
    // capacity was too small, which stays Z_BUF_ERROR.
    if (result == Z_NEED_DICT || (result == Z_BUF_ERROR && stream.avail_in == 0)) {
        return Z_DATA_ERROR;
    }
    return result == Z_OK ? Z_BUF_ERROR : result;
}

bool UnzipFirstEntry(const std::string& archive, std::string& output) {
    if (archive.size() < kZipLocalHeaderSize || ReadLE16(archive, 8) != kZipMethodDeflate) {
        return false;
    }
    const size_t compressedSize = ReadLE32(archive, 18);
    const size_t uncompressedSize = ReadLE32(archive, 22);
    // Name and extra field follow the 30-byte header: with lengths 8 and 0 the data starts at 38.
    const size_t dataStart = kZipLocalHeaderSize + ReadLE16(archive, 26) + ReadLE16(archive, 28);
    // The start is tested first, so that the subtraction cannot wrap; the size limit is tested
    // before the buffer is allocated.
    if (dataStart > archive.size() || compressedSize > archive.size() - dataStart ||
        uncompressedSize > MAX_XML_DESCRIPTION_SIZE) {
        return false;
    }
    std::vector<unsigned char> buffer(uncompressedSize);
    size_t produced = buffer.size();
    const auto* data = reinterpret_cast<const unsigned char*>(archive.data()) + dataStart;
    if (InflateRaw(buffer.data(), produced, data, compressedSize) != Z_OK) {
        return false;
    }
    output.assign(reinterpret_cast<const char*>(buffer.data()), produced);
    return true;
}

void UncompressXMLText(std::string& text) {
    std::string unpacked;
    if (IsZipArchive(text)) {
        if (!UnzipFirstEntry(text, unpacked)) {
            CLogger::GetInstance().Write("Unable to uncompress ZIP file");
            return;
        }
    } else if (!InflateZlibStream(text, unpacked)) {
        CLogger::GetInstance().Write("Unable to uncompress XML data");
        return;
    }
    text.swap(unpacked);
}

bool UncompressXMLFile(const std::string& input, std::string& output) {
    try {
        std::string text = input;
        UncompressXMLText(text);
        output.swap(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
