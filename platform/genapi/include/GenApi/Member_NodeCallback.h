/*
 * Binds a client object and one of its member functions into a callback that a node can own and
 * call.
 */
#pragma once
#include <GenApi/CNodeCallback.h>

namespace GenApi {

// Calls a member function of a client object with the node.
template <class Client>
class Member_NodeCallback : public CNodeCallback {
public:
    using PMEMBERFUNC = void (Client::*)(INode*);
    Member_NodeCallback(INode* node, Client& client, PMEMBERFUNC member, ECallbackType type = cbPostInsideLock)
        : CNodeCallback(node, type), m_client(client), m_member(member) {}
    void operator()(ECallbackType type) const override
    {
        // A call for the other callback type is ignored, so the member runs only at the stage it
        // was registered for.
        if (m_member && type == m_type)
            (m_client.*m_member)(m_node);
    }

private:
    // Held by reference: the client must outlive the registration.
    Client& m_client;
    PMEMBERFUNC m_member;
};

// The new callback passes to the node, so callers keep only the handle; node must not be null.
template <class Client>
CallbackHandleType Register(INode* node, Client& client, void (Client::*member)(INode*),
                            ECallbackType type = cbPostInsideLock)
{
    return node->RegisterCallback(new Member_NodeCallback<Client>(node, client, member, type));
}

} // namespace GenApi
