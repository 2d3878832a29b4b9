#pragma once
#include "NodeBase.h"
#include "RegisterAccess.h"

#include <vector>

namespace GenApi {

// A node kind whose value lives in a register of its own: access, links and checks come from the register.
template <class TBase>
class CRegisterBacked : public TBase {
public:
    using TBase::TBase;
    CRegisterAccess* _Register() override { return &m_register; }
    void _DoFinalize() override { m_register.Finalize(*this); }

protected:
    EAccessMode _DoGetBaseAccess() const override { return m_register.Access(); }
    bool _DoParseProperty(const CXmlElement& property, CBuildContext& context) override
    {
        return m_register.Parse(*this, property, context);
    }
    void _DoCollectLinks(std::vector<CLinkRef>& links) override { m_register.CollectLinks(links); }

    CRegisterAccess m_register;
};

} // namespace GenApi
