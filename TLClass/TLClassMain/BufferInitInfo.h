// The image parameters of one acquisition start, filled by the caller of the start and read by
// the stream and its new-buffer event.
#pragma once

#include <cstdint>

namespace TLClass {

// Carries the image geometry, pixel format and payload size of a start as plain 64-bit values,
// together with the flag for chunk mode. A start takes the record through the abstract interface,
// so a caller may pass its own implementation; the concrete class below stores the values and can
// copy them from such a record. The setters check nothing, so a bad value shows up where it is
// used: a payload size of zero, for example, makes the stream's buffer count calculation throw.
class IBufferInitInfo {
public:
    virtual int64_t GetWidth() const = 0;
    virtual void SetWidth(int64_t value) = 0;
    virtual int64_t GetHeight() const = 0;
    virtual void SetHeight(int64_t value) = 0;
    virtual int64_t GetOffsetX() const = 0;
    virtual void SetOffsetX(int64_t value) = 0;
    virtual int64_t GetOffsetY() const = 0;
    virtual void SetOffsetY(int64_t value) = 0;
    virtual int64_t GetPayloadSize() const = 0;
    virtual void SetPayloadSize(int64_t value) = 0;
    virtual int64_t GetPixelFormat() const = 0;
    virtual void SetPixelFormat(int64_t value) = 0;
    // True: the five image values replace the producer's in every delivered frame (chunk mode).
    virtual bool IsChunkInfoValid() const = 0;
    virtual void SetChunkInfoValid(bool valid) = 0;

protected:
    // Protected and not virtual: a record cannot be deleted through the interface, so whoever
    // created it also ends its life.
    ~IBufferInitInfo() = default;
};

class CBufferInitInfo : public IBufferInitInfo {
public:
    CBufferInitInfo() = default;
    // The values of any other record.
    explicit CBufferInitInfo(const IBufferInitInfo& other);
    CBufferInitInfo(const CBufferInitInfo&) = default;
    CBufferInitInfo& operator=(const CBufferInitInfo&) = default;

    int64_t GetWidth() const override { return m_Width; }
    void SetWidth(int64_t value) override { m_Width = value; }
    int64_t GetHeight() const override { return m_Height; }
    void SetHeight(int64_t value) override { m_Height = value; }
    int64_t GetOffsetX() const override { return m_OffsetX; }
    void SetOffsetX(int64_t value) override { m_OffsetX = value; }
    int64_t GetOffsetY() const override { return m_OffsetY; }
    void SetOffsetY(int64_t value) override { m_OffsetY = value; }
    int64_t GetPayloadSize() const override { return m_PayloadSize; }
    void SetPayloadSize(int64_t value) override { m_PayloadSize = value; }
    int64_t GetPixelFormat() const override { return m_PixelFormat; }
    void SetPixelFormat(int64_t value) override { m_PixelFormat = value; }
    bool IsChunkInfoValid() const override { return m_ChunkInfoValid; }
    void SetChunkInfoValid(bool valid) override { m_ChunkInfoValid = valid; }

private:
    // Stays zero until a caller sets it. It sizes the buffers and is not one of the five values
    // that chunk mode replaces.
    int64_t m_PayloadSize = 0;
    int64_t m_Width = 0;
    int64_t m_Height = 0;
    int64_t m_OffsetX = 0;
    int64_t m_OffsetY = 0;
    int64_t m_PixelFormat = 0;
    bool m_ChunkInfoValid = false;
};

// Reads through the virtual getters, so the result is a snapshot that no longer depends on the
// other record or its lifetime.
inline CBufferInitInfo::CBufferInitInfo(const IBufferInitInfo& other)
    : m_PayloadSize(other.GetPayloadSize()),
      m_Width(other.GetWidth()),
      m_Height(other.GetHeight()),
      m_OffsetX(other.GetOffsetX()),
      m_OffsetY(other.GetOffsetY()),
      m_PixelFormat(other.GetPixelFormat()),
      m_ChunkInfoValid(other.IsChunkInfoValid()) {}

}  // namespace TLClass
