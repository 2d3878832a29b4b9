/*
 * Keeps a module's registers in a table indexed by address / 4, where an empty slot means there is
 * no such register. Registers must be added before use. ReadReg and WriteReg, and the list and
 * memory calls built on them, enforce the access mode and run the hooks; the GetReg and SetReg
 * calls reach the entry directly and do neither. Value writes share one recursive lock, so a hook
 * running inside a write can set registers itself. List and memory calls report through their
 * count argument how far they got before an exception.
 */
#include "RegisterMap.h"

#include <algorithm>
#include <cstring>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint64_t kMaxReservedSlots = 0x1FFFFFFFFFFFFFFFull;
constexpr uint64_t kMaxIndex = 0x0666666666666666ull;

// The one context pointer serves both hooks of a register.
std::unique_ptr<REGISTER_ENTRY> MakeEntry(ACCESS access, uint32_t value, bool mark, REG_CALLBACK writeHook,
                                          void* context, REG_CALLBACK readHook) {
    std::unique_ptr<REGISTER_ENTRY> entry(new REGISTER_ENTRY);
    entry->access = access;
    entry->value = value;
    entry->writeHook = writeHook;
    entry->readHook = readHook;
    entry->context = context;
    entry->mark = mark;
    return entry;
}

// Runs a hook on a copy of the value; a changed copy is stored, an unchanged one leaves whatever
// the hook stored itself (hooks often reset their register through SetRegValue).
void RunHook(REG_CALLBACK hook, uint64_t address, REGISTER_ENTRY& entry) {
    // Comparing with the value from before the hook, not with the current one, is what protects a
    // value the hook stored itself. If 1 is written and the hook calls SetRegValue with 0 but
    // leaves its copy at 1, the copy counts as unchanged and the register stays 0.
    const uint32_t before = entry.value;
    uint32_t value = before;
    hook(address, &value, entry.context);
    if (value != before) entry.value = value;
}

}  // namespace

CRegisterMap::CRegisterMap(uint64_t reservedSlots) {
    // Checked first so that an excessive count ends in this exception instead of one from the
    // container.
    if (reservedSlots > kMaxReservedSlots)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Initial size is larger than possible: 0 < %I64u <= %I64u", reservedSlots,
                           kMaxReservedSlots);
    // This sets aside capacity only; the table stays empty and no register exists until one is
    // added.
    m_table.reserve(static_cast<size_t>(reservedSlots));
}

CRegisterMap::~CRegisterMap() = default;

void CRegisterMap::__CheckAddress(uint64_t address) {
    // This value would fail the alignment check too; testing it first gives it its own message.
    if (address == UINT64_MAX) THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "Address is invalid.");
    if (address % 4 != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "Address has to be multiples of four.");
    if (address / 4 > kMaxIndex)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "Address too large: 0 <= %I64u <= %I64u", address, kMaxIndex);
}

void CRegisterMap::__CheckAccess(ACCESS access) {
    // A valid mode is non-zero and not above RW, which leaves 0 free for GetRegAccess to mean "no
    // register".
    if (access == 0 || access > RW) THROW_TL_EXCEPTION(GC_ERR_ERROR, "iAccess is an unknown ACCESS value");
}

void CRegisterMap::__CheckBlock(uint64_t address, const void* buffer, size_t size) {
    // Callers rely on this running before they reset their size argument, so a refused block
    // leaves that argument as it was.
    __CheckAddress(address);
    if (size % 4 != 0) THROW_TL_EXCEPTION(GC_ERR_ERROR, "uiSize has to be multiples of four.");
    if (buffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pBuffer is not valid.");
    if (size == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "uiSize is not valid.");
}

REGISTER_ENTRY& CRegisterMap::__GetRegisterEntry(uint64_t address) {
    __CheckAddress(address);
    const uint64_t index = address / 4;
    // Both conditions are needed: the index may lie past the end, or fall in a gap left when the
    // table grew for a higher address.
    if (index >= m_table.size() || !m_table[index])
        THROW_TL_EXCEPTION(GC_ERR_INVALID_ADDRESS, "Register %I64X is not available.", address);
    return *m_table[index];
}

void CRegisterMap::__PutEntry(uint64_t address, std::unique_ptr<REGISTER_ENTRY> entry) {
    const size_t index = static_cast<size_t>(address / 4);
    // The table holds pointers, so growing it does not move the entries, and references to other
    // registers stay valid. Address 0x18 has index 6 and needs 7 slots.
    if (index >= m_table.size()) m_table.resize(index + 1);
    // An entry already at this address is destroyed and replaced whole, including its hooks,
    // access mode and mark.
    m_table[index] = std::move(entry);
}

uint32_t CRegisterMap::ReadReg(uint64_t address) {
    REGISTER_ENTRY& entry = __GetRegisterEntry(address);
    if ((entry.access & RO) == 0)
        THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "Register %I64X is not readable.", address);
    // The hook runs before the value is returned, so it can refresh the register at the moment of
    // reading.
    if (entry.readHook != nullptr) RunHook(entry.readHook, address, entry);
    return entry.value;
}

