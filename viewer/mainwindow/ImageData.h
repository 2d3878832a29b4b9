// An image with its GenICam pixel format code.
#pragma once

#include <QImage>

class CImageData {
public:
    CImageData() = default;
    CImageData(const CImageData& other) = default;
    CImageData& operator=(const CImageData& other);

    QImage& GetImage() { return m_image; }
    const QImage& GetImage() const { return m_image; }
    void SetImage(const QImage& image) { m_image = image; }
    int GetPixelFormat() const { return m_pixelFormat; }
    void SetPixelFormat(int pixelFormat) { m_pixelFormat = pixelFormat; }
    // A deep copy of the whole image with the same pixel format.
    CImageData Copy() const;

private:
    QImage m_image;
    int m_pixelFormat = 0;
};
