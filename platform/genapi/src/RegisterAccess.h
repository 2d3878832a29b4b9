#pragma once
#include "NodeBase.h"

#include <cstdint>
#include <vector>

namespace GenApi {

class CPortNode;

// Address, length, port and byte cache of a register-backed node.
class CRegisterAccess {
public:
    static constexpr int64_t MaxLength = 16 * 1024 * 1024;

    bool Parse(CNodeBase& owner, const CXmlElement& property, CBuildContext& context);
    void CollectLinks(std::vector<CLinkRef>& links);
    // Checks what a register needs once links are resolved and enlists the
    // owner for overlapping-write invalidation.
    void Finalize(CNodeBase& owner);

    int64_t Address(CNodeBase& owner);
    int64_t Length(CNodeBase& owner);
    EAccessMode Access() const;
    EEndianess Endianess() const { return m_endianess; }

    // Reads the whole register; the returned bytes stay valid until the next access.
    const std::vector<uint8_t>& Read(CNodeBase& owner, bool ignoreCache);
    // Writes length bytes from the register's start (at most its length).
    void Write(CNodeBase& owner, const uint8_t* data, int64_t length);

    bool IsCacheValid() const { return m_cacheValid; }
    void Invalidate() { m_cacheValid = false; }
    bool Overlaps(const CNodeBase* port, int64_t address, int64_t length) const;

private:
    // Without Offset or pOffset, each index steps by the register's length.
    struct CIndex {
        CNodeLink node;
        bool hasOffset = false;
        int64_t offset = 0;
        CNodeLink pOffset;
    };
    CCompactVector<int64_t> m_addresses;
    CCompactVector<CNodeLink> m_pAddresses;
    std::vector<CIndex> m_indexes;
    int64_t m_length = -1;
    CNodeLink m_pLength;
    EAccessMode m_accessMode = RW;
    CNodeLink m_pPort;
    EEndianess m_endianess = LittleEndian;

    std::vector<uint8_t> m_bytes;
    bool m_cacheValid = false;
    int64_t m_cachedAddress = 0;
};

// Little- or big-endian conversion between register bytes and integers.
uint64_t DecodeUnsigned(const uint8_t* bytes, size_t length, EEndianess endianess);
void EncodeUnsigned(uint64_t value, uint8_t* bytes, size_t length, EEndianess endianess);

} // namespace GenApi
