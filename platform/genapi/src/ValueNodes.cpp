/*
 * Implements reading, writing and text conversion for the boolean, command, string, raw register
 * and category nodes of a node map. A node is built in steps: its XML properties are parsed, its
 * links are collected for resolving, and _DoFinalize then checks the result, so accessors count on
 * resolved links. Public methods take the node map's lock and pass to underscore forms that check
 * access, move the value and, on writes, ask whether the write succeeded. Nodes that point to one
 * another call those underscore forms directly, under the lock already held.
 */
#include "ValueNodes.h"

#include "NodeMap.h"

#include <cstring>

namespace GenApi {

// ---- Boolean ---------------------------------------------------------------

bool CBooleanNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    // The text is only remembered here because OnValue and OffValue may follow later in the XML.
    // With OnValue 5, a Value of 1 ends up as raw 5 in _DoFinalize, while a Value of 5 is stored
    // as raw 5 at once.
    if (p.name == "Value") {
        // A schema boolean; other integers are taken as the raw value.
        std::string text = ReadText(p);
        if (text == "true" || text == "1" || text == "false" || text == "0")
            m_literalOn = text == "true" || text == "1";
        else
            m_value.SetLiteral(ReadInt(*this, p));
        return true;
    }
    // Only pValue can match here, since Value is handled above and the source is never made
    // indexable.
    if (m_value.Parse(*this, p))
        return true;
    if (p.name == "OnValue")
        m_onValue = ReadInt(*this, p);
    else if (p.name == "OffValue")
        m_offValue = ReadInt(*this, p);
    else
        return false;
    return true;
}

void CBooleanNode::_DoFinalize()
{
    // This must precede the IsDefined check, because a boolean literal defines the source only
    // now.
    if (m_literalOn)
        m_value.SetLiteral(*m_literalOn ? m_onValue : m_offValue);
    if (!m_value.IsDefined())
        _Fail("has no <Value> or <pValue>");
    // Equal values could not be told apart on reading: _GetInt tests OnValue first and would
    // report true for both states.
    if (m_onValue == m_offValue)
        _Fail("OnValue and OffValue are equal");
}

bool CBooleanNode::GetValue(bool verify, bool ignoreCache) const
{
    // The cast is needed because the shared read path, _GetInt, is not const.
    CNodeMap::CLock lock(m_map);
    return const_cast<CBooleanNode&>(*this)._GetInt(verify, ignoreCache) != 0;
}

// Maps the raw value to 1 or 0, so a node pointing here never sees the raw number. With OnValue 2
// and OffValue 0, raw 2 gives 1, raw 0 gives 0 and raw 3 throws instead of being guessed as true.
int64_t CBooleanNode::_GetInt(bool verify, bool ignoreCache)
{
    _CheckReadable();
    int64_t value = m_value.Get(*this, verify, ignoreCache);
    if (value == m_onValue)
        return 1;
    if (value == m_offValue)
        return 0;
    throw GenICam::OutOfRangeException(_Quoted() + ": value " + std::to_string(value) +
                                       " is neither OnValue nor OffValue");
}

void CBooleanNode::SetValue(bool value, bool verify)
{
    CNodeMap::CLock lock(m_map);
    _SetInt(value ? 1 : 0, verify);
}

// Any nonzero value means on: writing 7 with OnValue 2 sends 2. A literal source stores the number
// and reports the change of this node; a pValue passes it to the linked node.
void CBooleanNode::_SetInt(int64_t value, bool verify)
{
    _CheckWritable();
    m_value.Set(*this, value != 0 ? m_onValue : m_offValue, verify);
    _CheckWriteSucceeded();
}

gcstring CBooleanNode::ToString(bool verify, bool ignoreCache) { return GetValue(verify, ignoreCache) ? "1" : "0"; }

// Matches whole words without trimming or general case folding, so "TRUE" is refused. The "1" and
// "0" that ToString gives are accepted back.
void CBooleanNode::FromString(const gcstring& text, bool verify)
{
    const std::string& value = text.str();
    if (value == "1" || value == "true" || value == "True")
        SetValue(true, verify);
    else if (value == "0" || value == "false" || value == "False")
        SetValue(false, verify);
    else
        throw GenICam::InvalidArgumentException(_Quoted() + ": '" + value + "' is not a boolean");
}

// ---- Command ---------------------------------------------------------------

bool CCommandNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    return m_value.Parse(*this, p) || m_commandValue.Parse(*this, p);
}

void CCommandNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    // The value is linked for reading too, because IsDone reads it back; the command value is
    // never written.
    m_value.CollectLinks(links, ELinkRole::ReadWrite);
    m_commandValue.CollectLinks(links, ELinkRole::Reading);
}

void CCommandNode::_DoFinalize()
{
    if (!m_value.IsDefined())
        _Fail("has no <Value> or <pValue>");
    if (!m_commandValue.IsDefined())
        _Fail("has no <CommandValue> or <pCommandValue>");
}

