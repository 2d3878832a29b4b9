/*
 * Builds 8-bit grey images and copies single colour channels into them, tests pixel format codes,
 * and converts between drawing and file layout. Channel extraction takes its target from the grey
 * image helper and its byte offset from the channel check, so an unknown channel falls back to
 * byte 0.
 */
#include "shared/ImageChannel.h"

#include <QDebug>
#include <QVector>

namespace MainSpace {

int GetChannelIndex(int channel) {
    if (channel >= 0 && channel <= 2)
        return channel;
    qDebug().noquote() << "Unknown color channel and red channel will be used as default";
    return 0;
}

QImage CreateGrayImage(const QSize& size) {
    if (size.width() <= 0 || size.height() <= 0)
        return QImage();
    QImage image(size, QImage::Format_Indexed8);
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    image.setColorTable(table);
    return image;
}

QImage ExtractChannelImage(const QImage& source, int channel) {
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_RGB888)
        return QImage();
    QImage gray = CreateGrayImage(source.size());
    if (gray.isNull())
        return QImage();
    const int offset = GetChannelIndex(channel);
    // 4 bytes for RGB32, 3 for RGB888: channel 1 of pixel 2 in RGB888 is byte 1 + 2 * 3 = 7. Rows
    // are addressed by scan line because they may be padded.
    const int step = source.depth() / 8;
    for (int y = 0; y < source.height(); ++y) {
        const uchar* in = source.constScanLine(y) + offset;
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < source.width(); ++x)
            out[x] = in[x * step];
    }
    return gray;
}

bool IsInRange1To7(uint32_t pixelFormat) {
    const uint32_t low = pixelFormat & 0xFFFFu;
    return low >= 1 && low <= 7;
}

}  // namespace MainSpace

QImage FlipAndSwapRgb(const QImage& image) {
    return image.mirrored(false, true).rgbSwapped();
}
