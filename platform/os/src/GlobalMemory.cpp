// Movable global memory. Each block is its own mapping that starts with a header,
// so a handle describes itself: any module of the process can check and lock it,
// and a freed block is unmapped, so its stale handle can never be mistaken.
#include <atomic>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "SafeRead.h"
#include "os/Win32.h"

namespace ZvOS {

namespace {

constexpr uint64_t BLOCK_MAGIC = 0x5A764F53474D454DULL;
constexpr size_t HEADER_SIZE = 64;

struct alignas(HEADER_SIZE) GLOBAL_BLOCK {
    uint64_t magic;
    const GLOBAL_BLOCK* self;
    size_t size;
    size_t mapped;
    uint32_t flags;
    std::atomic<uint32_t> locks;
};
static_assert(sizeof(GLOBAL_BLOCK) == HEADER_SIZE, "the data follows the header");

unsigned char* DataOf(GLOBAL_BLOCK* block) {
    return reinterpret_cast<unsigned char*>(block) + HEADER_SIZE;
}

bool IsMoveable(const GLOBAL_BLOCK* block) {
    return (block->flags & GMEM_MOVEABLE) != 0;
}

bool IsBlockAt(const void* address) {
    GLOBAL_BLOCK copy;
    return SafeRead(address, &copy, sizeof(copy)) && copy.magic == BLOCK_MAGIC && copy.self == address;
}

// A movable handle is the block's header; a fixed one is its data, as on Windows.
GLOBAL_BLOCK* BlockOf(HGLOBAL memory) {
    if (memory) {
        const auto address = reinterpret_cast<uintptr_t>(memory);
        auto* asHeader = reinterpret_cast<GLOBAL_BLOCK*>(address);
        if (IsBlockAt(asHeader) && IsMoveable(asHeader))
            return asHeader;
        auto* beforeData = reinterpret_cast<GLOBAL_BLOCK*>(address - HEADER_SIZE);
        if (address > HEADER_SIZE && IsBlockAt(beforeData) && !IsMoveable(beforeData))
            return beforeData;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (bytes > SIZE_MAX - HEADER_SIZE - page) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t mapped = (HEADER_SIZE + bytes + page - 1) / page * page;
    // Anonymous mappings come zero-filled, which serves GMEM_ZEROINIT too.
    void* address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* block = new (address) GLOBAL_BLOCK{BLOCK_MAGIC, nullptr, bytes, mapped, flags, {0}};
    block->self = block;
    return IsMoveable(block) ? static_cast<HGLOBAL>(block) : static_cast<HGLOBAL>(DataOf(block));
}

void* GlobalLock(HGLOBAL memory) {
    GLOBAL_BLOCK* block = BlockOf(memory);
    if (!block)
        return nullptr;
    if (IsMoveable(block))
        ++block->locks;
    return DataOf(block);
}

BOOL GlobalUnlock(HGLOBAL memory) {
    GLOBAL_BLOCK* block = BlockOf(memory);
    if (!block)
        return FALSE;
    uint32_t locks = block->locks.load();
    do {
        if (locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
    } while (!block->locks.compare_exchange_weak(locks, locks - 1));
    if (locks - 1 > 0)
        return TRUE;
    SetLastError(ERROR_SUCCESS);  // unlocked now: FALSE without an error
    return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    GLOBAL_BLOCK* block = BlockOf(memory);
    if (!block)
        return memory;
    const size_t mapped = block->mapped;
    block->magic = 0;
    munmap(block, mapped);
    return nullptr;
}

size_t GlobalSize(HGLOBAL memory) {
    GLOBAL_BLOCK* block = BlockOf(memory);
    return block ? block->size : 0;
}

}  // namespace ZvOS
