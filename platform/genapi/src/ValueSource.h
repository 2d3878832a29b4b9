#pragma once
#include "NodeBase.h"
#include "NodeMap.h"
#include "PropertyParsing.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace GenApi {

// Where a number comes from: a literal (<Value>), another node (<pValue>),
// or a table selected by an index node (<pIndex> with <pValueIndexed> and
// <pValueDefault>); <pValueCopy> nodes receive every value written. The
// same shape serves Min, Max, Inc and CommandValue.
template <typename T>
class CValueSource {
public:
    // Both names are literals: "Min" and "pMin".
    CValueSource(const char* name, const char* pointerName) : m_name(name), m_pointerName(pointerName) {}

    bool Parse(const CNodeBase& owner, const CXmlElement& p)
    {
        const std::string_view name = p.name;
        if (name == m_name) m_main = Literal(owner, p);
        else if (name == m_pointerName) m_main = Pointer(owner, p);
        else if (!m_indexable) return false;
        else if (name == "pIndex") __Extra().pIndex = ReadLink(owner, p);
        else if (name == "ValueIndexed") __Extra().indexed.emplace_back(ReadIntAttribute(owner, p, "Index"), Literal(owner, p));
        else if (name == "pValueIndexed") __Extra().indexed.emplace_back(ReadIntAttribute(owner, p, "Index"), Pointer(owner, p));
        else if (name == "ValueDefault") __Extra().fallback = Literal(owner, p);
        else if (name == "pValueDefault") __Extra().fallback = Pointer(owner, p);
        else if (name == "pValueCopy" && m_copyable) __Extra().copies.push_back(ReadLink(owner, p));
        else return false;
        return true;
    }

    void CollectLinks(std::vector<CLinkRef>& links, ELinkRole role)
    {
        Collect(m_main, links, role);
        if (!m_extra)
            return;
        if (m_extra->pIndex.IsSet())
            links.push_back({&m_extra->pIndex, ELinkRole::Reading, "pIndex"});
        for (auto& indexed : m_extra->indexed)
            Collect(indexed.second, links, role);
        Collect(m_extra->fallback, links, role);
        for (CNodeLink& copy : m_extra->copies)
            links.push_back({&copy, ELinkRole::Writing, "pValueCopy"});
    }

    bool IsDefined() const { return m_main.defined || (m_extra && m_extra->pIndex.IsSet()); }

    T Get(CNodeBase& owner, bool verify, bool ignoreCache)
    {
        CEntry& entry = Select(owner);
        if (!entry.link.node)
            return entry.value;
        if constexpr (std::is_same_v<T, double>)
            return entry.link.node->_GetFloat(verify, ignoreCache);
        else
            return entry.link.node->_GetInt(verify, ignoreCache);
    }

    // A literal changes here and reports the change of its owner; a linked
    // node reports its own change.
    void Set(CNodeBase& owner, T value, bool verify)
    {
        // A copy that would refuse the value stops the write before anything changed.
        if (m_extra)
            for (CNodeLink& copy : m_extra->copies)
                copy.node->_CheckIntWrite(static_cast<int64_t>(value));
        CEntry& entry = Select(owner);
        if (!entry.link.node) {
            entry.value = value;
            owner._SetChanged();
        } else {
            Write(*entry.link.node, value, verify);
        }
        if (m_extra)
            for (CNodeLink& copy : m_extra->copies)
                Write(*copy.node, value, verify);
    }

    // An index that cannot be read leaves the value unavailable.
    EAccessMode Access(CNodeBase& owner)
    {
        if (m_extra && m_extra->pIndex.node) {
            EAccessMode gate = m_extra->pIndex.node->_AccessForReaders();
            if (gate != RW)
                return gate;
        }
        CEntry& entry = Select(owner);
        return entry.link.node ? entry.link.node->_Access() : RW;
    }

    // What a bound or increment read from this source allows its owner.
    EAccessMode AccessForReaders(CNodeBase& owner)
    {
        CNodeBase* target = Target(owner);
        return target ? target->_AccessForReaders() : RW;
    }

    // The node currently behind the value, null for a literal.
    CNodeBase* Target(CNodeBase& owner) { return Select(owner).link.node; }

    void SetLiteral(T value)
    {
        m_main = CEntry();
        m_main.defined = true;
        m_main.value = value;
    }
    void SetIndexable(bool indexable) { m_indexable = indexable; }
    void SetCopyable(bool copyable) { m_copyable = copyable; }

private:
    struct CEntry {
        T value{};
        CNodeLink link;
        bool defined = false;
    };
    // What few nodes use, kept apart so that the others do not pay for it.
    struct CExtra {
        CNodeLink pIndex;
        std::vector<std::pair<int64_t, CEntry>> indexed;
        CEntry fallback;
        std::vector<CNodeLink> copies;
    };

    static void Write(CNodeBase& node, T value, bool verify)
    {
        if constexpr (std::is_same_v<T, double>)
            node._SetFloat(value, verify);
        else
            node._SetInt(value, verify);
    }
    static CEntry Literal(const CNodeBase& owner, const CXmlElement& p)
    {
        CEntry entry;
        entry.defined = true;
        if constexpr (std::is_same_v<T, double>)
            entry.value = ReadFloat(owner, p);
        else
            entry.value = ReadInt(owner, p);
        return entry;
    }
    static CEntry Pointer(const CNodeBase& owner, const CXmlElement& p)
    {
        CEntry entry;
        entry.defined = true;
        entry.link = ReadLink(owner, p);
        return entry;
    }
    void Collect(CEntry& entry, std::vector<CLinkRef>& links, ELinkRole role)
    {
        if (entry.link.IsSet())
            links.push_back({&entry.link, role, m_pointerName});
    }
    CExtra& __Extra()
    {
        if (!m_extra)
            m_extra = std::make_unique<CExtra>();
        return *m_extra;
    }
    CEntry& Select(CNodeBase& owner)
    {
        if (!m_extra || !m_extra->pIndex.node)
            return m_main;
        int64_t index = m_extra->pIndex.node->_GetInt(false, false);
        for (auto& indexed : m_extra->indexed)
            if (indexed.first == index)
                return indexed.second;
        if (!m_extra->fallback.defined)
            throw GenICam::RuntimeException(owner._Quoted() + ": no " + m_name + " for index " + std::to_string(index));
        return m_extra->fallback;
    }

    const char* m_name;
    const char* m_pointerName;
    CEntry m_main;
    std::unique_ptr<CExtra> m_extra;
    bool m_indexable = false;
    bool m_copyable = false;
};

} // namespace GenApi
