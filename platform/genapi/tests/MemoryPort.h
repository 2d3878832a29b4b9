/*
 * Stands in for a device: an IPort whose registers are bytes in a vector. Node reads and writes
 * pass a range check, copy and then count, so a refused access changes neither memory nor
 * counters. Tests also use the vector and the Load and Store helpers directly, past the counters,
 * to inspect or change a register behind the node map's cache.
 */
#pragma once
#include <GenApi/GenApi.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

// A device register space in memory, counting the accesses that reach it.
class CMemoryPort : public GenApi::IPort {
public:
    explicit CMemoryPort(size_t size = 0x10000) : memory(size, 0) {}

    GenApi::EAccessMode GetAccessMode() const override { return accessMode; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        Check(address, length);
        std::memcpy(buffer, memory.data() + address, static_cast<size_t>(length));
        ++reads;
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        Check(address, length);
        std::memcpy(memory.data() + address, buffer, static_cast<size_t>(length));
        ++writes;
    }

    uint32_t Load32BE(size_t address) const
    {
        return uint32_t(memory[address]) << 24 | uint32_t(memory[address + 1]) << 16 |
               uint32_t(memory[address + 2]) << 8 | memory[address + 3];
    }
    uint32_t Load32LE(size_t address) const
    {
        return uint32_t(memory[address + 3]) << 24 | uint32_t(memory[address + 2]) << 16 |
               uint32_t(memory[address + 1]) << 8 | memory[address];
    }
    void Store32BE(size_t address, uint32_t value)
    {
        // Highest byte first: 0x01020304 is stored as 01 02 03 04, with shifts of 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i)
            memory[address + i] = uint8_t(value >> (24 - 8 * i));
    }
    void Store32LE(size_t address, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            memory[address + i] = uint8_t(value >> (8 * i));
    }

    std::vector<uint8_t> memory;
    GenApi::EAccessMode accessMode = GenApi::RW;
    int reads = 0;
    int writes = 0;

private:
    void Check(int64_t address, int64_t length) const
    {
        // The signs are tested first because the casts would turn a negative number into a huge
        // one. Two non-negative int64_t values cannot overflow the unsigned sum. With 0x10000
        // bytes, four at 0xFFFC pass and four at 0xFFFD do not.
        if (address < 0 || length < 0 || uint64_t(address) + uint64_t(length) > memory.size())
            throw GenICam::AccessException("address outside the memory port");
    }
};
