/*
 * Keeps one map entry per written address, in memory, so a test can preset or inspect the bytes
 * directly through the public map.
 */
#pragma once
#include <GenApi/GenApi.h>

#include <cstring>
#include <map>

// Register space of any size: bytes never written read as zero.
class CSparsePort : public GenApi::IPort {
public:
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i) {
            // Uses find, not operator[], so that reading an unwritten address adds no entry to the
            // map.
            auto found = bytes.find(address + i);
            out[i] = found == bytes.end() ? 0 : found->second;
        }
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        const auto* in = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            bytes[address + i] = in[i];
    }

    std::map<int64_t, uint8_t> bytes;
};