void CCommandNode::Execute(bool verify)
{
    CNodeMap::CLock lock(m_map);
    // Access is checked before the command value is fetched, so a locked command fails without
    // reading its pCommandValue.
    _CheckWritable();
    m_value.Set(*this, m_commandValue.Get(*this, false, false), verify);
}

// Done once the device no longer reads back the command value. The error
// node tells here, not in Execute, whether the device took the command,
// once the command has run: until then it is not done.
bool CCommandNode::IsDone(bool)
{
    CNodeMap::CLock lock(m_map);
    // Only a readable and writable value can be polled; with any other access the command counts
    // as done as soon as the check below passes. The value is read past the cache, since a cached
    // copy would not show the device changing it. With command value 1, reading 1 means still
    // running and reading 0 means done.
    if (_Access() == RW && m_value.Get(*this, false, true) == m_commandValue.Get(*this, false, false))
        return false;
    _CheckWriteSucceeded();
    return true;
}

gcstring CCommandNode::ToString(bool, bool)
{
    throw GenICam::LogicalErrorException(_Quoted() + " has no value text");
}

void CCommandNode::FromString(const gcstring&, bool)
{
    throw GenICam::LogicalErrorException(_Quoted() + " has no value text");
}

// ---- String family ---------------------------------------------------------

gcstring CStringNodeBase::GetValue(bool, bool ignoreCache)
{
    CNodeMap::CLock lock(m_map);
    return _GetText(ignoreCache);
}

void CStringNodeBase::SetValue(const gcstring& value, bool)
{
    CNodeMap::CLock lock(m_map);
    _SetText(value.str());
}

std::string CStringNodeBase::_GetText(bool ignoreCache)
{
    _CheckReadable();
    return _DoGetText(ignoreCache);
}

// The length is checked in bytes, not characters, and before _DoSetText, which relies on it. A
// text of exactly the maximum length passes.
void CStringNodeBase::_SetText(const std::string& text)
{
    _CheckWritable();
    int64_t maxLength = _DoGetMaxLength();
    if (static_cast<int64_t>(text.size()) > maxLength)
        throw GenICam::OutOfRangeException(_Quoted() + ": text of " + std::to_string(text.size()) +
                                           " bytes exceeds the maximum length " + std::to_string(maxLength));
    _DoSetText(text);
    _CheckWriteSucceeded();
}

int64_t CStringNodeBase::GetMaxLength()
{
    CNodeMap::CLock lock(m_map);
    return _DoGetMaxLength();
}

bool CStringNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    // The text is copied into the node, so it does not depend on the XML source staying alive.
    if (p.name == "Value")
        m_text = std::string(p.text);
    else if (p.name == "pValue")
        m_pValue = ReadLink(*this, p);
    else
        return false;
    return true;
}

void CStringNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    // The resolver gets the address of the member itself, so the node found appears in m_pValue
    // before _DoFinalize runs.
    if (m_pValue.IsSet())
        links.push_back({&m_pValue, ELinkRole::ReadWrite, "pValue"});
}

void CStringNode::_DoFinalize()
{
    // Without a linked node the String keeps its own text. Otherwise the cast is done once here,
    // and later accesses test only m_target.
    if (!m_pValue.node)
        return;
    m_target = dynamic_cast<CStringNodeBase*>(m_pValue.node);
    if (!m_target)
        _Fail("<pValue> '" + std::string(m_pValue.name) + "' is not a String or StringReg");
}

std::string CStringNode::_DoGetText(bool ignoreCache) { return m_target ? m_target->_GetText(ignoreCache) : m_text; }

// The target reports its own change, which reaches this node as a dependent.
void CStringNode::_DoSetText(const std::string& text)
{
    // The target runs its own access, length and success checks in _SetText.
    if (m_target) {
        m_target->_SetText(text);
        return;
    }
    m_text = text;
    _SetChanged();
}

std::string CStringRegNode::_DoGetText(bool ignoreCache)
{
    // The bytes stay valid only until the next register access, so the text is returned as a copy.
    // The search for the zero stops at the register's end: "AB" followed by two zeros gives "AB",
    // and four letters in four bytes give all four.
    const std::vector<uint8_t>& bytes = m_register.Read(*this, ignoreCache);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    return std::string(text, strnlen(text, bytes.size()));
}

