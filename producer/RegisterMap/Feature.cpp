/*
 * Turns byte-sized reads and writes into accesses to whole 32-bit registers through an
 * IFeaturePort. Requests pass a parameter check, then go out as a one-register list or as a memory
 * run, with partial words padded on reading and merged with the register's present content on
 * writing. The stacked data calls repeat this for each entry, while the stacked register calls
 * gather their entries into one register list. Size and count arguments work in both directions:
 * they carry the request in and the amount done out, so they are saved before being overwritten.
 */
#include "Feature.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Errors/TLException.h"

namespace GenICam {
namespace Client {

namespace {

// Rounds up to whole words: 5 bytes give (5 + 3) / 4 = 2 words.
std::vector<uint32_t> WordBuffer(size_t bytes) { return std::vector<uint32_t>((bytes + 3) / 4, 0); }

}  // namespace

// The port is kept as a plain pointer and not deleted by this class, so it must outlive the
// feature.
CFeature::CFeature(IFeaturePort* pFeaturePort) : m_pFeaturePort(pFeaturePort) {
    if (pFeaturePort == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "pFeaturePort is NULL");
}

CFeature::~CFeature() = default;

// Only the address has to be aligned; any length above zero passes, because the callers handle
// partial words themselves.
void CFeature::__CheckParameters(uint64_t ui64Addr, const void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (ui64Addr % 4 != 0) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "ui64Addr = 0x%X,is not multiple of 4.", ui64Addr);
    }
}

// A single register is read into a word of its own: the heartbeat reads one every period.
void CFeature::ReadData(uint64_t ui64Addr, void* pBuffer, size_t* piSize) {
    __CheckParameters(ui64Addr, pBuffer, piSize);
    const size_t requested = *piSize;
    uint32_t word = 0;
    std::vector<uint32_t> words;
    uint32_t* work = &word;
    size_t done = 0;
    // Whole registers are read, so the last one may bring more than was asked for. A 6-byte
    // request reads 8 bytes and delivers 6; if the second register fails, done is 4 and 4 bytes
    // are delivered.
    const auto deliver = [&] {
        *piSize = std::min(done, requested);
        if (*piSize != 0) std::memcpy(pBuffer, work, *piSize);
    };
    try {
        // The vector is declared outside the try block because deliver still copies from it after
        // a failure. Allocating inside the block turns a failed allocation into a CTLException.
        if (requested > sizeof(word)) {
            words = WordBuffer(requested);
            work = words.data();
        }
        __ReadRegisters(ui64Addr, work, (requested + 3) / 4, &done);
    } catch (const CTLException&) {
        deliver();  // every whole register read before the failure
        throw;
    } catch (...) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpert Error.");
    }
    deliver();
}

void CFeature::__ReadRegisters(uint64_t ui64Addr, uint32_t* pWords, size_t count, size_t* pDone) {
    // If the list read throws, the done count keeps the caller's initial 0, so nothing is
    // delivered.
    if (count == 1) {
        m_pFeaturePort->ReadRegList(&ui64Addr, pWords, &count);
        *pDone = 4;
        return;
    }
    const size_t whole = count * 4;
    size_t size = whole;
    try {
        m_pFeaturePort->ReadMem(ui64Addr, pWords, &size);
    } catch (const CTLException&) {
        // ReadMem counts the registers it read; an untouched count means it refused up front.
        if (size != whole) *pDone = size;
        throw;
    }
    *pDone = size;
}

void CFeature::WriteData(uint64_t ui64Addr, const void* pBuffer, size_t* piSize) {
    __CheckParameters(ui64Addr, pBuffer, piSize);
    // By way of example, 3 bytes go to the single-word path, 8 go straight to WriteMem, and 10 go
    // to the unaligned run.
    if (*piSize <= 4)
        __WriteWord(ui64Addr, pBuffer, piSize);
    else if (*piSize % 4 == 0)
        m_pFeaturePort->WriteMem(ui64Addr, static_cast<const uint32_t*>(pBuffer), piSize);
    else
        __WriteUnalignedRun(ui64Addr, pBuffer, piSize);
}

void CFeature::__WriteWord(uint64_t ui64Addr, const void* pBuffer, size_t* piSize) {
    const size_t requested = *piSize;
    uint32_t word = 0;
    size_t count = 1;
    // The bytes that are not supplied must keep their register content, so a partial write needs a
    // register that can also be read.
    if (requested < 4) m_pFeaturePort->ReadRegList(&ui64Addr, &word, &count);  // read-modify-write
    // The bytes land at the start of the word. On a little-endian host, writing AA BB over
    // 0x11223344 gives 0x1122BBAA.
    std::memcpy(&word, pBuffer, requested);
    *piSize = 0;
    // The count is set again because the port received it by pointer in the read above.
    count = 1;
    m_pFeaturePort->WriteRegList(&ui64Addr, &word, &count);
    *piSize = requested;
}

