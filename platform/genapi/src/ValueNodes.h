/*
 * Declares the node kinds for boolean, command, string, raw register and category elements, each
 * joining CNodeBase to one public interface. Booleans and commands hold their numbers in value
 * sources, while StringReg and Register get their bytes, access and links from CRegisterBacked.
 * The string kinds share one base that locks and checks, and leave storage to three hooks.
 * Underscore methods take no lock of their own and serve linked nodes while a public call holds
 * it.
 */
#pragma once
#include "NodeBase.h"
#include "RegisterBacked.h"
#include "ValueSource.h"

#include <GenApi/IBoolean.h>
#include <GenApi/ICategory.h>
#include <GenApi/ICommand.h>
#include <GenApi/IRegister.h>
#include <GenApi/IString.h>

#include <optional>

namespace GenApi {

// <Boolean>
class CBooleanNode : public CNodeBase, public IBoolean {
public:
    using CNodeBase::CNodeBase;
    const char* _KindName() const override { return "Boolean"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
    void _DoFinalize() override;

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    // The flag concerns the raw value, which is mapped to true or false on each read.
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void SetValue(bool value, bool verify = true) override;
    bool GetValue(bool verify = false, bool ignoreCache = false) const override;

    // These let a Boolean stand behind another node's pValue, where it acts as an integer of 1 or
    // 0.
    int64_t _GetInt(bool verify, bool ignoreCache) override;
    void _SetInt(int64_t value, bool verify) override;

protected:
    // Picking the source's entry is not const, hence the cast. A literal gives RW; a pValue gives
    // the access of the node it names.
    EAccessMode _DoGetBaseAccess() const override { return m_value.Access(const_cast<CBooleanNode&>(*this)); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_value.CollectLinks(links, ELinkRole::ReadWrite); }

private:
    mutable CValueSource<int64_t> m_value{"Value", "pValue"};
    // These defaults hold when the XML gives no OnValue or OffValue. The two must differ, which
    // _DoFinalize enforces.
    int64_t m_onValue = 1, m_offValue = 0;
    std::optional<bool> m_literalOn;  // a boolean <Value>, mapped once OnValue and OffValue are known
};

// <Command>
class CCommandNode : public CNodeBase, public ICommand {
public:
    using CNodeBase::CNodeBase;
    const char* _KindName() const override { return "Command"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
    void _DoFinalize() override;

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    // A command offers no value to cache; IsDone polls the device past the cache.
    bool IsValueCacheValid() const override { return false; }

    void Execute(bool verify = true) override;
    bool IsDone(bool verify = true) override;

protected:
    // Only the target of the write decides the access. The command value's own access plays no
    // part.
    EAccessMode _DoGetBaseAccess() const override { return m_value.Access(const_cast<CCommandNode&>(*this)); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;

private:
    mutable CValueSource<int64_t> m_value{"Value", "pValue"};
    // Read by both Execute and IsDone, so a pCommandValue node that changes in between changes
    // what IsDone compares with.
    CValueSource<int64_t> m_commandValue{"CommandValue", "pCommandValue"};
};

// Text rules shared by <String> and <StringReg>.
class CStringNodeBase : public CNodeBase, public IString {
public:
    using CNodeBase::CNodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

    INode* GetNode() override { return this; }
    // Both text forms go through GetValue and SetValue, so they get the same lock and checks.
    gcstring ToString(bool verify = false, bool ignoreCache = false) override { return GetValue(verify, ignoreCache); }
    void FromString(const gcstring& value, bool verify = true) override { SetValue(value, verify); }
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    void SetValue(const gcstring& value, bool verify = true) override;
    gcstring GetValue(bool verify = false, bool ignoreCache = false) override;
    int64_t GetMaxLength() override;

    // Unlocked, checked forms for a String that points to this one.
    std::string _GetText(bool ignoreCache);
    // The caller must hold the node map's lock. Access and length are checked before the text
    // reaches _DoSetText.
    void _SetText(const std::string& text);
    // Lets a pointing String report its target's limit without locking again.
    int64_t _MaxLength() { return _DoGetMaxLength(); }

protected:
    // Called by _GetText only after the node has proved readable.
    virtual std::string _DoGetText(bool ignoreCache) = 0;
    // Called by _SetText after the access and length checks, so an implementation may rely on the
    // text being no longer than _DoGetMaxLength.
    virtual void _DoSetText(const std::string& text) = 0;
    // Counted in bytes. It may depend on a linked node or on the register's current length, so it
    // is asked anew for each write.
    virtual int64_t _DoGetMaxLength() = 0;
};

// <String>: a text kept in the node map, or the text of the String or
// StringReg its <pValue> names.
class CStringNode : public CStringNodeBase {
public:
    // Limits only a text kept in the node itself: 4096 bytes are accepted and 4097 refused. With a
    // pValue the target's limit applies instead.
    static constexpr int64_t MaxLength = 4096;
    using CStringNodeBase::CStringNodeBase;
    const char* _KindName() const override { return "String"; }
    void _DoFinalize() override;

protected:
    // A text kept in the node is readable and writable as far as this base access goes.
    EAccessMode _DoGetBaseAccess() const override { return m_target ? m_target->_Access() : RW; }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;
    std::string _DoGetText(bool ignoreCache) override;
    void _DoSetText(const std::string& text) override;
    int64_t _DoGetMaxLength() override { return m_target ? m_target->_MaxLength() : MaxLength; }

private:
    // Holds the <Value> text and later writes; it is ignored once m_target is set.
    std::string m_text;
    CNodeLink m_pValue;
    // Set by _DoFinalize to the same node as m_pValue.node, cast to the string base. Null means
    // the text is m_text.
    CStringNodeBase* m_target = nullptr;
};

// <StringReg>: zero-terminated or register-filling text.
class CStringRegNode : public CRegisterBacked<CStringNodeBase> {
public:
    using CRegisterBacked::CRegisterBacked;
    const char* _KindName() const override { return "StringReg"; }

protected:
    std::string _DoGetText(bool ignoreCache) override;
    void _DoSetText(const std::string& text) override;
    // No byte is set aside for a terminator, so an 8-byte register takes a text of 8 bytes.
    int64_t _DoGetMaxLength() override { return m_register.Length(*this); }
};

// <Register> and <IntReg>-less raw blocks.
class CRegisterNode : public CRegisterBacked<CNodeBase>, public IRegister {
public:
    using CRegisterBacked::CRegisterBacked;
    const char* _KindName() const override { return "Register"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }

    INode* GetNode() override { return this; }
    gcstring ToString(bool verify = false, bool ignoreCache = false) override;
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override { return _DoIsCacheValid(); }

    // Accepts fewer bytes than the register holds; GetLength tells the full size.
    void Set(const uint8_t* buffer, int64_t length, bool verify = true) override;
    // The caller provides room for length bytes. More than the register holds is refused, not cut
    // short.
    void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) override;
    int64_t GetLength() override;
    int64_t GetAddress() override;
};

// <Category>
class CCategoryNode : public CNodeBase, public ICategory {
public:
    using CNodeBase::CNodeBase;
    const char* _KindName() const override { return "Category"; }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }

    INode* GetNode() override { return this; }
    // A category has no value, so its text is empty and always counts as cached.
    gcstring ToString(bool = false, bool = false) override { return ""; }
    void FromString(const gcstring& value, bool verify = true) override;
    bool IsValueCacheValid() const override { return true; }
    void GetFeatures(FeatureList_t& features) const override;

protected:
    // Gives RO or NI, never a writable mode, by asking the features on each call.
    EAccessMode _DoGetBaseAccess() const override;
    // Its features do not tell it when they change.
    bool _DoKeepsAccess() const override { return false; }
    // As the reference has it: a category stays shown whatever its unreadable conditions.
    bool _DoHeedsUnreadableConditions() const override { return false; }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override;
    void _DoCollectLinks(std::vector<CLinkRef>& links) override;

private:
    // Kept in XML order, which is the order GetFeatures returns.
    CCompactVector<CNodeLink> m_features;
    // Mutable because the const access query sets it while it runs.
    mutable bool m_askingFeatures = false;  // categories may name each other
};

} // namespace GenApi
