#include "childwindow/RawImage.h"

#include <cstring>
#include <new>
#include <string>

#include "os/Win32.h"

namespace {

void LogAllocationFailure(int line, const std::bad_alloc& error) {
    ZvOS::OutputDebugStringA(
        (std::string("childwindow/RawImage(") + std::to_string(line) + ") UI_DEBUG_WARNING warning: " + error.what() +
         "\n")
            .c_str());
}

}  // namespace

CRawImage::CRawImage(const void* data, uint64_t size) { __Copy(data, static_cast<int64_t>(size)); }

CRawImage::CRawImage(const IRawImage& other) { __Copy(other.GetData(), other.GetSize()); }

CRawImage::CRawImage(const CRawImage& other) : IRawImage() { __Copy(other.GetData(), other.GetSize()); }

CRawImage& CRawImage::operator=(const CRawImage& other) {
    if (&other != this) {
        __Copy(other.GetData(), other.GetSize());
    }
    return *this;
}

void CRawImage::__Copy(const void* data, int64_t size) {
    if (data == nullptr || size <= 0) {
        return;
    }
    if (size != m_size || !m_data) {
        try {
            m_data.reset(new char[static_cast<size_t>(size)]);
        } catch (const std::bad_alloc& error) {
            LogAllocationFailure(__LINE__, error);
            return;  // the previous content stays
        }
        m_size = size;
    }
    std::memcpy(m_data.get(), data, static_cast<size_t>(size));
}