void CStringRegNode::_DoSetText(const std::string& text)
{
    // The buffer spans the whole register and starts as zeros, so a shorter text also clears what
    // an earlier one left: "AB" in a 4-byte register writes 41 42 00 00. The copy depends on
    // _SetText having limited the text to the register's length.
    std::vector<uint8_t> bytes(static_cast<size_t>(m_register.Length(*this)), 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    m_register.Write(*this, bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- Register --------------------------------------------------------------

int64_t CRegisterNode::GetLength()
{
    CNodeMap::CLock lock(m_map);
    return m_register.Length(*this);
}

int64_t CRegisterNode::GetAddress()
{
    CNodeMap::CLock lock(m_map);
    return m_register.Address(*this);
}

void CRegisterNode::Get(uint8_t* buffer, int64_t length, bool, bool ignoreCache)
{
    CNodeMap::CLock lock(m_map);
    _CheckReadable();
    // A null buffer is accepted only with a length of zero.
    if (!buffer && length > 0)
        throw GenICam::InvalidArgumentException(_Quoted() + ": null buffer");
    // The whole register is read even when fewer bytes are asked for, and the request is checked
    // against the size actually read.
    const std::vector<uint8_t>& bytes = m_register.Read(*this, ignoreCache);
    if (length < 0 || length > static_cast<int64_t>(bytes.size()))
        throw GenICam::OutOfRangeException(_Quoted() + ": " + std::to_string(length) +
                                           " bytes asked from a register of " + std::to_string(bytes.size()));
    std::memcpy(buffer, bytes.data(), static_cast<size_t>(length));
}

void CRegisterNode::Set(const uint8_t* buffer, int64_t length, bool)
{
    CNodeMap::CLock lock(m_map);
    _CheckWritable();
    if (!buffer && length > 0)
        throw GenICam::InvalidArgumentException(_Quoted() + ": null buffer");
    // Writing begins at the register's first byte, so a shorter buffer covers only the leading
    // bytes.
    m_register.Write(*this, buffer, length);
    _CheckWriteSucceeded();
}

gcstring CRegisterNode::ToString(bool verify, bool ignoreCache)
{
    // Holding the lock over both calls keeps the length and the content consistent. GetLength and
    // Get lock again on the same thread, so the lock has to be re-entrant.
    CNodeMap::CLock lock(m_map);
    std::vector<uint8_t> bytes(static_cast<size_t>(GetLength()));
    Get(bytes.data(), static_cast<int64_t>(bytes.size()), verify, ignoreCache);
    static const char digits[] = "0123456789abcdef";
    std::string text = "0x";
    for (uint8_t byte : bytes) {
        // The high half comes first and each byte gives two digits, so bytes 0A FF become
        // "0x0aff", which FromString reads back.
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

void CRegisterNode::FromString(const gcstring& value, bool verify)
{
    std::string text = value.str();
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    // Each byte needs two digits, so "0x123" is refused rather than padded.
    if (text.size() % 2 != 0)
        throw GenICam::InvalidArgumentException(_Quoted() + ": '" + value.str() + "' is not a byte string");
    std::vector<uint8_t> bytes;
    // Pairs become bytes in text order, with no regard to endianness: "0x0aFF" gives 0A, then FF.
    // Nothing is written until every pair has parsed, so a malformed text leaves the register as
    // it was.
    for (size_t i = 0; i < text.size(); i += 2) {
        int64_t byte = 0;
        if (!ParseIntText("0x" + text.substr(i, 2), byte))
            throw GenICam::InvalidArgumentException(_Quoted() + ": '" + value.str() + "' is not a byte string");
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    Set(bytes.data(), static_cast<int64_t>(bytes.size()), verify);
}

// ---- Category --------------------------------------------------------------

bool CCategoryNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    if (p.name != "pFeature")
        return false;
    m_features.push_back(ReadLink(*this, p));
    return true;
}

void CCategoryNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    // The links are handed out by address into m_features, so no feature may be added once they
    // have been collected.
    for (CNodeLink& link : m_features)
        links.push_back({&link, ELinkRole::Feature, "pFeature"});
}

// Not implemented when none of its features is, so that a program hiding
// what is not implemented hides the category too.
EAccessMode CCategoryNode::_DoGetBaseAccess() const
{
    // An empty category counts as implemented. So does one asked again while it is still asking
    // its features, which ends the recursion when categories A and B list each other.
    if (m_features.empty() || m_askingFeatures)
        return RO;
    // The destructor clears the flag on every way out, so an exception cannot leave the category
    // stuck at RO.
    struct CAsking {
        bool& asking;
        ~CAsking() { asking = false; }
    } guard{m_askingFeatures = true};
    bool implemented = false;
    for (const CNodeLink& link : m_features) {
        try {
            // Any access other than NI counts, even that of a feature not available just now. The
            // links must be resolved by this time.
            implemented = link.node->_Access() != NI;
        } catch (const GenICam::GenericException&) {
            implemented = true;  // what cannot be told keeps its category
        }
        if (implemented)
            break;
    }
    return implemented ? RO : NI;
}

// Replaces the caller's list and keeps the XML order. Nodes without an IValue interface are left
// out.
void CCategoryNode::GetFeatures(FeatureList_t& features) const
{
    features.clear();
    for (const CNodeLink& link : m_features)
        if (auto* value = dynamic_cast<IValue*>(link.node))
            features.push_back(value);
}

void CCategoryNode::FromString(const gcstring&, bool)
{
    throw GenICam::AccessException(_Quoted() + " is not writable");
}

} // namespace GenApi
