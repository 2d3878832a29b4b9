// One raw camera frame held as a value: the acquisition window keeps the last frame of an
// acquisition in one, so that it can still be saved after the stop. Copies never share a buffer.
#pragma once

#include <cstdint>
#include <memory>

class IRawImage {
public:
    virtual ~IRawImage() = default;
    virtual const char* GetData() const = 0;  // null when empty
    virtual int64_t GetSize() const = 0;
};

class CRawImage : public IRawImage {
public:
    // Copies size bytes of data; null data or size 0 make an empty image.
    explicit CRawImage(const void* data = nullptr, uint64_t size = 0);
    CRawImage(const IRawImage& other);
    CRawImage(const CRawImage& other);
    // An empty other, or one that cannot be copied for lack of memory, leaves this image as it was.
    CRawImage& operator=(const CRawImage& other);

    const char* GetData() const override { return m_data.get(); }
    int64_t GetSize() const override { return m_size; }

private:
    void __Copy(const void* data, int64_t size);

    std::unique_ptr<char[]> m_data;
    int64_t m_size = 0;
};
