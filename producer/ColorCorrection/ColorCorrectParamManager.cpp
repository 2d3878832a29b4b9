/*
 * Builds the block of multiplication tables on the first request and hands out the same handle
 * from then on, whatever coefficients a later call brings. The block is filled between lock and
 * unlock and stored in the member only when complete, so a failed build leaves the handle null and
 * the next call tries again. One mutex covers both building and reading the handle. The destructor
 * frees the block before it releases the OS interface that allocated it.
 */
#include "ColorCorrectParamManager.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint32_t kBlockHeader = 0x01000001;
constexpr uint32_t kEntriesPerTable = 256;
constexpr uint32_t kFractionBits = 12;
constexpr uint32_t kRange = 4096;

// (i * m) >> 8 with a wrapping signed 32-bit product and an arithmetic shift, cut to 16 bits.
int16_t TableEntry(uint32_t index, int32_t coefficient) {
    const int32_t product = static_cast<int32_t>(index * static_cast<uint32_t>(coefficient));
    // Integer division rounds toward zero, so negative products take a detour that rounds down as
    // an arithmetic shift does: index 1 with coefficient -1 gives -(0 / 256) - 1 = -1, not 0.
    const int32_t shifted = product >= 0 ? product / 256 : -((-(product + 1)) / 256) - 1;
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(shifted) & 0xFFFFu));
}

}  // namespace

CColorCorrectParamManager::CColorCorrectParamManager() : m_osAPI(CreateOSAPI()) {}

CColorCorrectParamManager::~CColorCorrectParamManager() {
    if (m_block != nullptr) m_osAPI->GlobalFree(m_block);
    m_block = nullptr;
    ReleaseOSAPI(m_osAPI);
}

HGLOBAL CColorCorrectParamManager::GetHandle() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_block;
}

HGLOBAL CColorCorrectParamManager::GenerateColorCorrectParam(const COLOR_CORRECT_MATRIX& coefficients) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_block != nullptr) return m_block;
    HGLOBAL block = m_osAPI->GlobalAlloc(ZvOS::GMEM_MOVEABLE | ZvOS::GMEM_ZEROINIT, sizeof(ColorCorrectParamBlock));
    if (block == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "GlobalAlloc Color Correct Param Memory Failed.");
    void* bytes = m_osAPI->GlobalLock(block);
    if (bytes == nullptr) {
        m_osAPI->GlobalFree(block);
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "GlobalLock Color Correct Param Memory Failed.");
    }
    __FillBlock(*static_cast<ColorCorrectParamBlock*>(bytes), coefficients);
    m_osAPI->GlobalUnlock(block);
    m_block = block;
    return m_block;
}

void CColorCorrectParamManager::__FillBlock(ColorCorrectParamBlock& block, const COLOR_CORRECT_MATRIX& coefficients) {
    for (uint32_t i = 0; i < kEntriesPerTable; ++i)
        for (size_t k = 0; k < COLOR_CORRECT_COEFFICIENTS; ++k) block.tables[k][i] = TableEntry(i, coefficients[k]);
    block.header = kBlockHeader;
    block.entriesPerTable = kEntriesPerTable;
    block.fractionBits = kFractionBits;
    block.range = kRange;
}

}  // namespace Client
}  // namespace GenICam
