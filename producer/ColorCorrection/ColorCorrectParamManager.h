// Turns the camera's 3x3 colour-correction matrix into nine 256-entry multiplication tables, kept
// in one movable global memory block that consumers lock by its handle.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "os/OSAPI.h"

namespace GenICam {
namespace Client {

constexpr size_t COLOR_CORRECT_COEFFICIENTS = 9;
using COLOR_CORRECT_MATRIX = std::array<int32_t, COLOR_CORRECT_COEFFICIENTS>;

// Layout of the block handed out, little-endian.
#pragma pack(push, 1)
struct ColorCorrectParamBlock {
    uint32_t header;
    int16_t tables[COLOR_CORRECT_COEFFICIENTS][256];
    uint32_t entriesPerTable;
    uint32_t fractionBits;
    uint32_t range;
};
#pragma pack(pop)
static_assert(sizeof(ColorCorrectParamBlock) == 4624, "block layout");

class CColorCorrectParamManager {
public:
    CColorCorrectParamManager();
    virtual ~CColorCorrectParamManager();
    CColorCorrectParamManager(const CColorCorrectParamManager&) = delete;
    CColorCorrectParamManager& operator=(const CColorCorrectParamManager&) = delete;

    // The block's handle; built from the coefficients only when there is none yet.
    HGLOBAL GenerateColorCorrectParam(const COLOR_CORRECT_MATRIX& coefficients);
    // Null until the first successful build.
    HGLOBAL GetHandle() const;

private:
    static void __FillBlock(ColorCorrectParamBlock& block, const COLOR_CORRECT_MATRIX& coefficients);

    mutable std::mutex m_lock;
    HGLOBAL m_block = nullptr;
    IOSAPI* m_osAPI;
};

}  // namespace Client
}  // namespace GenICam
