/*
 * Holds the two nodes behind an enumeration feature: entries, which are constants once parsed, and
 * the enumeration, which keeps the changing integer in a value source and matches it against its
 * entries. Entries are read-only nodes of their own, so each can be listed and can become
 * unavailable separately. The interface methods and the underscored overrides lead to the same
 * integer.
 */
#pragma once
#include "NodeBase.h"
#include "ValueSource.h"

#include <GenApi/IEnumeration.h>

namespace GenApi {

// <EnumEntry>: registered in the map as EnumEntry_<Enumeration>_<Symbolic>.
class CEnumEntryNode : public CNodeBase, public IEnumEntry {
public:
    CEnumEntryNode(CNodeMap& map, std::string_view name, std::string_view symbolic);
    const char* _KindName() const override { return "EnumEntry"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }

    INode* GetNode() override { return this; }
    gcstring ToString(bool = false, bool = false) override { return std::string(m_symbolic); }
    void FromString(const gcstring& value, bool verify = true) override;
    // The value is fixed after parsing, so there is nothing to expire.
    bool IsValueCacheValid() const override { return true; }

    int64_t GetValue() override { return m_value; }
    gcstring GetSymbolic() const override { return std::string(m_symbolic); }
    std::string_view _Symbolic() const { return m_symbolic; }
    // Without <NumericValue> the integer stands in: value 3 reads as 3.0.
    double GetNumericValue() override { return m_hasNumericValue ? m_numericValue : static_cast<double>(m_value); }
    bool IsSelfClearing() override { return m_selfClearing; }

    int64_t _GetInt(bool, bool) override { return m_value; }
    bool _IsUsable() const;

protected:
    EAccessMode _DoGetBaseAccess() const override { return RO; }
    std::string_view _DoDefaultDisplayName() const override { return m_symbolic; }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>&) override {}

private:
    // A view, not a copy: the text is kept by the map and must outlive the entry.
    std::string_view m_symbolic;
    int64_t m_value = 0;
    double m_numericValue = 0;
    // Needed because 0 is itself a valid numeric value.
    bool m_hasNumericValue = false;
    bool m_selfClearing = false;
};

// <Enumeration>
class CEnumerationNode : public CNodeBase, public IEnumeration {
public:
    using CNodeBase::CNodeBase;
    const char* _KindName() const override { return "Enumeration"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
    void _DoFinalize() override;

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void GetSymbolics(StringList_t& symbolics) override;
    void GetEntries(NodeList_t& entries) override;
    void SetIntValue(int64_t value, bool verify = true) override;
    int64_t GetIntValue(bool verify = false, bool ignoreCache = false) override;
    IEnumEntry* GetEntryByName(const gcstring& symbolic) override;
    IEnumEntry* GetEntry(int64_t value) override;
    IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) override;

    int64_t _GetInt(bool verify, bool ignoreCache) override;
    void _SetInt(int64_t value, bool verify) override;

protected:
    // Access() takes a node that is not const, hence the cast; calling it from a const method is
    // also why m_value is mutable.
    EAccessMode _DoGetBaseAccess() const override { return m_value.Access(const_cast<CEnumerationNode&>(*this)); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_value.CollectLinks(links, ELinkRole::ReadWrite); }

private:
    CEnumEntryNode* __FindEntry(int64_t value) const;
    // Differs from __FindEntry() in skipping unavailable entries; used for writing.
    CEnumEntryNode* __FindUsableEntry(int64_t value) const;
    CEnumEntryNode* __FindEntryByName(const gcstring& symbolic) const;
    void __Write(const CEnumEntryNode* entry, int64_t value, bool verify);

    mutable CValueSource<int64_t> m_value{"Value", "pValue"};
    // In the order of the description, which decides between entries of equal value. The pointers
    // are not deleted here.
    std::vector<CEnumEntryNode*> m_entries;
};

} // namespace GenApi
