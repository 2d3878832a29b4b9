/*
 * Assignment shares the pixels through QImage's implicit sharing until one side changes them;
 * Copy() duplicates them at once.
 */
#include "mainwindow/ImageData.h"

CImageData& CImageData::operator=(const CImageData& other) {
    if (this != &other) {
        m_image = other.m_image;
        m_pixelFormat = other.m_pixelFormat;
    }
    return *this;
}

CImageData CImageData::Copy() const {
    CImageData copy;
    copy.m_image = m_image.copy();
    copy.m_pixelFormat = m_pixelFormat;
    return copy;
}
