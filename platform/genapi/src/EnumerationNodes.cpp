/*
 * Maps the integer value of an enumeration to its named entries and back. Parsing collects the
 * entries in the order of the description, and the lookups walk that list: reading takes the last
 * match of a value, writing a usable one. Writes by number and by name meet in one routine that
 * checks access and entry before it sets the value source.
 */
#include "EnumerationNodes.h"

#include "NodeMap.h"

namespace GenApi {

// ---- EnumEntry -------------------------------------------------------------

CEnumEntryNode::CEnumEntryNode(CNodeMap& map, std::string_view name, std::string_view symbolic)
    : CNodeBase(map, name), m_symbolic(map.Keep(symbolic))
{
}

// Returns false for a property it does not handle, so that the caller can tell it was not
// consumed.
bool CEnumEntryNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    if (p.name == "Value")
        m_value = ReadInt(*this, p);
    else if (p.name == "NumericValue") {
        m_numericValue = ReadFloat(*this, p);
        m_hasNumericValue = true;
    } else if (p.name == "Symbolic")
        m_symbolic = _Keep(ReadText(p));
    else if (p.name == "IsSelfClearing")
        m_selfClearing = ReadKeyword(*this, p, {"No", "Yes"}) == 1;
    else
        return false;
    return true;
}

void CEnumEntryNode::FromString(const gcstring&, bool)
{
    throw GenICam::AccessException(_Quoted() + " is not writable");
}

bool CEnumEntryNode::_IsUsable() const
{
    // An entry's base access is RO, so being unwritable does not count against it; NI and NA do.
    EAccessMode mode = _Access();
    return mode != NI && mode != NA;
}

// ---- Enumeration -----------------------------------------------------------

bool CEnumerationNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    if (m_value.Parse(*this, p))
        return true;
    if (p.name != "EnumEntry")
        return false;
    // The attribute becomes part of the node name: entry Low of enumeration Gain is registered as
    // EnumEntry_Gain_Low.
    const std::string_view* symbolic = p.FindAttribute("Name");
    if (!symbolic || symbolic->empty())
        _Fail("has an <EnumEntry> without Name");
    // The map's index finds a repeated entry at once, however many there are.
    std::string entryName = "EnumEntry_" + std::string(Name()) + "_" + std::string(*symbolic);
    if (m_map.FindNode(entryName))
        _Fail("has the entry '" + std::string(*symbolic) + "' twice");
    m_entries.push_back(static_cast<CEnumEntryNode*>(context.CreateChildNode(p, entryName, true)));
    return true;
}

// What decides an entry's availability changes the enumeration too.
void CEnumerationNode::_DoFinalize()
{
    if (!m_value.IsDefined())
        _Fail("has no <Value> or <pValue>");
    for (CEnumEntryNode* entry : m_entries)
        _AddEdge(ELinkRole::Dependency, entry);
}

// Entries may share a value (a renamed entry kept for old programs beside
// its successor): the value reads as the last entry that has it.
CEnumEntryNode* CEnumerationNode::__FindEntry(int64_t value) const
{
    // Searched from the back: with Old = 1 and then New = 1, the value 1 reads as New, available
    // or not.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        if ((*entry)->GetValue() == value)
            return *entry;
    return nullptr;
}

// Takes the first available entry of the value, so the value stays writable while one of the
// entries sharing it is available.
CEnumEntryNode* CEnumerationNode::__FindUsableEntry(int64_t value) const
{
    for (CEnumEntryNode* entry : m_entries)
        if (entry->GetValue() == value && entry->_IsUsable())
            return entry;
    return nullptr;
}

int64_t CEnumerationNode::GetIntValue(bool verify, bool ignoreCache)
{
    CNodeMap::CLock lock(m_map);
    return _GetInt(verify, ignoreCache);
}

int64_t CEnumerationNode::_GetInt(bool verify, bool ignoreCache)
{
    _CheckReadable();
    // The source is read without verifying; the check that counts here is the one against the
    // entries, and without it an unlisted value is returned as it is.
    int64_t value = m_value.Get(*this, false, ignoreCache);
    if (verify && !__FindEntry(value))
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + std::to_string(value) + " matches no entry");
    return value;
}

void CEnumerationNode::SetIntValue(int64_t value, bool verify)
{
    CNodeMap::CLock lock(m_map);
    _SetInt(value, verify);
}

void CEnumerationNode::_SetInt(int64_t value, bool verify)
{
    __Write(__FindUsableEntry(value), value, verify);
}

void CEnumerationNode::__Write(const CEnumEntryNode* entry, int64_t value, bool verify)
{
    // The entry test below runs whatever verify says, as verify goes just to the value source. It
    // also covers entries found by name, whose availability has not been tested yet.
    _CheckWritable();
    if (!entry || !entry->_IsUsable())
        throw GenICam::InvalidArgumentException(_Quoted() + ": value " + std::to_string(value) +
                                                " is not an available entry");
    m_value.Set(*this, value, verify);
    _CheckWriteSucceeded();
}

gcstring CEnumerationNode::ToString(bool verify, bool ignoreCache)
{
    // GetIntValue() locks again, so the lock must be one that the same thread can take twice.
    CNodeMap::CLock lock(m_map);
    int64_t value = GetIntValue(verify, ignoreCache);
    CEnumEntryNode* entry = __FindEntry(value);
    // An unlisted value has no text, so this throws even when verify is off.
    if (!entry)
        throw GenICam::RuntimeException(_Quoted() + ": value " + std::to_string(value) + " matches no entry");
    return entry->GetSymbolic();
}

void CEnumerationNode::FromString(const gcstring& symbolic, bool verify)
{
    CNodeMap::CLock lock(m_map);
    // If Old and New share the value 1 and Old is unavailable, SetIntValue(1) succeeds through
    // New, but writing "Old" is refused.
    CEnumEntryNode* entry = __FindEntryByName(symbolic);
    if (!entry)
        throw GenICam::InvalidArgumentException(_Quoted() + " has no entry '" + symbolic.str() + "'");
    // The named entry decides, not another one of the same value.
    __Write(entry, entry->GetValue(), verify);
}

void CEnumerationNode::GetSymbolics(StringList_t& symbolics)
{
    CNodeMap::CLock lock(m_map);
    symbolics.clear();
    for (CEnumEntryNode* entry : m_entries)
        if (entry->_IsUsable())
            symbolics.push_back(entry->GetSymbolic());
}

void CEnumerationNode::GetEntries(NodeList_t& entries)
{
    entries.assign(m_entries.begin(), m_entries.end());
}

IEnumEntry* CEnumerationNode::GetEntryByName(const gcstring& symbolic) { return __FindEntryByName(symbolic); }

CEnumEntryNode* CEnumerationNode::__FindEntryByName(const gcstring& symbolic) const
{
    for (CEnumEntryNode* entry : m_entries)
        if (entry->_Symbolic() == symbolic.str())
            return entry;
    return nullptr;
}

IEnumEntry* CEnumerationNode::GetEntry(int64_t value) { return __FindEntry(value); }

// Without verify, an unlisted value gives null here instead of an exception.
IEnumEntry* CEnumerationNode::GetCurrentEntry(bool verify, bool ignoreCache)
{
    CNodeMap::CLock lock(m_map);
    return __FindEntry(GetIntValue(verify, ignoreCache));
}

} // namespace GenApi
