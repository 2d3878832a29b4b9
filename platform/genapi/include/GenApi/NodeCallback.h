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

template <class Client>
class Member_NodeCallback : public CNodeCallback {
public:
    using PMEMBERFUNC = void (Client::*)(INode*);
    Member_NodeCallback(INode* node, Client& client, PMEMBERFUNC member, ECallbackType type = cbPostInsideLock)
        : CNodeCallback(node, type), m_client(client), m_member(member) {}
    void operator()(ECallbackType type) const override
    {
        if (m_member && type == m_type)
            (m_client.*m_member)(m_node);
    }

private:
    Client& m_client;
    PMEMBERFUNC m_member;
};

template <class Function>
class Function_NodeCallback : public CNodeCallback {
public:
    Function_NodeCallback(INode* node, const Function& function, ECallbackType type = cbPostInsideLock)
        : CNodeCallback(node, type), m_function(function) {}
    void operator()(ECallbackType type) const override
    {
        if (type == m_type)
            m_function(m_node);
    }

private:
    Function m_function;
};

template <class Client>
CallbackHandleType Register(INode* node, Client& client, void (Client::*member)(INode*),
                            ECallbackType type = cbPostInsideLock)
{
    return node->RegisterCallback(new Member_NodeCallback<Client>(node, client, member, type));
}

template <class Function>
CallbackHandleType Register(INode* node, Function function, ECallbackType type = cbPostInsideLock)
{
    return node->RegisterCallback(new Function_NodeCallback<Function>(node, function, type));
}

// Removes a callback by its handle alone; false for an unknown handle or
// one whose node map is gone.
bool Deregister(CallbackHandleType handle);

} // namespace GenApi
