#pragma once
#include <GenApi/INode.h>

namespace GenApi {

// A callback bound to one node. The node owns it once registered and
// releases it through Destroy().
class CNodeCallback {
public:
    CNodeCallback(INode* node, ECallbackType type) : m_node(node), m_type(type) {}
    virtual ~CNodeCallback() = default;
    virtual void operator()(ECallbackType type) const = 0;
    virtual void Destroy() { delete this; }
    INode* GetNode() const { return m_node; }
    ECallbackType GetCallbackType() const { return m_type; }

protected:
    INode* m_node;
    ECallbackType m_type;
};

} // namespace GenApi