void CFeature::__WriteUnalignedRun(uint64_t ui64Addr, const void* pBuffer, size_t* piSize) {
    const size_t requested = *piSize;
    // With 10 bytes, whole is 8 and the buffer holds 12 bytes. The register at offset 8 is read
    // into the third word, the 10 bytes are laid over the buffer, and all 12 are written, leaving
    // the last two bytes as they were.
    const size_t whole = requested - requested % 4;
    size_t written = 0;
    try {
        std::vector<uint32_t> work = WordBuffer(whole + 4);
        size_t lastSize = 4;
        // The read comes before any write, so if it fails the registers are unchanged and the
        // reported size is 0.
        m_pFeaturePort->ReadMem(ui64Addr + whole, &work[whole / 4], &lastSize);
        std::memcpy(work.data(), pBuffer, requested);
        written = whole + 4;
        m_pFeaturePort->WriteMem(ui64Addr, work.data(), &written);
        *piSize = requested;
    } catch (const CTLException&) {
        *piSize = std::min(written, requested);
        throw;
    } catch (...) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexperted Error.");
    }
}

void CFeature::__CheckStack(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
}

namespace {

// Runs one access per entry, counting the entries done; the first failure ends the run.
// The entries are packed records: their sizes are copied, not pointed at.
template <typename Access>
void ForEachEntry(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, Access access) {
    // The caller's counter becomes the progress count, so the number of entries has to be saved
    // first.
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t size = pEntries[i].Size;
        try {
            access(pEntries[i], &size);
        } catch (...) {
            // The failing entry shows its own partial size but is not counted. If the second of
            // three fails, the count is 1 and the third entry is untouched.
            pEntries[i].Size = size;
            throw;
        }
        pEntries[i].Size = size;
        ++*piNumEntries;
    }
}

}  // namespace

void CFeature::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    __CheckStack(pEntries, piNumEntries);
    // Each entry gets the full ReadData treatment, so entries may have different lengths and need
    // not be whole words.
    ForEachEntry(pEntries, piNumEntries, [this](PORT_REGISTER_STACK_ENTRY& entry, size_t* piSize) {
        ReadData(entry.Address, entry.pBuffer, piSize);
    });
}

void CFeature::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    __CheckStack(pEntries, piNumEntries);
    ForEachEntry(pEntries, piNumEntries, [this](PORT_REGISTER_STACK_ENTRY& entry, size_t* piSize) {
        WriteData(entry.Address, entry.pBuffer, piSize);
    });
}

namespace {

std::vector<uint64_t> StackAddresses(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t count, size_t* piNumEntries) {
    // All addresses are checked before the port is called, so one misaligned entry rejects the
    // whole stack with nothing accessed.
    std::vector<uint64_t> addresses(count);
    for (size_t i = 0; i < count; ++i) {
        if (pEntries[i].Address % 4 != 0) {
            *piNumEntries = 0;
            throw CTLException("GenICam::Client::CFeature::StackAddresses", __LINE__, GC_ERR_INVALID_ADDRESS,
                               FormatString("ui64Addr = 0x%X,is not multiple of 4.", pEntries[i].Address));
        }
        addresses[i] = pEntries[i].Address;
    }
    return addresses;
}

}  // namespace

void CFeature::ReadRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    __CheckStack(pEntries, piNumEntries);
    const size_t count = *piNumEntries;
    const std::vector<uint64_t> addresses = StackAddresses(pEntries, count, piNumEntries);
    std::vector<uint32_t> values(count, 0);
    // The entry count is read when this runs, not when it is defined: after a failure it holds
    // what the port reported, and only that many entries are filled. At most 4 bytes go to each,
    // and Size is left alone.
    const auto deliver = [&] {
        for (size_t i = 0; i < *piNumEntries; ++i)
            std::memcpy(pEntries[i].pBuffer, &values[i], std::min(pEntries[i].Size, sizeof(uint32_t)));
    };
    try {
        m_pFeaturePort->ReadRegList(addresses.data(), values.data(), piNumEntries);
    } catch (const CTLException&) {
        deliver();
        throw;
    } catch (...) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexperted Error.");
    }
    deliver();
}

void CFeature::WriteRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    __CheckStack(pEntries, piNumEntries);
    const size_t count = *piNumEntries;
    const std::vector<uint64_t> addresses = StackAddresses(pEntries, count, piNumEntries);
    // Entries shorter than 4 bytes are padded with these zeros; unlike WriteData, nothing is
    // merged from the register.
    std::vector<uint32_t> values(count, 0);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&values[i], pEntries[i].pBuffer, std::min(pEntries[i].Size, sizeof(uint32_t)));
    try {
        m_pFeaturePort->WriteRegList(addresses.data(), values.data(), piNumEntries);
    } catch (const CTLException&) {
        throw;
    } catch (...) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexperted Error.");
    }
}

}  // namespace Client
}  // namespace GenICam
