// The calling thread's last error, as the device manager stores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

void SetLastError(int32_t code, const std::string& text);
// GC_ERR_INVALID_PARAMETER with the size needed in *size when the buffer cannot hold the text
// and its terminator; then neither code nor buffer is touched.
int32_t GetLastError(int32_t* code, char* buffer, size_t* size);

}  // namespace Client
}  // namespace GenICam
