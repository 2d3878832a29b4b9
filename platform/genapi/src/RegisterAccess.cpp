/*
 * Gives register nodes their address, length, access mode and cached bytes. Parse gathers the
 * properties, CollectLinks offers the links for resolving, and Finalize checks the result; Read,
 * Write and Access rely on the port it has verified. Address and length are worked out anew for
 * each transfer, as they can depend on other nodes. The cache holds one block of bytes together
 * with the address it came from.
 */
#include "RegisterAccess.h"

#include "NodeMap.h"
#include "PortNode.h"
#include "PropertyParsing.h"

#include <algorithm>
#include <cstring>

namespace GenApi {

// Takes the most significant byte first: the bytes 12 34 (hex) give 0x1234 as BigEndian and 0x3412
// otherwise. Beyond eight bytes the most significant ones are shifted out.
uint64_t DecodeUnsigned(const uint8_t* bytes, size_t length, EEndianess endianess)
{
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        size_t index = endianess == BigEndian ? i : length - 1 - i;
        value = (value << 8) | bytes[index];
    }
    return value;
}

// Works from the least significant byte up: 0x1234 in four BigEndian bytes is 00 00 12 34. Value
// bits beyond length bytes are dropped without an error, so range checks belong to the caller.
void EncodeUnsigned(uint64_t value, uint8_t* bytes, size_t length, EEndianess endianess)
{
    for (size_t i = 0; i < length; ++i) {
        size_t index = endianess == BigEndian ? length - 1 - i : i;
        bytes[index] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

bool CRegisterAccess::Parse(CNodeBase& owner, const CXmlElement& p, CBuildContext& context)
{
    const std::string_view name = p.name;
    if (name == "Address") {
        m_addresses.push_back(ReadInt(owner, p));
    } else if (name == "pAddress") {
        m_pAddresses.push_back(ReadLink(owner, p));
    } else if (name == "IntSwissKnife") {
        CNodeLink link;
        // The number is the count of address links so far, which grows with each one and so keeps
        // several formulas in one register apart by name.
        link.node = context.CreateChildNode(p, std::string(owner.Name()) + "#Address" + std::to_string(m_pAddresses.size()), false);
        m_pAddresses.push_back(link);
    } else if (name == "pIndex") {
        CIndex index;
        index.node = ReadLink(owner, p);
        // pOffset takes precedence over Offset. With neither attribute the index is scaled by the
        // register's length, see Address.
        if (const std::string_view* pOffset = p.FindAttribute("pOffset"))
            index.pOffset.name = *pOffset;
        else if (p.FindAttribute("Offset")) {
            index.offset = ReadIntAttribute(owner, p, "Offset");
            index.hasOffset = true;
        }
        m_indexes.push_back(index);
    } else if (name == "Length") {
        m_length = ReadInt(owner, p);
    } else if (name == "pLength") {
        m_pLength = ReadLink(owner, p);
    } else if (name == "AccessMode") {
        m_accessMode = ReadAccessMode(owner, p);
    } else if (name == "pPort") {
        m_pPort = ReadLink(owner, p);
    } else if (name == "Endianess") {
        m_endianess = static_cast<EEndianess>(ReadKeyword(owner, p, {"BigEndian", "LittleEndian"}));
    } else {
        // Not a register property; the caller can handle the element itself.
        return false;
    }
    return true;
}

void CRegisterAccess::CollectLinks(std::vector<CLinkRef>& links)
{
    for (CNodeLink& link : m_pAddresses)
        if (!link.node)
            links.push_back({&link, ELinkRole::Reading, "pAddress"});
    for (CIndex& index : m_indexes) {
        links.push_back({&index.node, ELinkRole::Reading, "pIndex"});
        if (index.pOffset.IsSet())
            links.push_back({&index.pOffset, ELinkRole::Reading, "pOffset"});
    }
    if (m_pLength.IsSet())
        links.push_back({&m_pLength, ELinkRole::Reading, "pLength"});
    if (m_pPort.IsSet())
        links.push_back({&m_pPort, ELinkRole::Reading, "pPort"});
}

void CRegisterAccess::Finalize(CNodeBase& owner)
{
    // dynamic_cast gives null both for a missing node and for one of another class, so one test
    // covers both cases. The static casts to CPortNode in Read and Write depend on it.
    if (!dynamic_cast<CPortNode*>(m_pPort.node))
        owner._Fail(m_pPort.IsSet() ? "<pPort> '" + std::string(m_pPort.name) + "' is not a port" : "has no <pPort>");
    // A negative length counts as absent. Zero gets through here but is refused by Length on use.
    if (m_length < 0 && !m_pLength.IsSet())
        owner._Fail("has no <Length>");
    if (m_addresses.empty() && m_pAddresses.empty())
        owner._Fail("has no <Address>");
    // This also covers the nested formulas, which CollectLinks leaves out.
    for (CNodeLink& link : m_pAddresses)
        owner._AddEdge(ELinkRole::Reading, link.node);
    static_cast<CNodeMap*>(owner.GetNodeMap())->AddRegisterNode(&owner);
}

// Sums the fixed addresses, the linked ones, and each index times its offset: Address 0x1000 with
// an index of 3 and an Offset of 4 gives 0x100C. The sum is unsigned, so negative parts wrap to
// the right result without signed overflow.
int64_t CRegisterAccess::Address(CNodeBase& owner)
{
    uint64_t address = 0;
    for (int64_t part : m_addresses)
        address += static_cast<uint64_t>(part);
    for (const CNodeLink& link : m_pAddresses)
        address += static_cast<uint64_t>(link.node->_GetInt(false, false));
    for (const CIndex& index : m_indexes) {
        int64_t offset = index.pOffset.node ? index.pOffset.node->_GetInt(false, false)
                         : index.hasOffset  ? index.offset
                                            : Length(owner);
        address += static_cast<uint64_t>(index.node.node->_GetInt(false, false)) * static_cast<uint64_t>(offset);
    }
    return static_cast<int64_t>(address);
}

int64_t CRegisterAccess::Length(CNodeBase& owner)
{
    // A linked length overrides the fixed one. Its value can change at run time, so the range is
    // checked on each call and not just in Finalize.
    int64_t length = m_pLength.node ? m_pLength.node->_GetInt(false, false) : m_length;
    if (length <= 0 || length > MaxLength)
        throw GenICam::OutOfRangeException(owner._Quoted() + ": register length " + std::to_string(length) +
                                           " is out of range");
    return length;
}

EAccessMode CRegisterAccess::Access() const
{
    return CombineAccess(m_accessMode, m_pPort.node->_Access());
}

// The returned reference is to the cache buffer itself, which the next Read or Write may change;
// copy the bytes to keep them.
const std::vector<uint8_t>& CRegisterAccess::Read(CNodeBase& owner, bool ignoreCache)
{
    int64_t address = Address(owner);
    int64_t length = Length(owner);
    // The address is compared because an index node may have moved the register since the last
    // read; the old bytes would then belong to another place.
    if (m_cacheValid && !ignoreCache && address == m_cachedAddress && static_cast<int64_t>(m_bytes.size()) == length)
        return m_bytes;
    // Cleared before the transfer, so if the port throws, the half-filled buffer is not taken for
    // a cached value later.
    m_cacheValid = false;
    m_bytes.assign(static_cast<size_t>(length), 0);
    static_cast<CPortNode*>(m_pPort.node)->_Read(m_bytes.data(), address, length);
    m_cachedAddress = address;
    m_cacheValid = owner.GetCachingMode() != NoCache;
    return m_bytes;
}

void CRegisterAccess::Write(CNodeBase& owner, const uint8_t* data, int64_t length)
{
    int64_t address = Address(owner);
    int64_t fullLength = Length(owner);
    // A shorter write is allowed and covers the start of the register.
    if (length < 0 || length > fullLength)
        throw GenICam::OutOfRangeException(owner._Quoted() + ": " + std::to_string(length) +
                                           " bytes do not fit the register of " + std::to_string(fullLength));
    // Dropped before writing: if the port throws, the device's content is unknown and the next
    // Read has to fetch it.
    m_cacheValid = false;
    static_cast<CPortNode*>(m_pPort.node)->_Write(data, address, length);
    // Only a full write tells what the whole register holds. After a partial one, or in another
    // caching mode, the cache stays invalid.
    if (owner.GetCachingMode() == WriteThrough && length == fullLength) {
        m_bytes.assign(data, data + length);
        m_cachedAddress = address;
        m_cacheValid = true;
    }
    // Comes after the transfer and the cache update, so whoever reacts to the notice finds the new
    // state.
    static_cast<CNodeMap*>(owner.GetNodeMap())->NotifyRegisterWritten(&owner, m_pPort.node, address, length);
    owner._SetChanged(false);
}

bool CRegisterAccess::Overlaps(const CNodeBase* port, int64_t address, int64_t length) const
{
    if (!m_cacheValid || port != m_pPort.node)
        return false;
    // Both ranges exclude their end: with four bytes cached at 0x100, a write at 0x103 overlaps
    // and one at 0x104 does not.
    int64_t end = m_cachedAddress + static_cast<int64_t>(m_bytes.size());
    return address < end && m_cachedAddress < address + length;
}

} // namespace GenApi