void CRegisterMap::WriteReg(uint64_t address, uint32_t value) {
    // The lock is held while the hook runs. It has to be recursive because the hook may call
    // SetRegValue or write another register on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    REGISTER_ENTRY& entry = __GetRegisterEntry(address);
    if ((entry.access & WO) == 0)
        THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "Register %I64X is not writable.", address);
    // The hook sees the new value in place; a hook that refuses it leaves the register as it was.
    struct CRestoreOnRefusal {
        REGISTER_ENTRY& entry;
        const uint32_t previous;
        bool accepted = false;
        // Runs during unwinding as well: if the register holds 7, 9 is written and the hook
        // throws, 7 is put back, even over a value the hook stored in the meantime.
        ~CRestoreOnRefusal() {
            if (!accepted) entry.value = previous;
        }
    } guard{entry, entry.value};
    entry.value = value;
    if (entry.writeHook != nullptr) RunHook(entry.writeHook, address, entry);
    // Reached only when the hook returned normally; from here on the destructor leaves the value
    // alone.
    guard.accepted = true;
}

void CRegisterMap::ReadRegList(const uint64_t addresses[], uint32_t values[], size_t* piCount) {
    if (addresses == nullptr || values == nullptr || piCount == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // On success the count is left as it came in. On failure it becomes the index of the failing
    // register, which equals the number read before it.
    const size_t count = *piCount;
    for (size_t i = 0; i < count; ++i) {
        try {
            values[i] = ReadReg(addresses[i]);
        } catch (const CTLException&) {
            *piCount = i;
            throw;
        } catch (...) {
            *piCount = i;
            THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpert Error.");
        }
    }
}

void CRegisterMap::WriteRegList(const uint64_t addresses[], const uint32_t values[], size_t* piCount) {
    if (addresses == nullptr || values == nullptr || piCount == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const size_t count = *piCount;
    // Registers written before a failure keep their new values; the list is not undone as a whole.
    for (size_t i = 0; i < count; ++i) {
        try {
            WriteReg(addresses[i], values[i]);
        } catch (const CTLException&) {
            *piCount = i;
            throw;
        } catch (...) {
            *piCount = i;
            THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpert Error.");
        }
    }
}

void CRegisterMap::ReadMem(uint64_t address, uint32_t buffer[], size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is not valid.");
    __CheckBlock(address, buffer, *piSize);
    const size_t words = *piSize / 4;
    *piSize = 0;
    // The size grows only after a register was read, so when ReadReg throws on the third of four
    // registers, it holds 8.
    for (size_t i = 0; i < words; ++i) {
        buffer[i] = ReadReg(address + 4 * i);
        *piSize += 4;
    }
}

void CRegisterMap::WriteMem(uint64_t address, const uint32_t buffer[], size_t* piSize) {
    // Holding the lock over the whole run keeps other locked writes from landing between its
    // words; WriteReg takes it again for each word.
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is not valid.");
    __CheckBlock(address, buffer, *piSize);
    const size_t words = *piSize / 4;
    *piSize = 0;
    for (size_t i = 0; i < words; ++i) {
        WriteReg(address + 4 * i, buffer[i]);
        *piSize += 4;
    }
}

void CRegisterMap::AddReg(uint64_t address, ACCESS access, uint32_t value, bool mark, REG_CALLBACK writeHook,
                          void* context, REG_CALLBACK readHook) {
    __CheckAddress(address);
    __CheckAccess(access);
    __PutEntry(address, MakeEntry(access, value, mark, writeHook, context, readHook));
}

void CRegisterMap::AddReg64(uint64_t address, ACCESS access, uint64_t value, bool mark, bool lowWordFirst,
                            REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook) {
    __CheckAddress(address);
    __CheckAccess(access);
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t high = static_cast<uint32_t>(value >> 32);
    // The upper address goes in first, so the table grows at most once for the pair. Each half is
    // a register of its own with the same hooks, so writing both words runs the write hook twice,
    // each time with that word's address.
    __PutEntry(address + 4, MakeEntry(access, lowWordFirst ? high : low, mark, writeHook, context, readHook));
    __PutEntry(address, MakeEntry(access, lowWordFirst ? low : high, mark, writeHook, context, readHook));
}

void CRegisterMap::AddRegBlock(uint64_t address, ACCESS access, const uint32_t values[], size_t size, bool mark,
                               REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook) {
    __CheckAddress(address);
    if (size % 4 != 0) THROW_TL_EXCEPTION(GC_ERR_ERROR, "uiSize has to be multiples of four.");
    if (size == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "uiSize is not valid.");
    // Going from the last register down makes the table grow once and has the highest address
    // checked before anything is added. For 12 bytes at 0x10 the order is 0x18, 0x14, 0x10.
    // Without values the registers start at 0.
    for (size_t i = size / 4; i-- > 0;)
        AddReg(address + 4 * i, access, values != nullptr ? values[i] : 0, mark, writeHook, context, readHook);
}

void CRegisterMap::AddStringReg(uint64_t address, ACCESS access, const char* text, size_t size, bool mark,
                                REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook) {
    if (text == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pBuffer is not valid.");
    // The block must come first: it creates the registers the text is packed into, and it rejects
    // a size of 0 before size - 1 is computed below.
    AddRegBlock(address, access, nullptr, size, mark, writeHook, context, readHook);
    // One byte is kept for the terminating zero, so a 10-character text in 8 bytes is cut to 7
    // characters. Packing bypasses access modes and hooks, so read-only registers can be filled
    // too.
    __PackString(address, text, std::min(std::strlen(text), size - 1));
}

void CRegisterMap::__PackString(uint64_t address, const char* text, size_t length) {
    // The text and its terminating zero, four bytes a register, first character in bits 0-7.
    for (size_t offset = 0; offset <= length; offset += 4) {
        uint32_t word = 0;
        // Positions past the text stay 0. The cast to unsigned char keeps characters above 0x7F
        // from spreading sign bits over the rest of the word.
        for (size_t b = 0; b < 4 && offset + b < length; ++b)
            word |= static_cast<uint32_t>(static_cast<unsigned char>(text[offset + b])) << (8 * b);
        SetRegValue(address + offset, word);
    }
}

ACCESS CRegisterMap::GetRegAccess(uint64_t address) {
    try {
        return __GetRegisterEntry(address).access;
    } catch (...) {
        // An invalid address and a missing register both give 0, so this can be used to ask
        // whether a register exists.
        return 0;
    }
}

size_t CRegisterMap::GetRegValues(uint64_t address, uint32_t values[], size_t size) {
    __CheckBlock(address, values, size);
    // Values are read as stored, without read hooks or access checks. The result counts registers,
    // not bytes.
    for (size_t i = 0; i < size / 4; ++i) values[i] = GetRegValue(address + 4 * i);
    return size / 4;
}

uint32_t CRegisterMap::GetRegValue(uint64_t address) { return __GetRegisterEntry(address).value; }

uint64_t CRegisterMap::GetRegValue64(uint64_t address, bool lowWordFirst) {
    const uint64_t first = GetRegValue(address);
    const uint64_t second = GetRegValue(address + 4);
    // With 1 at the address and 2 behind it, low word first gives 0x0000000200000001, otherwise
    // 0x0000000100000002.
    return lowWordFirst ? (second << 32 | first) : (first << 32 | second);
}

bool CRegisterMap::GetRegMark(uint64_t address) {
    try {
        return __GetRegisterEntry(address).mark;
    } catch (...) {
        // A missing register cannot be told apart from an unmarked one here.
        return false;
    }
}

void CRegisterMap::SetRegAccess(uint64_t address, ACCESS access) {
    __CheckAccess(access);
    __GetRegisterEntry(address).access = access;
}

void CRegisterMap::SetRegHooks(uint64_t address, REG_CALLBACK writeHook, void* context, REG_CALLBACK readHook) {
    REGISTER_ENTRY& entry = __GetRegisterEntry(address);
    // All three are replaced together, so passing null for a hook removes it.
    entry.writeHook = writeHook;
    entry.context = context;
    entry.readHook = readHook;
}

void CRegisterMap::SetRegString(uint64_t address, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    __CheckAddress(address);
    if (text == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pBuffer is not valid.");
    // The text is not cut to the register block: it needs strlen / 4 + 1 existing registers, and
    // the first missing one throws after the earlier words were stored. Registers beyond the
    // terminating zero keep their old content.
    __PackString(address, text, std::strlen(text));
}

void CRegisterMap::SetRegValues(uint64_t address, const uint32_t values[], size_t size) {
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    __CheckBlock(address, values, size);
    // A missing register in the middle throws with the values before it already stored.
    for (size_t i = 0; i < size / 4; ++i) SetRegValue(address + 4 * i, values[i]);
}

void CRegisterMap::SetRegValue(uint64_t address, uint32_t value) {
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    __GetRegisterEntry(address).value = value;
}

void CRegisterMap::SetRegValue64(uint64_t address, uint64_t value, bool lowWordFirst) {
    // Held across both halves so that no other locked write comes between them.
    std::lock_guard<std::recursive_mutex> lock(m_writeLock);
    const uint32_t low = static_cast<uint32_t>(value);
    const uint32_t high = static_cast<uint32_t>(value >> 32);
    SetRegValue(address, lowWordFirst ? low : high);
    SetRegValue(address + 4, lowWordFirst ? high : low);
}

void CRegisterMap::SetRegMark(uint64_t address, bool mark) { __GetRegisterEntry(address).mark = mark; }

}  // namespace Client
}  // namespace GenICam
