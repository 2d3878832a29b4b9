// One raw camera frame held as a value: the acquisition window keeps the last frame of an
// acquisition in one, so that it can still be saved after the stop. Copies never share a buffer.
// A raw image file is the frame's bytes and nothing else: no header, no size, no format.
// It lives in libZvViewerShared.so, which the image-saving plug-ins link as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shared/ViewerShared.h"

namespace GenICam {
namespace Client {
class CSyncLater;
}
}  // namespace GenICam

class ZV_VIEWER_SHARED_EXPORT IRawImage {
public:
    virtual ~IRawImage() = default;
    virtual bool Save(const std::string& fileName, std::string& error) = 0;
    virtual bool Load(const std::string& fileName, std::string& error) = 0;
    virtual const char* GetData() const = 0;  // null when empty
    virtual int64_t GetSize() const = 0;
};

// File names are UTF-8 on Linux, so the conversion is the identity; an empty name still fails.
ZV_VIEWER_SHARED_EXPORT bool AnsiToWide(const std::string& ansi, std::string& wide);

class ZV_VIEWER_SHARED_EXPORT CRawImage : public IRawImage {
public:
    // The largest file Load accepts: far above any frame, small enough not to exhaust memory.
    static constexpr int64_t MAX_FILE_SIZE = int64_t(1) << 30;

    // Copies size bytes of data; null data or size 0 make an empty image.
    explicit CRawImage(const void* data = nullptr, uint64_t size = 0);
    CRawImage(const IRawImage& other);
    CRawImage(const CRawImage& other);
    // Takes the other's bytes without copying them; the other is left empty.
    CRawImage(CRawImage&& other) noexcept;
    // An empty other, or one that cannot be copied for lack of memory, leaves this image as it was.
    CRawImage& operator=(const CRawImage& other);

    // Puts the bytes in the place of the file; a failed save keeps the old file, leaves no new one
    // and says which file and why.
    bool Save(const std::string& fileName, std::string& error) override;
    // The same, made durable with the rest of its burst when later is flushed.
    bool Save(const std::string& fileName, std::string& error, GenICam::Client::CSyncLater* later);
    // Reads a whole regular file; the image is replaced only after a full read.
    bool Load(const std::string& fileName, std::string& error) override;
    const char* GetData() const override { return m_data.get(); }
    int64_t GetSize() const override { return m_size; }

private:
    void __Copy(const void* data, int64_t size);

    std::unique_ptr<char[]> m_data;
    int64_t m_size = 0;
};
